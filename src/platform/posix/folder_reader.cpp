// Linux services: reading folders for the folder lists and the file probe.
#include "platform/posix/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/shared/name_order.h"
#include "platform/posix/errno_table.h"

namespace kestrune::posix {

namespace {

constexpr std::size_t BufferSize = 256 * 1024;
// The handles of the innermost folders above the one read last; the outer ones are closed,
// so that a deep tree holds no more than this many open.
constexpr std::size_t MaxHandles = 64;

bool IsAncestor(const std::string& Ancestor, const std::string& Path) {
    if (Ancestor == "/") return Path.size() > 1 && Path[0] == '/';
    return Path.size() > Ancestor.size() + 1 && Path.compare(0, Ancestor.size(), Ancestor) == 0 &&
           Path[Ancestor.size()] == '/';
}

}  // namespace

std::string JoinHost(const std::string& Folder, const std::string& Name) {
    if (Folder == ".") return Name;
    // One allocation of the path's own size: a helper of the read-ahead joins a path for
    // every folder it plans, and every free on its thread is room that thread keeps.
    std::string Path;
    Path.reserve(Folder.size() + 1 + Name.size());
    if (Folder != "/") Path.append(Folder);
    Path.append(1, '/').append(Name);
    return Path;
}

FolderReader::FolderReader(const DriveTable& DriveList)
    : Drives(DriveList), Buffer(new char[BufferSize]) {}

FolderReader::~FolderReader() { Forget(); }

void FolderReader::CloseHandlesUpTo(std::size_t Count) {
    while (Handles.size() > Count) {
        ::close(Handles.back().second);
        Handles.pop_back();
    }
}

void FolderReader::ForgetListing() {
    Kept.reset();
    KeptPath.clear();
}

void FolderReader::Forget() {
    ForgetListing();
    CloseHandlesUpTo(0);
}

void FolderReader::KeepHandle(std::string Folder, int Fd) {
    Handles.emplace_back(std::move(Folder), Fd);
    if (Handles.size() > MaxHandles) {
        ::close(Handles.front().second);
        Handles.erase(Handles.begin());
    }
}

// Each folder is opened relative to its parent, so that no call ever takes more than one name
// and depth is no limit. Only the first folder of a walk is opened by its full path, or by
// the longest part of it that the system takes.
FolderReader::OpenFolderHandle::~OpenFolderHandle() {
    if (Owns) ::close(Fd);
}

FolderReader::OpenFolderHandle FolderReader::OpenFolder(const HostPath& Folder) {
    const int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const std::string& Path = Folder.Path;
    if (!Folder.Clean || Path[0] != '/') {
        int Fd = ::open(Path.c_str(), Flags);
        if (Fd < 0) ThrowLastError(Subject::Listing);
        return OpenFolderHandle::Owned(Fd);
    }
    // Keep only the handles of this folder's ancestors.
    std::size_t Keep = Handles.size();
    while (Keep > 0 && !IsAncestor(Handles[Keep - 1].first, Path)) --Keep;
    CloseHandlesUpTo(Keep);

    std::size_t Next;  // where the names still to open begin
    if (Handles.empty()) {
        std::size_t Cut = Path.size() < PATH_MAX ? Path.size() : Path.rfind('/', PATH_MAX - 2);
        std::string First = Cut == 0 ? "/" : Path.substr(0, Cut);
        int Fd = ::open(First.c_str(), Flags);
        if (Fd < 0) ThrowLastError(Subject::Listing);
        KeepHandle(std::move(First), Fd);
        Next = Cut + 1;
    } else {
        Next = Handles.back().first == "/" ? 1 : Handles.back().first.size() + 1;
    }
    while (Next < Path.size()) {
        std::size_t End = Path.find('/', Next);
        if (End == std::string::npos) End = Path.size();
        const std::string Name = Path.substr(Next, End - Next);
        // The lister never lists links, so a link here was put in place since: refuse it.
        int Fd = ::openat(Handles.back().second, Name.c_str(), Flags | O_NOFOLLOW);
        if (Fd < 0) ThrowLastError(Subject::Listing);
        KeepHandle(Path.substr(0, End), Fd);
        Next = End + 1;
    }
    return OpenFolderHandle::Kept(Handles.back().second);
}

bool FolderReader::StatIn(const HostPath& Folder, const std::string& Name, struct stat& Info) const {
    if (!Handles.empty() && Handles.back().first == Folder.Path) {
        return ::fstatat(Handles.back().second, Name.c_str(), &Info, 0) == 0;
    }
    return ::stat(JoinHost(Folder.Path, Name).c_str(), &Info) == 0;
}

namespace {

// Reads the folder open as Fd (host path Folder), telling Room how many entries and folders
// each read gave and Entry each entry that a listing keeps, with its type; false, with errno
// set, when a read fails or once GivesUp() turns true.
template <class RoomFor, class EntryOf>
bool ReadEntries(int Fd, const std::string& Folder, const DriveTable& Drives, char* Buffer, std::size_t Size,
                 const std::function<bool()>& GivesUp, RoomFor Room, EntryOf Entry) {
    const bool CheckMounts = Drives.MayHoldMountPoint(Folder);
    while (!GivesUp || !GivesUp()) {
        const ssize_t Got = ::getdents64(Fd, Buffer, Size);
        if (Got < 0) return false;
        if (Got == 0) return true;
        std::size_t Entries = 0, Dirs = 0;
        for (ssize_t At = 0; At < Got;) {
            auto* Read = reinterpret_cast<struct dirent64*>(Buffer + At);
            At += Read->d_reclen;
            ++Entries;
            if (Read->d_type == DT_DIR) ++Dirs;
        }
        Room(Entries, Dirs);
        for (ssize_t At = 0; At < Got;) {
            auto* Read = reinterpret_cast<struct dirent64*>(Buffer + At);
            At += Read->d_reclen;
            const char* Name = Read->d_name;
            if (Name[0] == '.') continue;  // hidden, and the folder itself and its parent
            unsigned char Type = Read->d_type;
            if (Type == DT_UNKNOWN) {
                struct stat Info {};
                if (::fstatat(Fd, Name, &Info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                Type = S_ISDIR(Info.st_mode) ? DT_DIR : S_ISREG(Info.st_mode) ? DT_REG
                       : S_ISLNK(Info.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            if (Type == DT_DIR) {
                if (std::strchr(Name, '\\') != nullptr) continue;
                if (CheckMounts && Drives.IsMountPoint(JoinHost(Folder, Name))) continue;
            }
            Entry(Name, Type);
        }
    }
    return false;
}

// Room for a list of Count names. glibc keeps freed blocks of up to 1 KiB for each thread, and
// a thread that asks for a block of some size gets up to six more of that size kept for it.
// The read-ahead's helpers are hundreds, and make a listing for every folder: a size they ask
// for often comes back from those blocks soon, but each rarer one leaves its blocks lying
// there: such lists were most of the 5.4 MiB that 256 helpers held so on a walk of 640,000
// folders. A list of 9 to 32 names (288 to 1,024 bytes) gets room for 33, a size no thread
// keeps; a shorter one gets its own size.
std::size_t RoomForNames(std::size_t Count) { return Count > 8 && Count < 33 ? 33 : Count; }

}  // namespace

bool ListFolder(int Fd, const std::string& Folder, const DriveTable& Drives, char* Buffer, std::size_t Size,
                Listing& Into, const std::function<bool()>& GivesUp) {
    const bool Read = ReadEntries(
        Fd, Folder, Drives, Buffer, Size, GivesUp,
        [&Into](std::size_t Entries, std::size_t Dirs) {
            // Room for the first read at once: a listing is made for every folder the scan
            // visits. A folder read in many goes (a helper reads a page at a time) then grows
            // its lists as lists grow, by doubling, not by each read.
            if (Into.Folders.capacity() == 0) Into.Folders.reserve(RoomForNames(Dirs));
            if (Into.Files.capacity() == 0) Into.Files.reserve(RoomForNames(Entries - Dirs));
            if (Into.FileTypes.capacity() == 0) Into.FileTypes.reserve(Entries - Dirs);
        },
        [&Into](const char* Name, unsigned char Type) {
            if (Type == DT_DIR) {
                Into.Folders.emplace_back(Name);
            } else {
                Into.Files.emplace_back(Name);
                Into.FileTypes.push_back(Type);
            }
        });
    if (!Read || (GivesUp && GivesUp())) return false;
    std::sort(Into.Folders.begin(), Into.Folders.end(), ListedBefore);
    return true;
}

bool ListLastFolders(int Fd, const std::string& Folder, const DriveTable& Drives, char* Buffer, std::size_t Size,
                     std::size_t Most, const std::function<bool(const std::string& Path)>& Wanted,
                     std::vector<std::string>& Paths, const std::function<bool()>& GivesUp) {
    const std::string Prefix = JoinHost(Folder, "");
    // The paths share Prefix: their names alone give the order.
    const auto NameOf = [&Prefix](const std::string& Path) { return std::string_view(Path).substr(Prefix.size()); };
    const auto Before = [&NameOf](const std::string& A, const std::string& B) { return ListedBefore(NameOf(A), NameOf(B)); };
    // A heap whose top is the one listed first, the one to drop when there are too many.
    const auto Later = [&Before](const std::string& A, const std::string& B) { return Before(B, A); };
    std::string Path;
    Paths.clear();
    const bool Read = ReadEntries(
        Fd, Folder, Drives, Buffer, Size, GivesUp, [](std::size_t, std::size_t) {},
        [&](const char* Name, unsigned char Type) {
            if (Type != DT_DIR || Most == 0) return;
            if (Paths.size() == Most && !ListedBefore(NameOf(Paths.front()), Name)) return;
            Path.assign(Prefix).append(Name);
            if (!Wanted(Path)) return;
            if (Paths.size() == Most) {
                std::pop_heap(Paths.begin(), Paths.end(), Later);
                Paths.pop_back();
            }
            Paths.push_back(std::move(Path));
            std::push_heap(Paths.begin(), Paths.end(), Later);
        });
    if (!Read || (GivesUp && GivesUp())) return false;
    std::sort(Paths.begin(), Paths.end(), Before);
    return true;
}

std::shared_ptr<Listing> FolderReader::ReadFromDisk(const HostPath& Folder) {
    const OpenFolderHandle Opened = OpenFolder(Folder);
    auto Result = std::make_shared<Listing>();
    if (!ListFolder(Opened.Get(), Folder.Path, Drives, Buffer.get(), BufferSize, *Result)) {
        OperationError Failure = LastError(Subject::Listing);
        // A kept handle that failed a read is no use to the reads that follow.
        if (Opened.IsKept()) CloseHandlesUpTo(Handles.size() - 1);
        throw Failure;
    }
    ++ReadCount;
    return Result;
}

std::shared_ptr<const Listing> FolderReader::Fetch(const HostPath& Folder) {
    if (Ahead != nullptr && Folder.Clean) {
        if (std::shared_ptr<const Listing> Made = Ahead->Take(Folder.Path)) {
            ++ReadCount;
            ++TakenCount;
            return Made;
        }
    }
    return ReadFromDisk(Folder);
}

std::shared_ptr<const Listing> FolderReader::Read(const HostPath& Folder) {
    if (Kept && KeptPath == Folder.Path) return Kept;
    return Fetch(Folder);
}

const HostPath& FolderReader::Resolve(std::string_view Path) {
    const bool OnDrive = Path.size() >= 2 && Path[1] == ':';
    if (OnDrive && !ResolvedText.empty() && Path == ResolvedText) return Resolved;
    if (!OnDrive) {
        // Relative to the current folder, or to its drive: not remembered.
        Unremembered = Drives.Resolve(Path);
        return Unremembered;
    }
    ResolvedText.clear();
    Resolved = Drives.Resolve(Path);
    ResolvedText.assign(Path);
    return Resolved;
}

bool FolderReader::Probe(const HostPath& Folder, std::string_view Name) {
    if (Name.empty() || Name[0] == '.') return false;
    if (!Kept || KeptPath != Folder.Path) {
        try {
            Kept = Fetch(Folder);
            KeptPath = Folder.Path;
        } catch (const OperationError&) {
            ForgetListing();
            // A folder that can be searched but not read still answers for its files; in one
            // that cannot even be searched, or is too deep for a path, no file is found.
            struct stat Info {};
            if (StatIn(Folder, std::string(Name), Info)) return S_ISREG(Info.st_mode);
            OperationError Failure = LastError(Subject::Listing);
            if (Failure.Number == ErrorNumber::PathNotFound || Failure.Number == ErrorNumber::FolderNotListable) {
                return false;
            }
            throw Failure;
        }
    }
    const Listing& L = *Kept;
    for (std::size_t I = 0; I < L.Files.size(); ++I) {
        if (L.Files[I] != Name) continue;
        if (L.FileTypes[I] == DT_REG) return true;
        if (L.FileTypes[I] != DT_LNK) return false;
        // A link counts as what it points to.
        struct stat Info {};
        return StatIn(Folder, L.Files[I], Info) && S_ISREG(Info.st_mode);
    }
    return false;
}

}  // namespace kestrune::posix
