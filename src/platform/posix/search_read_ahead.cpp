// Linux services: the read-ahead of the search's folder lister; only POSIX calls here.
#include "platform/posix/search_read_ahead.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>

#include "platform/posix/folder_reader.h"
#include "platform/shared/brief_lock.h"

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
// starts as one that reads, since helpers are woken only when the search waited, and asks
// after its first listing already: with many helpers, their first answers taken on trust
// would keep them all awake for hundreds of listings where the search's wait was a fluke.
constexpr int AskDeviceEvery = 4;

// Blocks (of 512 bytes) the search's thread must have read since the last look for the helpers
// to wake: two of the file system's 4 KiB blocks. A cold folder takes at least one, and the
// search looks every eighth folder; on a warm cache a stray read of an inode's block now and
// then would wake them for nothing, each time.
constexpr long WokenByBlocks = 16;

// A folder whose listing a helper handed over is told to the plan only this often.
constexpr int TellEvery = 64;

// Helpers and how far ahead they may list. A cold walk waits for the device, one read per
// folder, and a device serves more of them the more it is asked for at once: a queue deeper
// than the device takes holds reads back long enough for the system to join neighbouring
// ones, so that a walk needs a fifth fewer. That takes more reads waiting than a disk's
// queue holds (a virtual disk may take 128, a SATA one takes 32): on fifteen processors 256
// helpers, with 4,096 folders ahead to keep them busy, list a large tree in three quarters
// of the time 32 took, and 64 or 128 no faster than 32; with fewer folders ahead they sit at
// the limit, with more they only hold more memory. How many a process runs follows its
// processors (HelpersThatFit). A helper's memory is the few pages of its stack and read
// buffer that it touches, and the freed blocks that glibc keeps for its thread (see
// RoomForNames in the lister). Memory follows these and the widest folder: it climbs over
// the first hundred thousand folders or so of a walk and holds level after that (a walk of
// 640,000 folders peaks where one of 300,000 does).
constexpr int HelperCount = 256;
constexpr int HelpersPerProcessor = 32;
constexpr int FewestHelpers = 32;
constexpr std::size_t Ahead = 4096;
// Of a wide folder, as many subfolders as the helpers may be ahead are planned at a time: the
// folder is listed again for each such part, which costs a little of a wide folder's time
// and keeps the plan from holding thousands of its paths.
constexpr std::size_t Part = Ahead;
// A helper's listing asks whether the search has listed the folder itself only after this
// many looks at whether to give up (one before each read, one at the end): a folder read in
// one or two goes is done before it could matter.
constexpr int LooksBeforeAsking = 4;
// Allocator arenas for the whole program, the search's own among them.
constexpr int AllocatorArenas = 4;
// Listings of folders the search passed without taking them are dropped once there are this
// many more than the plan may be ahead.
constexpr std::size_t PassedKept = 256;

// The helpers give way to the search's thread: most of their time they wait for the device,
// but on a busy machine each of their turns on a processor is one the search may wait for.
// A little less weight (nice 3), and no preempting of running threads when a read completes
// (SCHED_BATCH); neither needs any privilege, and a refusal changes nothing else.
bool YieldToTheSearch() {
    struct sched_param Param {};
    ::sched_setscheduler(0, SCHED_BATCH, &Param);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 3);
    return true;
}

