// What every machine's folder lists share; portable, no system calls.
#include "platform/shared/folder_picker.h"

namespace kestrune {
namespace {

bool IsSeparator(char Character) { return Character == '\\' || Character == '/'; }

bool IsLetter(char Character) {
    return (Character >= 'a' && Character <= 'z') || (Character >= 'A' && Character <= 'Z');
}

// "c:\" and "/" keep their separator: without it "c:" would name the drive's current folder.
bool EndsRoot(const std::string& Path, std::size_t Separator) {
    return Separator == 0 || (Separator == 2 && Path[1] == ':');
}

}  // namespace

bool NamesDriveOnly(const std::string& Folder) {
    return Folder.size() >= 2 && IsLetter(Folder[0]) && Folder[1] == ':' &&
           (Folder.size() == 2 || Folder[2] == ' ');
}

std::vector<std::string> AncestorChain(const std::string& Folder) {
    std::size_t End = Folder.size();
    while (End > 1 && IsSeparator(Folder[End - 1]) && !EndsRoot(Folder, End - 1)) --End;
    const std::string Path = Folder.substr(0, End);
    std::vector<std::string> Chain;
    if (Path.empty()) return Chain;
    for (std::size_t At = 0; At < Path.size(); ++At) {
        if (!IsSeparator(Path[At])) continue;
        std::string Level = Path.substr(0, EndsRoot(Path, At) ? At + 1 : At);
        // A doubled separator is no level of its own.
        if (Chain.empty() || Chain.back() != Level) Chain.push_back(std::move(Level));
    }
    if (Chain.empty() || Chain.back() != Path) Chain.push_back(Path);
    return Chain;
}

std::string ShownName(const std::string& Folder) {
    const std::size_t Separator = Folder.find_last_of("\\/");
    if (Separator == std::string::npos || Separator + 1 == Folder.size()) return Folder;
    return Folder.substr(Separator + 1);
}

std::vector<PickerRow> PickerRows(const std::string& Open, const std::vector<std::string>& SubFolders) {
    std::vector<PickerRow> Rows;
    const std::vector<std::string> Chain = AncestorChain(Open);
    for (std::size_t Depth = 0; Depth < Chain.size(); ++Depth) {
        Rows.push_back({Chain[Depth], ShownName(Chain[Depth]), Depth, true});
    }
    for (const std::string& Folder : SubFolders) Rows.push_back({Folder, ShownName(Folder), Chain.size(), false});
    return Rows;
}

}  // namespace kestrune
