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

// Texts are UTF-8: a character is a lead byte and the continuation bytes after it.
bool IsLeadByte(char Character) { return (static_cast<unsigned char>(Character) & 0xC0) != 0x80; }

std::size_t CharacterCount(const std::string& Text) {
    std::size_t Count = 0;
    for (char Character : Text) Count += IsLeadByte(Character) ? 1 : 0;
    return Count;
}

// The first Count characters of Text, without the blanks at their end.
std::string FirstCharacters(const std::string& Text, std::size_t Count) {
    std::size_t End = 0;
    for (std::size_t Seen = 0; End < Text.size(); ++End) {
        if (IsLeadByte(Text[End]) && Seen++ == Count) break;
    }
    std::string First = Text.substr(0, End);
    // An ellipsis follows: a blank before it would only widen the gap.
    while (!First.empty() && First.back() == ' ') First.pop_back();
    return First;
}

constexpr const char* Ellipsis = "\xE2\x80\xA6";

std::string ShortDetail(const std::string& Detail) {
    if (CharacterCount(Detail) <= DriveDetailLimit) return Detail;
    // The longest run of whole names at the end that fits after the ellipsis and a separator.
    std::size_t Tail = std::string::npos, Last = std::string::npos;
    for (std::size_t At = Detail.size(); At-- > 0;) {
        if (!IsSeparator(Detail[At]) || At + 1 == Detail.size()) continue;
        if (Last == std::string::npos) Last = At;
        if (CharacterCount(Detail.substr(At)) + 1 > DriveDetailLimit) break;
        Tail = At;
    }
    if (Tail != std::string::npos) return Ellipsis + Detail.substr(Tail);
    // A last name too long on its own shows its beginning.
    if (Last != std::string::npos) {
        return Ellipsis + Detail.substr(Last, 1) + FirstCharacters(Detail.substr(Last + 1), DriveDetailLimit - 3) + Ellipsis;
    }
    return FirstCharacters(Detail, DriveDetailLimit - 1) + Ellipsis;
}

}  // namespace

std::string DriveEntryText(char Letter, const std::string& Detail) {
    std::string Entry{IsLetter(Letter) ? static_cast<char>(Letter | 0x20) : Letter, ':'};
    if (!Detail.empty()) Entry += " [" + ShortDetail(Detail) + "]";
    return Entry;
}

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
