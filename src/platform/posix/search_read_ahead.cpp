// Linux services: the read-ahead of the search's folder lister; only POSIX calls here.
#include "platform/posix/search_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace kestrune::posix {

namespace {

std::string JoinHost(const std::string& Folder, const char* Name) {
    if (Folder == "/") return std::string("/") + Name;
    if (Folder == ".") return Name;
    return Folder + "/" + Name;
}

// Blocks this thread has read from the device so far.
long BlocksRead() {
    struct rusage Usage {};
    if (::getrusage(RUSAGE_THREAD, &Usage) != 0) return 0;
    return Usage.ru_inblock;
}

// Whether a helper's listings read the device is asked of the system once every so many
// listings, each asking a system call; the listings between take the last answer. A helper
// starts as one that reads, since helpers are woken only when the search waited.
constexpr int AskDeviceEvery = 4;

// Helpers: on a cold local disk the search went a tenth slower with four than with eight,
// and no faster with twelve or sixteen, which only took more of the processors' time.
constexpr int HelperCount = 8;

// Leaves out what the lister leaves out, so that no helper walks where the search never goes.
// Reads no error number: a folder that fails is the search's to meet and report.
FolderReadAhead::Outcome ListForSearch(const DriveTable& Drives, const std::string& Folder,
                                       std::vector<std::string>& SubFolders,
                                       const std::function<bool()>& Cancelled) {
    constexpr std::size_t BufferSize = 64 * 1024;
    thread_local std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    thread_local long BlocksAtAsk = BlocksRead();
    thread_local int SinceAsk = 0;
    thread_local bool ReadDevice = true;
    const int Fd = ::openat(AT_FDCWD, Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return FolderReadAhead::Outcome::Failed;
    const bool CheckMounts = Drives.MayHoldMountPoint(Folder);
    bool Read = true;
    while (!Cancelled()) {
        const ssize_t Got = ::getdents64(Fd, Buffer.get(), BufferSize);
        if (Got <= 0) {
            Read = Got == 0;
            break;
        }
        for (ssize_t At = 0; At < Got;) {
            auto* Entry = reinterpret_cast<struct dirent64*>(Buffer.get() + At);
            At += Entry->d_reclen;
            const char* Name = Entry->d_name;
            if (Name[0] == '.') continue;
            bool IsFolder = Entry->d_type == DT_DIR;
            if (Entry->d_type == DT_UNKNOWN) {
                struct stat Info {};
                IsFolder = ::fstatat(Fd, Name, &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode);
            }
            if (!IsFolder || std::strchr(Name, '\\') != nullptr) continue;
            std::string Path = JoinHost(Folder, Name);
            if (CheckMounts && Drives.IsMountPoint(Path)) continue;
            SubFolders.push_back(std::move(Path));
        }
        // A read that left most of the room unused gave the whole folder: asking for the end
        // would cost a system call for every folder. Should a file system hand out less, only
        // the warming of the rest is lost; the search lists every folder itself.
        if (static_cast<std::size_t>(Got) < BufferSize / 2) break;
    }
    ::close(Fd);
    if (!Read) return FolderReadAhead::Outcome::Failed;
    if (++SinceAsk >= AskDeviceEvery) {
        SinceAsk = 0;
        const long Now = BlocksRead();
        ReadDevice = Now != BlocksAtAsk;
        BlocksAtAsk = Now;
    }
    return ReadDevice ? FolderReadAhead::Outcome::FromDevice : FolderReadAhead::Outcome::FromCache;
}

std::string ParentOf(const std::string& Folder) {
    const std::size_t Slash = Folder.rfind('/');
    if (Slash == std::string::npos || Folder == "/") return Folder;
    return Slash == 0 ? std::string("/") : Folder.substr(0, Slash);
}

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B) { return kestrune::SearchReaches(A, B, '/'); }

SearchReadAhead::SearchReadAhead(const DriveTable& Drives)
    : Pool(FolderReadAhead::Machine{
          [this, &Drives](const std::string& Folder, std::vector<std::string>& SubFolders,
                          const std::function<bool()>& Cancelled) {
              FolderReadAhead::Outcome Result = ListForSearch(Drives, Folder, SubFolders, Cancelled);
              if (Result == FolderReadAhead::Outcome::FromCache && Eager) Result = FolderReadAhead::Outcome::FromDevice;
              return Result;
          },
          /*Separator=*/'/',
          ParentOf,
          [this] {
              const long Now = BlocksRead();
              const bool Waited = Now != SearchBlocks || Eager;
              SearchBlocks = Now;
              return Waited;
          }},
             HelperCount) {}

void SearchReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& Names) {
    if (!Pool.Wanted(Folder)) return;
    Paths.resize(Names.size());
    for (std::size_t I = 0; I < Names.size(); ++I) {
        Paths[I].assign(Folder == "/" ? "" : Folder);
        Paths[I] += '/';
        Paths[I] += Names[I];
    }
    if (Folder == ".") {
        for (std::size_t I = 0; I < Names.size(); ++I) Paths[I] = Names[I];
    }
    Pool.Walked(Folder, Paths);
}

}  // namespace kestrune::posix
