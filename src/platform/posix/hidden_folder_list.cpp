// Linux services: a folder list without a window, the lister of the folder search and the
// model behind the folder picker.
#include "platform/posix/hidden_folder_list.h"

#include "platform/shared/folder_picker.h"

namespace kestrune::posix {

HiddenFolderList::HiddenFolderList(const DriveTable& DriveList, FolderReader& FolderRead)
    : Drives(DriveList), Reader(FolderRead) {}

void HiddenFolderList::SetPath(const std::string& Folder) {
    // A drive's current folder is its root here.
    HostPath Target = Drives.Resolve(NamesDriveOnly(Folder) ? Folder.substr(0, 2) + "\\" : Folder);
    if (Open && Target.Shown == Shown) return;
    std::shared_ptr<const Listing> Read = Reader.Read(Target);
    // Opening the folder consumes the kept listing: the next probes are of its subfolders.
    Reader.ForgetListing();
    Open = std::move(Read);
    Shown = Target.Shown;
    Host = Target.Path;
    if (Ahead != nullptr) Ahead->Walked(Host, Open);
}

int HiddenFolderList::ListCount() { return Open ? static_cast<int>(Open->Folders.size()) : 0; }

std::string HiddenFolderList::List(int Index) {
    if (!Open || Index < 0 || Index >= ListCount()) return "";
    return Join(Open->Folders[static_cast<std::size_t>(Index)]);
}

std::string HiddenFolderList::Join(const std::string& Name) const {
    if (Shown.empty() || Shown == ".") return Name;
    char Last = Shown.back();
    if (Last == '\\' || Last == '/') return Shown + Name;
    // Drive paths use backslashes, POSIX paths slashes.
    char Separator = Shown.size() >= 2 && Shown[1] == ':' ? '\\' : '/';
    return Shown + Separator + Name;
}

}  // namespace kestrune::posix
