// The folder search: walks one folder tree depth first, adding every installation folder it
// meets to the location list and counting every folder it visits.
#include <string>
#include <string_view>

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

    // The lister is shared with the nested calls, so this level keeps its own list.
    if (!OpenForListing(DirectoryFindBox, DrivePath)) return;
    const SubFolderList SubFolders = DirectoryFindBox.KeepSubFolders();

    // Subfolders are visited from the last listed to the first; each is tested just before
    // the search descends into it.
    for (int Index = Count - 1; Index >= 0; --Index) {
        std::string Folder = SubFolders.Path(Index);
        Folder += '\\';
        if (IsRuntimeInstallFolder(Folder)) AddLocation(Folder);
        FindFile(Folder);
    }

    SearchLabel.SetText(DrivePath);
    System.YieldToUi();
}

}  // namespace kestrune