// Opens Folder for a helper. The search's reader reaches each folder from its parent and
// never through a link, so a listing it may take in place of its own must be of a folder that
// no link on the whole path leads to: one that someone swapped for a link since its parent was
// listed is not the folder the search would list. Where a link is on the path (a drive's
// folder reached through one) or the system has no such open, the folder is still opened as
// before, to warm the caches, and Handable says that its listing must not be handed over.
int OpenForListing(const std::string& Folder, bool& Handable) {
    struct open_how How {};
    How.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    How.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long Fd = ::syscall(SYS_openat2, AT_FDCWD, Folder.c_str(), &How, sizeof How);
    Handable = Fd >= 0;
    if (Fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EINVAL)) return static_cast<int>(Fd);
    return ::openat(AT_FDCWD, Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Whether a helper has listed a folder with as many subfolders as the plan takes of one at a
// time since the allocator last gave memory back (for the whole program: the allocator's
// arenas are).
std::atomic<bool> WideSinceGivenBack{false};

// Lists each folder as the search's reader would, whole, so that the reader can take the
// listing; its subfolders are the plan's next folders, of which it gives the first Most that
// the search reaches (from the last name: the listing is in name order). A folder listed for
// its subfolders after After is one the search has reached already: only those subfolders are
// read, at most Most of them at any time, and no listing is made. Reads no error number: a
// folder that fails is the reader's to meet and report.
FolderReadAhead::Outcome ListForSearch(const DriveTable& Drives, const std::string& Folder, const std::string& After,
                                       std::size_t Most, std::vector<std::string>& SubFolders,
                                       std::shared_ptr<Listing>& Made, const std::function<bool()>& Cancelled) {
    // A helper reads a folder a page at a time, the entries of about a hundred names, which
    // most folders fit in. A page once written stays in the process, and every helper kept as
    // many as the widest folder it had met filled: with 64 KiB each, 256 helpers held 1 MiB
    // more of them at the end of a walk of 320,000 folders than of 32,000.
    constexpr std::size_t BufferSize = 4 * 1024;
    thread_local std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    thread_local long BlocksAtAsk = BlocksRead();
    thread_local int SinceAsk = AskDeviceEvery - 1;
    thread_local bool ReadDevice = true;
    thread_local const bool Yielding = YieldToTheSearch();
    static_cast<void>(Yielding);
    bool Handable = false;
    const int Fd = OpenForListing(Folder, Handable);
    if (Fd < 0) return FolderReadAhead::Outcome::Failed;
    bool Read;
    // The next part of a wide folder: most of what the helpers made of its last part has been
    // freed by now, each piece into the allocator arena of the helper that made it, which
    // would keep it. Given back, the peak stays what is held at once, not each arena's most.
    // A folder the search is inside, listed again when the helpers wake, asks for nothing
    // unless a wide folder came before. (A sanitizer's build has an allocator of its own, and
    // glibc's arenas are not in use there.)
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!After.empty() && WideSinceGivenBack.exchange(false, std::memory_order_relaxed)) ::malloc_trim(0);
#endif
    if (After.empty()) {
        Made = std::make_shared<Listing>();
        Read = ListFolder(Fd, Folder, Drives, Buffer.get(), BufferSize, *Made, Cancelled);
    } else {
        Read = ListLastFolders(Fd, Folder, Drives, Buffer.get(), BufferSize, Most,
                               [&After](const std::string& Path) { return SearchReaches(After, Path); }, SubFolders,
                               Cancelled);
    }
    ::close(Fd);
    if (!Read) {
        Made.reset();
        return FolderReadAhead::Outcome::Failed;
    }
    if (Made) {
        const std::vector<std::string>& Names = Made->Folders;
        const std::size_t First = Names.size() > Most ? Names.size() - Most : 0;
        SubFolders.reserve(Names.size() - First);
        for (std::size_t I = First; I < Names.size(); ++I) SubFolders.push_back(JoinHost(Folder, Names[I]));
    }
    if (SubFolders.size() >= Most) WideSinceGivenBack.store(true, std::memory_order_relaxed);
    if (!Handable) Made.reset();
    if (++SinceAsk >= AskDeviceEvery) {
        SinceAsk = 0;
        const long Now = BlocksRead();
        ReadDevice = Now != BlocksAtAsk;
        BlocksAtAsk = Now;
    }
    return ReadDevice ? FolderReadAhead::Outcome::FromDevice : FolderReadAhead::Outcome::FromCache;
}

