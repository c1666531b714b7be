// Linux services: the drive table and the mapping of drive paths to the machine's folders.
//
// Drives come from the mount table: "/" is c:, the other mounts follow as d:, e:, ... in
// mount-point order. Pseudo file systems and the system's runtime mounts (/proc, /sys, /dev,
// /run) are no drives. A drive's entry shows its mount point, or the file system's label where
// the mount point is too long for the status line. Network file systems are remote drives, tmpfs/ramfs RAM disks,
// iso9660/udf CD-ROMs, media the kernel marks removable are removable, the rest fixed.
//
// KESTRUNE_DRIVES replaces the whole table (a sandbox, or a machine's own choice):
//     KESTRUNE_DRIVES="c=/srv/c,d=/mnt/share:remote,e=/media/stick:removable"
// Entries are separated by ','; each is LETTER=FOLDER with an optional ":TYPE" at the end,
// TYPE one of fixed (the default), remote, removable, cdrom, ramdisk or notready (a removable
// drive without a medium: listed, but every access fails with "disk not ready"). A folder that
// does not exist makes a drive that is not ready, too. The letters must be distinct and FOLDER
// absolute; the last ':' of an entry begins its type, so a folder whose name holds a ':' is
// written with its type. Anything else, a control character among it, refuses the whole
// value. Every drive's root is a boundary of the others: a folder search never walks from one
// drive into another.
#include "platform/posix/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/shared/folder_picker.h"
#include "platform/services.h"

