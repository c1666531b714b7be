// A read-ahead for a machine's folder lister: portable, only the standard library here.
#include "platform/folder_read_ahead.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/name_order.h"

namespace kestrune {

namespace {

// The name of Path that begins at At; At moves past it and its separator.
std::string_view NameAt(std::string_view Path, std::size_t& At, char Separator) {
    const std::size_t Start = At;
    const std::size_t Stop = std::min(Path.find(Separator, At), Path.size());
    At = Stop + 1;
    return Path.substr(Start, Stop - Start);
}

// The search's thread asks whether it waited for the device once every so many folders: a
// few folders late is soon enough, and the question is a system call.
constexpr int SampleEvery = 8;
// The helpers sleep once this many listings in a row were served from the cache: the search
// then finds every folder there by itself as fast.
constexpr int DormantAfter = 128;

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B, char Separator) {
    std::size_t AtA = 0, AtB = 0;
    while (true) {
        const bool EndA = AtA >= A.size(), EndB = AtB >= B.size();
        // A folder is listed before anything inside it.
        if (EndA || EndB) return EndA && !EndB;
        const std::string_view NameA = NameAt(A, AtA, Separator), NameB = NameAt(B, AtB, Separator);
        // Most comparisons share a long run of folders; only the first names that differ
        // need the listing's order, which is costly.
        if (NameA == NameB) continue;
        // Of two siblings, the one listed later is visited first.
        if (ListedBefore(NameB, NameA)) return true;
        if (ListedBefore(NameA, NameB)) return false;
    }
}

FolderReadAhead::FolderReadAhead(Machine Parts, int Helpers, std::size_t Limit)
    : M(std::move(Parts)), HelperCount(Helpers), Ahead(Limit), Plan(Key{&M.Before}) {}

FolderReadAhead::~FolderReadAhead() { Shutdown(std::chrono::hours(24)); }

void FolderReadAhead::ClearLocked() {
    Plan.clear();
    Ancestors.clear();
    Taken = 0;
    Planned = 0;
    HaveLast = false;
    Last.clear();
    Generation.fetch_add(1);
}

void FolderReadAhead::WakeLocked() {
    if (Waiting == 0) return;
    if (Planned == 0 && Ancestors.empty()) return;
    // Helpers held back by the limit are woken only once the search has caught up by half of
    // it, so that the search does not pay for a wake-up at every folder.
    if (!Starved && Ancestors.empty() && Taken > Ahead / 2) return;
    Starved = false;
    Work.notify_all();
}

bool FolderReadAhead::Wanted(const std::string& Folder) {
    if (Quit.load(std::memory_order_relaxed)) return false;
    if (Root.empty()) Root = Folder;
    if (Active.load(std::memory_order_relaxed)) return true;
    try {
        if (WasActive) {
            // What the search waited for while the helpers were awake is no news now.
            WasActive = false;
            SinceSample = 0;
            M.SearchWaited();
            return false;
        }
        if (++SinceSample < SampleEvery) return false;
        SinceSample = 0;
        return M.SearchWaited();
    } catch (const std::exception&) {
        return false;
    }
}

void FolderReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& SubFolders) {
    // Nothing here may fail the search: a read-ahead that cannot go on just stops helping.
    try {
        std::vector<std::string> Chain;
        if (!Active.load(std::memory_order_relaxed)) {
            // Woken in the middle of a walk: the later subfolders of every folder the search
            // is inside are still to come.
            for (std::string At = Folder; At != Root;) {
                std::string Up = M.Parent(At);
                if (Up == At) {
                    Chain.clear();
                    break;
                }
                Chain.push_back(Up);
                At = std::move(Up);
            }
        }
        std::lock_guard<std::mutex> Held(Lock);
        if (Quit) return;
        WasActive = true;
        if (Threads.empty()) {
            // Room first: a thread that has started must always find its place.
            Threads.reserve(static_cast<std::size_t>(HelperCount));
            for (int I = 0; I < HelperCount; ++I) {
                try {
                    Threads.emplace_back(&FolderReadAhead::Help, this);
                    ++Live;
                } catch (const std::system_error&) {
                    break;
                }
            }
        }
        if (!Active) {
            ClearLocked();
            Ancestors = std::move(Chain);
            CachedInRow = 0;
            Active = true;
        } else if (HaveLast && !M.Before(Last, Folder)) {
            ClearLocked();
            Root = Folder;
        }
        Last = Folder;
        HaveLast = true;
        // Everything up to this folder in the search's order is behind the search now.
        for (auto At = Plan.begin(), End = Plan.upper_bound(Folder); At != End;) {
            if (At->second == State::Planned) {
                --Planned;
            } else {
                --Taken;
            }
            At = Plan.erase(At);
        }
        for (const std::string& SubFolder : SubFolders) {
            if (Plan.try_emplace(SubFolder, State::Planned).second) ++Planned;
        }
        WakeLocked();
    } catch (const std::exception&) {
        Stop();
    }
}

