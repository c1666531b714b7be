// The folder search: walks one folder tree depth first, adding every installation folder it
// meets to the location list and counting every folder it visits.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/find_form.h"

namespace kestrune {

namespace {

bool EndsWith(std::string_view Text, std::string_view Tail) {
    return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

// A folder that the user may not list (another user's profile, a folder whose path is too
// long for any call) is passed over as if it had no subfolders, so that one such folder does
// not end the search of the whole drive. Every other failure still does.
bool OpenForListing(FolderList& Lister, const std::string& Folder) {
    try {
        Lister.SetPath(Folder);
        return true;
    } catch (const OperationError& Failure) {
        if (Failure.Number == ErrorNumber::FolderNotListable) return false;
        throw;
    }
}

// One call's own copy of its folder's subfolder paths, in the lister's order. The paths are
// kept in one text, each without the characters it shares at its start with the folder's own
// path (all of that path, as a rule): a folder of thousands of subfolders then costs about
// their names, not a string of its full path each. The text is sized for all of them from the
// first with a quarter to spare, so that a wide folder's copy is seldom moved (and then held
// twice for a moment).
class SubFolderList {
public:
    SubFolderList(const std::string& Folder, std::size_t Listed) : Parent(Folder), Count(Listed) { Entries.reserve(Listed); }

    void Add(const std::string& Path) {
        const std::size_t Shared = static_cast<std::size_t>(
            std::mismatch(Parent.begin(), Parent.end(), Path.begin(), Path.end()).first - Parent.begin());
        const std::size_t Rest = Path.size() - Shared;
        if (Text.capacity() - Text.size() < Rest) {
            // Room for the paths still to come, at the length of those so far.
            const std::size_t Average = (Text.size() + Rest) / (Entries.size() + 1);
            const std::size_t ToCome = Count > Entries.size() ? Count - Entries.size() : 1;
            Text.reserve(Text.size() + ToCome * (Average + Average / 4 + 1));
        }
        Text.insert(Text.end(), Path.begin() + static_cast<std::ptrdiff_t>(Shared), Path.end());
        Entries.push_back({static_cast<std::uint32_t>(Shared), static_cast<std::uint32_t>(Text.size())});
    }

    std::size_t Size() const { return Entries.size(); }

    /// Entry Index's path with a backslash after it: the subfolder as a folder to visit.
    std::string Folder(std::size_t Index) const {
        const std::size_t Start = Index == 0 ? 0 : Entries[Index - 1].End;
        std::string Full;
        Full.reserve(Entries[Index].Shared + Entries[Index].End - Start + 1);
        Full.append(Parent, 0, Entries[Index].Shared).append(Text.data() + Start, Entries[Index].End - Start) += '\\';
        return Full;
    }

private:
    // A folder's names are far below 4 GiB: its whole listing is in memory.
    struct Entry {
        std::uint32_t Shared;  // how many of the folder's first characters begin the path
        std::uint32_t End;     // where the rest of the path ends in Text
    };
    const std::string& Parent;
    const std::size_t Count;
    std::vector<char> Text;
    std::vector<Entry> Entries;
};

}  // namespace

// A failure anywhere leaves this call and every active one above it, back to the drive pass.
void FindForm::FindFile(const std::string& DrivePath) {
    // The stop request is read on entry only: calls already running finish their loops.
    if (StopSearch) return;
    CountUp(DirectoryCount);

    if (!OpenForListing(DirectoryFindBox, DrivePath)) return;
    const int Count = DirectoryFindBox.ListCount();
    // A system folder is counted and tested by its parent, but never descended into. The
    // comparison is exact: case counts.
    if (Count == 0 || EndsWith(DrivePath, "windows\\") || EndsWith(DrivePath, "winnt\\")) return;

    // The lister is shared with the nested calls, so this level keeps its own copy.
    if (!OpenForListing(DirectoryFindBox, DrivePath)) return;
    SubFolderList SubFolders(DrivePath, static_cast<std::size_t>(Count));
    for (int Index = 0; Index < Count; ++Index) SubFolders.Add(DirectoryFindBox.List(Index));

    // Subfolders are visited from the last listed to the first; each is tested just before
    // the search descends into it.
    for (std::size_t Index = SubFolders.Size(); Index-- > 0;) {
        const std::string Folder = SubFolders.Folder(Index);
        if (IsRuntimeInstallFolder(Folder)) AddLocation(Folder);
        FindFile(Folder);
    }

    SearchLabel.SetText(DrivePath);
    System.YieldToUi();
}

}  // namespace kestrune