namespace kestrune::posix {

namespace {

std::string ReadWholeFile(const char* Name) {
    std::ifstream In(Name, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// What the drive list shows of a mounted drive: its mount point when that is short, else the
// file system's label when it has one, else the mount point shortened to its last names.
std::string MountEntry(char Letter, const std::string& Point, const std::string& Label) {
    if (Point.size() > DriveDetailLimit && !Label.empty()) return DriveEntryText(Letter, Label);
    return DriveEntryText(Letter, Point);
}

// udev writes a label's blanks, slashes and other bytes as \xHH in a link's name.
std::string UnescapeLabel(const std::string& Name) {
    std::string Out;
    for (std::size_t I = 0; I < Name.size(); ++I) {
        if (Name.compare(I, 2, "\\x") == 0 && I + 3 < Name.size() &&
            std::isxdigit(static_cast<unsigned char>(Name[I + 2])) && std::isxdigit(static_cast<unsigned char>(Name[I + 3]))) {
            Out += static_cast<char>(std::stoi(Name.substr(I + 2, 2), nullptr, 16));
            I += 3;
        } else {
            Out += Name[I];
        }
    }
    return Out;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view Field) {
    std::string Out;
    for (std::size_t I = 0; I < Field.size(); ++I) {
        if (Field[I] == '\\' && I + 3 < Field.size() && std::isdigit(static_cast<unsigned char>(Field[I + 1]))) {
            Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 + (Field[I + 3] - '0'));
            I += 3;
        } else {
            Out += Field[I];
        }
    }
    return Out;
}

std::vector<std::string_view> Split(std::string_view Text, char By) {
    std::vector<std::string_view> Parts;
    std::size_t Start = 0;
    while (true) {
        std::size_t End = Text.find(By, Start);
        Parts.push_back(Text.substr(Start, End == Text.npos ? Text.npos : End - Start));
        if (End == Text.npos) return Parts;
        Start = End + 1;
    }
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool IsPseudo(std::string_view Type) {
    static const char* const Pseudo[] = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs",
        "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs",
        "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs", "nfsd",
        "fuse.gvfsd-fuse", "fuse.portal"};
    return std::any_of(std::begin(Pseudo), std::end(Pseudo), [&](const char* P) { return Type == P; });
}

bool UnderSystemFolders(std::string_view Point) {
    for (std::string_view System : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi"}) {
        if (Point == System || StartsWith(Point, std::string(System) + "/")) return true;
    }
    return false;
}

unsigned TypeOf(std::string_view FsType, unsigned Major, unsigned Minor) {
    static const char* const Remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                         "coda", "ceph", "9p", "davfs", "lustre", "glusterfs",
                                         "fuse.sshfs", "sshfs", "fuse.rclone", "fuse.s3fs",
                                         "fuse.glusterfs", "fuse.davfs2", "fuse.cifs"};
    if (std::any_of(std::begin(Remote), std::end(Remote), [&](const char* R) { return FsType == R; }))
        return DriveType::Remote;
    if (FsType == "tmpfs" || FsType == "ramfs") return DriveType::RamDisk;
    if (FsType == "iso9660" || FsType == "udf") return DriveType::CdRom;
    if (Major != 0) {
        // A partition's removable flag sits on its whole disk, one folder up.
        std::string Base = "/sys/dev/block/" + std::to_string(Major) + ":" + std::to_string(Minor);
        for (const std::string& Flag : {Base + "/removable", Base + "/../removable"}) {
            std::string Text = ReadWholeFile(Flag.c_str());
            if (!Text.empty()) return Text[0] == '1' ? DriveType::Removable : DriveType::Fixed;
        }
    }
    return DriveType::Fixed;
}

bool IsFolder(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

std::string Canonical(const std::string& Folder) {
    char Resolved[PATH_MAX];
    if (::realpath(Folder.c_str(), Resolved) != nullptr) return Resolved;
    return Folder;
}

std::string ParentOf(const std::string& Folder) {
    std::size_t Slash = Folder.find_last_of('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? "/" : Folder.substr(0, Slash);
}

}  // namespace

std::string SystemLabel(unsigned Major, unsigned Minor) {
    const char* const Folder = "/dev/disk/by-label";
    DIR* Labels = ::opendir(Folder);
    if (Labels == nullptr) return {};
    std::string Found;
    while (const dirent* Each = ::readdir(Labels)) {
        if (Each->d_name[0] == '.') continue;
        struct stat Info {};
        const std::string Link = std::string(Folder) + "/" + Each->d_name;
        if (::stat(Link.c_str(), &Info) == 0 && S_ISBLK(Info.st_mode) && major(Info.st_rdev) == Major &&
            minor(Info.st_rdev) == Minor) {
            Found = UnescapeLabel(Each->d_name);
            break;
        }
    }
    ::closedir(Labels);
    return Found;
}

DriveTable DriveTable::FromEnvironment() {
    std::string MountInfo = ReadWholeFile("/proc/self/mountinfo");
    if (const char* Spec = std::getenv("KESTRUNE_DRIVES"); Spec != nullptr) {
        DriveTable Table = FromSpec(Spec);
        Table.AddBoundaries(MountInfo);
        return Table;
    }
    return FromMountInfo(MountInfo);
}

DriveTable DriveTable::FromSpec(std::string_view Spec) {
    static const std::map<std::string_view, unsigned> Types = {
        {"fixed", DriveType::Fixed},     {"remote", DriveType::Remote},
        {"removable", DriveType::Removable}, {"cdrom", DriveType::CdRom},
        {"ramdisk", DriveType::RamDisk}, {"notready", DriveType::Removable}};
    auto Fail = [&](std::string_view Item, const std::string& Why) -> std::invalid_argument {
        return std::invalid_argument("KESTRUNE_DRIVES: \"" + std::string(Item) + "\": " + Why +
                                     " (form: c=/folder[:fixed|remote|removable|cdrom|ramdisk|notready],...)");
    };
    DriveTable Table;
    // A line break or another control character would make the drive list, and every path
    // on the drive, read as something else than was meant.
    for (char C : Spec) {
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) {
            std::string Shown;
            for (char Each : Spec) Shown += static_cast<unsigned char>(Each) < 0x20 || Each == 0x7F ? '?' : Each;
            throw Fail(Shown, "it holds a line break or another control character");
        }
    }
    for (std::string_view Item : Split(Spec, ',')) {
        if (Item.empty()) continue;
        if (Item.size() < 3 || Item[1] != '=' || !std::isalpha(static_cast<unsigned char>(Item[0])))
            throw Fail(Item, "an entry begins with a drive letter and '='");
        Drive D;
        D.Letter = static_cast<char>(std::tolower(static_cast<unsigned char>(Item[0])));
        std::string_view Folder = Item.substr(2);
        std::string_view TypeName = "fixed";
        // The last ':' begins the type, so a folder whose name holds one is written with its
        // type after it.
        if (std::size_t Colon = Folder.rfind(':'); Colon != Folder.npos) {
            TypeName = Folder.substr(Colon + 1);
            Folder = Folder.substr(0, Colon);
            if (Types.count(TypeName) == 0) throw Fail(Item, "\"" + std::string(TypeName) + "\" is no drive type");
        }
        if (Folder.empty()) throw Fail(Item, "the folder is missing");
        if (Folder[0] != '/') throw Fail(Item, "the folder must begin with '/'");
        if (Table.Find(D.Letter) != nullptr) throw Fail(Item, "the letter is used twice");
        D.Type = Types.at(TypeName);
        D.NotReady = TypeName == "notready";
        D.Folder = Canonical(std::string(Folder));
        while (D.Folder.size() > 1 && D.Folder.back() == '/') D.Folder.pop_back();
        if (!IsFolder(D.Folder)) D.NotReady = true;
        D.Entry = DriveEntryText(D.Letter, D.Folder);
        Table.List.push_back(D);
    }
    if (Table.List.empty()) throw Fail(Spec, "it names no drive");
    std::sort(Table.List.begin(), Table.List.end(),
              [](const Drive& A, const Drive& B) { return A.Letter < B.Letter; });
    for (const Drive& D : Table.List) Table.AddBoundary(D.Folder);
    return Table;
}

DriveTable DriveTable::FromMountInfo(std::string_view MountInfo, const LabelReader& LabelOf) {
    // mount point -> (file system type, device); a later line mounts over an earlier one.
    struct Mount {
        std::string Type;
        unsigned Major = 0, Minor = 0;
    };
    std::map<std::string, Mount> Mounts;
    for (std::string_view Line : Split(MountInfo, '\n')) {
        std::vector<std::string_view> Fields = Split(Line, ' ');
        auto Dash = std::find(Fields.begin(), Fields.end(), "-");
        if (Fields.size() < 5 || Dash == Fields.end() || Dash + 1 == Fields.end()) continue;
        Mount M;
        M.Type = std::string(*(Dash + 1));
        std::string_view Device = Fields[2];
        if (std::size_t Colon = Device.find(':'); Colon != Device.npos) {
            M.Major = static_cast<unsigned>(std::strtoul(std::string(Device.substr(0, Colon)).c_str(), nullptr, 10));
            M.Minor = static_cast<unsigned>(std::strtoul(std::string(Device.substr(Colon + 1)).c_str(), nullptr, 10));
        }
        Mounts[Unescape(Fields[4])] = M;
    }
    DriveTable Table;
    Drive Root;
    Root.Letter = 'c';
    Root.Folder = "/";
    Root.Type = Mounts.count("/") ? TypeOf(Mounts["/"].Type, Mounts["/"].Major, Mounts["/"].Minor) : DriveType::Fixed;
    Root.Entry = DriveEntryText('c', "/");
    Table.List.push_back(Root);
    char Next = 'd';
    for (const auto& [Point, M] : Mounts) {  // std::map: mount-point order
        Table.AddBoundary(Point);
        if (Point == "/" || IsPseudo(M.Type) || UnderSystemFolders(Point) || Next > 'z') continue;
        // Files bind-mounted over files (a container's /etc/hosts) are no drives.
        if (!IsFolder(Point)) continue;
        Drive D;
        D.Letter = Next++;
        D.Folder = Point;
        D.Type = TypeOf(M.Type, M.Major, M.Minor);
        D.Entry = MountEntry(D.Letter, Point, M.Major != 0 && LabelOf ? LabelOf(M.Major, M.Minor) : std::string());
        Table.List.push_back(D);
    }
    return Table;
}

void DriveTable::AddBoundaries(std::string_view MountInfo) {
    for (std::string_view Line : Split(MountInfo, '\n')) {
        std::vector<std::string_view> Fields = Split(Line, ' ');
        if (Fields.size() >= 5) AddBoundary(Unescape(Fields[4]));
    }
}

void DriveTable::AddBoundary(const std::string& Folder) {
    if (Folder == "/" || Folder.empty()) return;
    MountPoints.insert(Folder);
    MountParents.insert(ParentOf(Folder));
}

const Drive* DriveTable::Find(char Letter) const {
    char Lower = static_cast<char>(std::tolower(static_cast<unsigned char>(Letter)));
    for (const Drive& D : List) {
        if (D.Letter == Lower) return &D;
    }
    return nullptr;
}

const Drive* DriveTable::DriveHolding(const std::string& Folder, std::string* Rest) const {
    const Drive* Best = nullptr;
    if (Folder.empty() || Folder[0] != '/') return Best;
    for (const Drive& D : List) {
        if (D.NotReady) continue;
        const bool Holds = D.Folder == "/" ? Folder[0] == '/'
                           : Folder.compare(0, D.Folder.size(), D.Folder) == 0 &&
                                 (Folder.size() == D.Folder.size() || Folder[D.Folder.size()] == '/');
        if (Holds && (Best == nullptr || D.Folder.size() > Best->Folder.size())) Best = &D;
    }
    if (Best != nullptr && Rest != nullptr) {
        const std::size_t Below = Best->Folder == "/" ? 1 : Best->Folder.size() + 1;
        *Rest = Below < Folder.size() ? Folder.substr(Below) : std::string();
    }
    return Best;
}

std::string DriveTable::FolderText(const std::string& Folder) const {
    std::string Rest;
    const Drive* D = DriveHolding(Folder, &Rest);
    // A name that holds a backslash would read as two names in a drive path.
    if (D != nullptr && Rest.find('\\') == std::string::npos) {
        std::string Text{D->Letter, ':', '\\'};
        for (char C : Rest) Text.push_back(C == '/' ? '\\' : C);
        if (Text.back() != '\\') Text.push_back('\\');
        return Text;
    }
    // On no drive: written with backslashes it begins at the machine's root as long as the
    // current folder lies on no drive either; otherwise only the machine's own spelling
    // reaches it, given without a closing separator so that a joined name reads "/x/y\z".
    if (CurrentDrive() == nullptr && Folder.find('\\') == std::string::npos) {
        std::string Text;
        for (char C : Folder) Text.push_back(C == '/' ? '\\' : C);
        if (Text.back() != '\\') Text.push_back('\\');
        return Text;
    }
    std::string Text = Folder;
    while (Text.size() > 1 && Text.back() == '/') Text.pop_back();
    return Text;
}

const Drive* DriveTable::CurrentDrive() const {
    char Current[PATH_MAX];
    if (::getcwd(Current, sizeof Current) == nullptr) return nullptr;
    return DriveHolding(Current, nullptr);
}

HostPath DriveTable::Resolve(std::string_view Path) const {
    HostPath Out;
    std::string_view Rest = Path;
    bool OnDrive = false;
    if (Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]))) {
        Out.On = Find(Path[0]);
        if (Out.On == nullptr) {
            throw OperationError(ErrorNumber::DeviceUnavailable,
                                 "There is no drive " + std::string(Path.substr(0, 2)));
        }
        Rest = Path.substr(2);
        OnDrive = true;
    } else if (!Path.empty() && Path[0] == '\\') {
        // A path that begins at a root without naming a drive lies on the current folder's
        // drive; where the current folder lies on no drive, it begins at the machine's root.
        Out.On = CurrentDrive();
        OnDrive = Out.On != nullptr;
    }
    if (OnDrive) {
        if (Out.On->NotReady) {
            throw OperationError(ErrorNumber::DiskNotReady,
                                 "The drive " + std::string(1, Out.On->Letter) + ": is not ready");
        }
        // ".." is taken by name, as Windows does, and never climbs above the drive's root.
        // Either separator parts names. One pass and no room but the two texts': the search
        // resolves every folder it visits.
        const std::size_t PathBase = Out.On->Folder == "/" ? 0 : Out.On->Folder.size();
        constexpr std::size_t ShownBase = 2;  // "c:"
        Out.Path.reserve(PathBase + Rest.size() + 1);
        Out.Shown.reserve(ShownBase + Rest.size() + 1);
        Out.Path.append(Out.On->Folder, 0, PathBase);
        Out.Shown.push_back(Out.On->Letter);
        Out.Shown.push_back(':');
        for (std::size_t Start = 0; Start <= Rest.size();) {
            std::size_t End = Start;
            while (End < Rest.size() && Rest[End] != '\\' && Rest[End] != '/') ++End;
            const std::string_view Piece = Rest.substr(Start, End - Start);
            Start = End + 1;
            if (Piece.empty() || Piece == ".") continue;
            if (Piece != "..") {
                Out.Path.push_back('/');
                Out.Path.append(Piece);
                Out.Shown.push_back('\\');
                Out.Shown.append(Piece);
            } else if (Out.Shown.size() > ShownBase) {
                // Back to the name before: no name holds a separator, so the last one begins it.
                Out.Path.resize(Out.Path.rfind('/'));
                Out.Shown.resize(Out.Shown.rfind('\\'));
            }
        }
        if (Out.Shown.size() == ShownBase) {
            if (Out.Path.empty()) Out.Path.push_back('/');
            Out.Shown.push_back('\\');
        }
        return Out;
    }

    // The machine's own paths: "/srv/x", or relative to the current folder.
    Out.On = nullptr;
    const bool Absolute = !Path.empty() && (Path[0] == '/' || Path[0] == '\\');
    bool First = true;
    std::size_t Start = 0;
    for (std::size_t I = 0; I <= Rest.size(); ++I) {
        if (I < Rest.size() && Rest[I] != '\\' && Rest[I] != '/') continue;
        std::string_view Part = Rest.substr(Start, I - Start);
        Start = I + 1;
        if (Part.empty() || Part == ".") continue;
        if (Part == "..") Out.Clean = false;
        if (Absolute || !First) {
            Out.Path.push_back('/');
            Out.Shown.push_back('/');
        }
        Out.Path.append(Part);
        Out.Shown.append(Part);
        First = false;
    }
    if (First) {
        Out.Path.push_back(Absolute ? '/' : '.');
        Out.Shown.push_back(Absolute ? '/' : '.');
    }
    return Out;
}

}  // namespace kestrune::posix
