// Linux services: a folder list without a window, the lister of the folder search and the
// model behind the folder picker.
#include "platform/posix/folder_list.h"

#include <cctype>

namespace kestrune::posix {

namespace {

const std::vector<std::string> NoNames;

// "d:" alone, or a drive list entry such as "d: [/mnt/share]", names the drive's current
// folder; a drive's current folder is its root here.
bool IsDriveOnly(const std::string& Folder) {
    return Folder.size() >= 2 && Folder[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(Folder[0])) && (Folder.size() == 2 || Folder[2] == ' ');
}

}  // namespace

PosixFolderList::PosixFolderList(const DriveTable& DriveList, FolderReader& FolderRead)
    : Drives(DriveList), Reader(FolderRead) {}

void PosixFolderList::SetPath(const std::string& Folder) {
    HostPath Target = Drives.Resolve(IsDriveOnly(Folder) ? Folder.substr(0, 2) + "\\" : Folder);
    if (Open && Target.Shown == Shown) return;
    std::shared_ptr<const Listing> Read = Reader.Read(Target);
    // Opening the folder consumes the kept listing: the next probes are of its subfolders.
    Reader.ForgetListing();
    Open = std::move(Read);
    Shown = Target.Shown;
    Host = Target.Path;
}

int PosixFolderList::ListCount() { return Open ? static_cast<int>(Open->Folders.size()) : 0; }

std::string PosixFolderList::List(int Index) {
    if (!Open || Index < 0 || Index >= ListCount()) return "";
    return Join(Open->Folders[static_cast<std::size_t>(Index)]);
}

const std::vector<std::string>& PosixFolderList::Names() const { return Open ? Open->Folders : NoNames; }

std::string PosixFolderList::Join(const std::string& Name) const {
    if (Shown.empty() || Shown == ".") return Name;
    char Last = Shown.back();
    if (Last == '\\' || Last == '/') return Shown + Name;
    // Drive paths use backslashes, POSIX paths slashes.
    char Separator = Shown.size() >= 2 && Shown[1] == ':' ? '\\' : '/';
    return Shown + Separator + Name;
}

std::vector<std::string> PosixFolderList::Ancestors() const {
    std::vector<std::string> Out;
    if (Shown.empty()) return Out;
    for (std::size_t I = 0; I < Shown.size(); ++I) {
        if (Shown[I] == '\\' || Shown[I] == '/') Out.push_back(Shown.substr(0, I == 0 || Shown[I - 1] == ':' ? I + 1 : I));
    }
    if (Out.empty() || Out.back() != Shown) Out.push_back(Shown);
    return Out;
}

}  // namespace kestrune::posix
