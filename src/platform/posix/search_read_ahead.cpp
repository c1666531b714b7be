// Linux services: the read-ahead of the search's folder lister; only POSIX calls here.
#include "platform/posix/search_read_ahead.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

#include "platform/posix/folder_reader.h"

namespace kestrune::posix {

namespace {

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

// Enough helpers to keep a cold local disk's queue full while the search walks on; more only
// take processor time from the search.
constexpr int HelperCount = 8;

// Lists what the search's lister lists, so that no helper walks where the search never goes.
// Reads no error number: a folder that fails is the search's to meet and report.
FolderReadAhead::Outcome ListForSearch(const DriveTable& Drives, const std::string& Folder,
                                       std::vector<std::string>& SubFolders,
                                       const std::function<bool()>& Cancelled) {
    constexpr std::size_t BufferSize = 64 * 1024;
    thread_local std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    thread_local Listing Names;
    thread_local long BlocksAtAsk = BlocksRead();
    thread_local int SinceAsk = 0;
    thread_local bool ReadDevice = true;
    const int Fd = ::openat(AT_FDCWD, Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return FolderReadAhead::Outcome::Failed;
    Names.Folders.clear();
    const bool Read = ListFolder(Fd, Folder, Drives, Buffer.get(), BufferSize, ListingScope::SubFoldersToWarm, Names,
                                 Cancelled);
    ::close(Fd);
    if (!Read) return FolderReadAhead::Outcome::Failed;
    for (const std::string& Name : Names.Folders) SubFolders.push_back(JoinHost(Folder, Name));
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