void FolderReadAhead::Stop() {
    std::lock_guard<std::mutex> Held(Lock);
    Active = false;
    if (!HaveLast && Plan.empty() && Ancestors.empty()) return;
    ClearLocked();
}

void FolderReadAhead::NewWalk() {
    Stop();
    Root.clear();
}

void FolderReadAhead::Shutdown(std::chrono::milliseconds Patience) {
    std::unique_lock<std::mutex> Held(Lock);
    Quit = true;
    Active = false;
    ClearLocked();
    Work.notify_all();
    const bool AllEnded = Ended.wait_for(Held, Patience, [this] { return Live == 0; });
    std::vector<std::thread> Helpers = std::move(Threads);
    Threads.clear();
    Held.unlock();
    for (std::thread& Helper : Helpers) {
        if (AllEnded) {
            Helper.join();
        } else {
            // One is stuck in the system: the program ends without waiting for it.
            Helper.detach();
        }
    }
}

int FolderReadAhead::LiveHelpers() {
    std::lock_guard<std::mutex> Held(Lock);
    return Live;
}

long FolderReadAhead::Listed() {
    std::lock_guard<std::mutex> Held(Lock);
    return ListedCount;
}

void FolderReadAhead::Help() {
    std::vector<std::string> SubFolders;
    std::unique_lock<std::mutex> Held(Lock);
    while (!Quit) {
        const bool Expand = Active && !Ancestors.empty();
        if (!Active || (!Expand && (Planned == 0 || Taken >= Ahead))) {
            if (Active && Planned == 0) Starved = true;
            ++Waiting;
            Work.wait(Held);
            --Waiting;
            continue;
        }
        std::string Folder;
        if (Expand) {
            Folder = std::move(Ancestors.front());
            Ancestors.erase(Ancestors.begin());
        } else {
            // The folder the search reaches first among those not yet taken.
            auto Next = Plan.begin();
            while (Next->second != State::Planned) ++Next;
            Next->second = State::Listing;
            --Planned;
            ++Taken;
            Folder = Next->first;
        }
        const unsigned Mine = Generation.load();
        Held.unlock();

        SubFolders.clear();
        Outcome Result = Outcome::Failed;
        try {
            Result = M.List(Folder, SubFolders, [this, Mine] {
                return Quit.load(std::memory_order_relaxed) ||
                       Generation.load(std::memory_order_relaxed) != Mine;
            });
        } catch (const std::exception&) {
            // The search meets the folder itself and reports what it finds.
        }

        Held.lock();
        ++ListedCount;
        if (Generation.load() != Mine) continue;
        if (Result == Outcome::FromDevice) {
            CachedInRow = 0;
        } else if (Result == Outcome::FromCache && ++CachedInRow >= DormantAfter) {
            Active = false;
            ClearLocked();
            continue;
        }
        if (!Expand) {
            auto At = Plan.find(Folder);
            // Gone when the search has passed it meanwhile.
            if (At == Plan.end()) continue;
            At->second = State::Done;
        }
        if (Result == Outcome::Failed) continue;
        bool Added = false;
        try {
            for (std::string& SubFolder : SubFolders) {
                // Of a folder the search is inside, only what it has not reached yet.
                if (Expand && (!HaveLast || !M.Before(Last, SubFolder))) continue;
                if (Plan.try_emplace(std::move(SubFolder), State::Planned).second) {
                    ++Planned;
                    Added = true;
                }
            }
        } catch (const std::exception&) {
            // Out of memory: what is planned so far is still right, only less.
        }
        if (Added && Waiting > 0) Work.notify_all();
    }
    --Live;
    Ended.notify_all();
}

}  // namespace kestrune