// Helpers for this process: HelpersPerProcessor for each processor it may run on beyond
// three, at least FewestHelpers and at most HelperCount; and no more than their stacks fit in
// a quarter of the address space where that is limited, so that the memory they and the
// search need is still there. Where the processors are few, the walk waits for them rather
// than for the device, and more helpers only take turns on them: a cold walk of a large tree
// was fastest with 32 helpers on two and on four processors (256 made it a fifth to a third
// slower), with 128 on eight, and with 256 on fifteen.
int HelpersThatFit() {
    cpu_set_t Processors;
    CPU_ZERO(&Processors);
    const int Usable = ::sched_getaffinity(0, sizeof Processors, &Processors) == 0 ? CPU_COUNT(&Processors) : 1;
    const int Helpers = std::clamp((Usable - 3) * HelpersPerProcessor, FewestHelpers, HelperCount);
    struct rlimit Space {};
    if (::getrlimit(RLIMIT_AS, &Space) != 0 || Space.rlim_cur == RLIM_INFINITY) return Helpers;
    std::size_t Stack = 8 * 1024 * 1024;
    pthread_attr_t Defaults;
    if (::pthread_getattr_default_np(&Defaults) == 0) {
        ::pthread_attr_getstacksize(&Defaults, &Stack);
        ::pthread_attr_destroy(&Defaults);
    }
    const rlim_t Fit = Space.rlim_cur / 4 / std::max<std::size_t>(Stack, 1);
    return static_cast<int>(std::clamp<rlim_t>(Fit, 1, static_cast<rlim_t>(Helpers)));
}

std::string ParentOf(const std::string& Folder) {
    const std::size_t Slash = Folder.rfind('/');
    if (Slash == std::string::npos || Folder == "/") return Folder;
    return Slash == 0 ? std::string("/") : Folder.substr(0, Slash);
}

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B) { return kestrune::SearchReaches(A, B, '/'); }

SearchReadAhead::SearchReadAhead(const DriveTable& Drives)
    : DropAbove(Ahead + PassedKept),
      Pool(FolderReadAhead::Machine{
          [this, &Drives](const std::string& Folder, const std::string& After, std::size_t Most,
                          std::vector<std::string>& SubFolders, const std::function<bool()>& Cancelled) {
              std::shared_ptr<Listing> Made;
              // A wide folder takes many reads, and the search may meanwhile have come to it
              // and listed it itself: the helper then gives up, its listing of no use.
              int Looks = 0;
              const auto Asks = [&] { return Cancelled() || (++Looks > LooksBeforeAsking && ListedBySearch(Folder)); };
              const std::function<bool()> GivesUp = [&Asks] { return Asks(); };  // small: not allocated
              FolderReadAhead::Outcome Result =
                  ListForSearch(Drives, Folder, After, Most, SubFolders, Made, After.empty() ? GivesUp : Cancelled);
              if (Made) Hand(Folder, std::move(Made), Cancelled);
              if (Result == FolderReadAhead::Outcome::FromCache && Eager) Result = FolderReadAhead::Outcome::FromDevice;
              return Result;
          },
          /*Separator=*/'/',
          ParentOf,
          [this] {
              const long Now = BlocksRead();
              const bool Waited = Now - SearchBlocks >= WokenByBlocks || Eager;
              SearchBlocks = Now;
              return Waited;
          },
          [this](const std::string& Folder) { Remove(Folder); }},
             HelpersThatFit(), Ahead, Part) {
    // Each helper would have an allocator arena of its own, and an arena keeps the most it
    // ever held: every helper that lists a part of a wide folder would keep a part's room
    // for good. The helpers share a few arenas, whose room the next part reuses; they rarely
    // allocate at the same moment, so sharing costs them no time. (The threads are not yet
    // running; a sanitizer's allocator has no arenas.)
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::mallopt(M_ARENA_MAX, AllocatorArenas);
#endif
}

void SearchReadAhead::Hand(const std::string& Folder, std::shared_ptr<const Listing> Made,
                           const std::function<bool()>& Cancelled) {
    // The entry is made, and freed when it is not kept, outside the lock; the map that makes
    // it stays, with its room, for the helper's next one.
    thread_local std::unordered_map<std::string, std::shared_ptr<const Listing>> One;
    auto Entry = One.extract(One.emplace(Folder, std::move(Made)).first);
    Shard& Into = ShardOf(Folder);
    std::unique_lock<std::mutex> Held(Into.Lock, std::defer_lock);
    LockBriefly(Held);
    // Under the lock: a Stop that ended the plan has either dropped this shard's listings
    // already, or is seen here.
    if (Cancelled()) return;
    if (Into.ListedBySearch == Folder) {
        Into.ListedBySearch.clear();
        return;
    }
    auto Kept = Into.Listings.insert(std::move(Entry));
    if (Kept.inserted) {
        HandedCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        std::swap(Kept.position->second, Kept.node.mapped());
    }
}

