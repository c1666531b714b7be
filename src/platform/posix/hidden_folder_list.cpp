// Linux services: a folder list without a window, the lister of the folder search and the
// model behind the folder picker.
#include "platform/posix/hidden_folder_list.h"

#include <utility>
#include <vector>

#include "platform/shared/folder_picker.h"

namespace kestrune::posix {

HiddenFolderList::HiddenFolderList(const DriveTable& DriveList, FolderReader& FolderRead)
    : Drives(DriveList), Reader(FolderRead) {}

void HiddenFolderList::SetPath(const std::string& Folder) {
    // The search opens each folder twice in a row, in the same words.
    if (Open && !Asked.empty() && Folder == Asked) return;
    // A drive's current folder is its root here.
    const HostPath& Target = NamesDriveOnly(Folder) ? Reader.Resolve(Folder.substr(0, 2) + "\\") : Reader.Resolve(Folder);
    if (Open && Target.Shown == Shown) return;
    std::shared_ptr<const Listing> Read = Reader.Read(Target);
    // Opening the folder consumes the kept listing: the next probes are of its subfolders.
    Reader.ForgetListing();
    // The same words name the same folder only on a drive: "\x" and "x" follow the current
    // folder.
    if (Folder.size() >= 2 && Folder[1] == ':' && !NamesDriveOnly(Folder)) {
        Asked = Folder;
    } else {
        Asked.clear();
    }
    Open = std::move(Read);
    Shown = Target.Shown;
    Host = Target.Path;
    if (Ahead != nullptr) Ahead->Walked(Host, Open->Folders);
}

int HiddenFolderList::ListCount() { return Open ? static_cast<int>(Open->Folders.size()) : 0; }

std::string HiddenFolderList::List(int Index) {
    if (!Open || Index < 0 || Index >= ListCount()) return "";
    return Join(Open->Folders[static_cast<std::size_t>(Index)]);
}

SubFolderList HiddenFolderList::KeepSubFolders() {
    if (!Open) return {};
    // The names are shared with the listing, which then stays while they do, its files with
    // it. Where the files outnumber the subfolders, a copy of the names holds less.
    std::shared_ptr<const std::vector<std::string>> Names;
    if (Open->Files.size() <= Open->Folders.size()) {
        Names = std::shared_ptr<const std::vector<std::string>>(Open, &Open->Folders);
    } else {
        Names = std::make_shared<const std::vector<std::string>>(Open->Folders);
    }
    return SubFolderList(std::move(Names), Join(std::string()));
}

std::string HiddenFolderList::Join(const std::string& Name) const {
    if (Shown.empty() || Shown == ".") return Name;
    // Room for the separator that the search adds to every subfolder's path.
    std::string Path;
    Path.reserve(Shown.size() + Name.size() + 2);
    Path += Shown;
    char Last = Shown.back();
    // Drive paths use backslashes, POSIX paths slashes.
    if (Last != '\\' && Last != '/') Path += Shown.size() >= 2 && Shown[1] == ':' ? '\\' : '/';
    Path += Name;
    return Path;
}

}  // namespace kestrune::posix