void SearchReadAhead::DropHanded() {
    for (Shard& One : Shards) {
        std::unordered_map<std::string, std::shared_ptr<const Listing>> Gone;
        {
            std::lock_guard<std::mutex> Held(One.Lock);
            Gone.swap(One.Listings);
            One.ListedBySearch.clear();
            HandedCount.fetch_sub(Gone.size(), std::memory_order_relaxed);
        }
    }
}

SearchReadAhead::Shard& SearchReadAhead::ShardOf(const std::string& Folder) {
    return Shards[std::hash<std::string>{}(Folder) % ShardCount];
}

std::shared_ptr<const Listing> SearchReadAhead::Remove(const std::string& Folder, bool ListsItself) {
    Shard& From = ShardOf(Folder);
    // A helper holds the lock for one insertion.
    std::unique_lock<std::mutex> Held(From.Lock, std::defer_lock);
    LockBriefly(Held);
    auto Found = From.Listings.find(Folder);
    if (Found == From.Listings.end()) {
        if (ListsItself) From.ListedBySearch.assign(Folder);
        return nullptr;
    }
    std::shared_ptr<const Listing> Made = std::move(Found->second);
    From.Listings.erase(Found);
    HandedCount.fetch_sub(1, std::memory_order_relaxed);
    return Made;
}

bool SearchReadAhead::ListedBySearch(const std::string& Folder) {
    Shard& Of = ShardOf(Folder);
    std::lock_guard<std::mutex> Held(Of.Lock);
    return Of.ListedBySearch == Folder;
}

void SearchReadAhead::DropPassed(const std::string& Folder) {
    std::vector<std::shared_ptr<const Listing>> Gone;
    for (Shard& One : Shards) {
        std::lock_guard<std::mutex> Held(One.Lock);
        for (auto At = One.Listings.begin(); At != One.Listings.end();) {
            if (SearchReaches(Folder, At->first)) {
                ++At;
                continue;
            }
            Gone.push_back(std::move(At->second));
            At = One.Listings.erase(At);
            HandedCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

std::shared_ptr<const Listing> SearchReadAhead::Take(const std::string& Folder) {
    // A search that comes back to a folder it passed walks anew: what was listed for the walk
    // before, and never taken, is of another time.
    // Nothing handed over, as on a warm disk, asks nothing of the order of paths.
    const bool Handed = HandedCount.load(std::memory_order_relaxed) != 0;
    if (Handed && !Reached.empty() && Folder != Reached && !SearchReaches(Reached, Folder)) DropHanded();
    Reached.assign(Folder);
    if (!Handed) return nullptr;
    std::shared_ptr<const Listing> Made = Remove(Folder, /*ListsItself=*/true);
    if (HandedCount.load(std::memory_order_relaxed) > DropAbove) {
        DropPassed(Folder);
        DropAbove = std::max(Ahead, HandedCount.load(std::memory_order_relaxed)) + PassedKept;
    }
    LastHanded = Made;
    return Made;
}

void SearchReadAhead::Stop() {
    Pool.Stop();
    DropHanded();
}

void SearchReadAhead::NewWalk() {
    Pool.NewWalk();
    DropHanded();
}

void SearchReadAhead::Shutdown() {
    Pool.Shutdown();
    DropHanded();
}

void SearchReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& Names) {
    const bool FromHelper = LastHanded && &LastHanded->Folders == &Names;
    LastHanded.reset();
    if (FromHelper) {
        // The helper that listed it planned its subfolders already: the plan only needs to
        // learn, now and then, how far the search has come, and not while a helper holds it.
        if (++SinceTold < TellEvery) return;
        if (!Pool.Wanted(Folder) || Pool.TryTell(Folder)) SinceTold = 0;
        return;
    }
    SinceTold = 0;
    if (!Pool.Wanted(Folder)) return;
    // The search visits the names from the last: the plan needs no more than the first part
    // of a wide folder, and one name beyond it.
    const std::size_t First = Names.size() > Part + 1 ? Names.size() - (Part + 1) : 0;
    const std::string Prefix = JoinHost(Folder, "");
    std::vector<std::string> Paths(Names.size() - First);
    for (std::size_t I = 0; I < Paths.size(); ++I) Paths[I].assign(Prefix).append(Names[First + I]);
    Pool.Walked(Folder, std::move(Paths));
}

}  // namespace kestrune::posix
