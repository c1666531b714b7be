// A read-ahead for a machine's folder lister: portable, only the standard library here.
#include "platform/shared/folder_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "platform/shared/brief_lock.h"
#include "platform/shared/name_order.h"

namespace kestrune {

namespace {

// The search's thread asks whether it waited for the device once every so many folders: a
// few folders late is soon enough, and the question is a system call.
constexpr int SampleEvery = 8;
// The helpers sleep once this many listings in a row were served from the cache: the search
// then finds every folder there by itself as fast.
constexpr int DormantAfter = 128;
// A helper keeps the room of a listing's subfolders from one folder to the next for at most
// this many: most folders hold a few, and room kept for every wide folder a helper ever met
// would add up, over a long walk, to a wide folder's worth on every helper.
constexpr std::size_t KeptRoom = 64;

bool HoldsTooMuchRoom(const std::vector<std::string>& List) { return List.capacity() > KeptRoom; }

// Empties List, and gives back its room when that is more than a helper keeps.
void EmptyList(std::vector<std::string>& List) {
    if (HoldsTooMuchRoom(List)) {
        std::vector<std::string>().swap(List);
    } else {
        List.clear();
    }
}

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B, char Separator) {
    // The two paths share every name up to the last separator before the first byte in which
    // they differ; most share a long run of folders, and only the first names that differ
    // need the listing's order, which is costly.
    const std::size_t Shorter = std::min(A.size(), B.size());
    std::size_t Common = 0;
    for (std::uint64_t FromA, FromB; Common + sizeof FromA <= Shorter; Common += sizeof FromA) {
        std::memcpy(&FromA, A.data() + Common, sizeof FromA);
        std::memcpy(&FromB, B.data() + Common, sizeof FromB);
        if (FromA != FromB) break;
    }
    while (Common < Shorter && A[Common] == B[Common]) ++Common;
    // A folder is listed before anything inside it.
    const auto Holds = [Separator, Common](std::string_view Outer, std::string_view Inner) {
        return Common == Outer.size() && Inner.size() > Common &&
               (Outer.empty() || Outer.back() == Separator || Inner[Common] == Separator);
    };
    if (Holds(A, B)) return true;
    if (Holds(B, A) || (Common == A.size() && Common == B.size())) return false;
    const std::size_t Start = A.substr(0, Common).rfind(Separator) + 1;  // 0 when none
    // The names' shared bytes order nothing: their comparison starts after the last ASCII
    // byte of that run, where a character begins in both (no character spans an ASCII byte).
    std::size_t From = Common;
    while (From > Start && static_cast<unsigned char>(A[From - 1]) >= 0x80) --From;
    const std::string_view NameA = A.substr(From, A.find(Separator, From) - From);
    const std::string_view NameB = B.substr(From, B.find(Separator, From) - From);
    // Of two siblings, the one listed later is visited first.
    return ListedBefore(NameB, NameA);
}

FolderReadAhead::FolderReadAhead(Machine Parts, int Helpers, std::size_t Limit, std::size_t PartSize)
    : M(std::move(Parts)), HelperCount(Helpers), Ahead(Limit), Part(PartSize),
      Planned(Key{M.Separator}), Taken(Key{M.Separator}) {}

FolderReadAhead::~FolderReadAhead() { Shutdown(std::chrono::hours(24)); }

void FolderReadAhead::ClearLocked() {
    Known.Clear();
    Planned.clear();
    Taken.clear();
    LastTaken = Taken.end();
    Ancestors.clear();
    Rests.clear();
    HaveLast = false;
    Last.clear();
    Generation.fetch_add(1);
}

bool FolderReadAhead::PlanLocked(std::string& Folder, Folders::iterator& Near) {
    if (Known.Contains(Folder)) return false;
    Near = Planned.insert(Near, std::move(Folder));
    Known.Insert(*Near);
    ++MetCount.Planned;
    return true;
}

std::size_t FolderReadAhead::PlanPartLocked(const std::string& Folder, std::vector<std::string*>& Some, bool Cut) {
    const auto Reaches = [this](const std::string* A, const std::string* B) { return SearchReaches(*A, *B, M.Separator); };
    // The first of the rest, when there is a rest: the first beyond the part, or the last
    // given where more may have been left out.
    std::string* Rest = nullptr;
    if (Some.size() > Part) {
        std::nth_element(Some.begin(), Some.begin() + static_cast<std::ptrdiff_t>(Part), Some.end(), Reaches);
        Some.resize(Part + 1);
        Rest = Some.back();
    } else if (Cut && !Some.empty()) {
        Rest = *std::max_element(Some.begin(), Some.end(), Reaches);
    } else if (Cut) {
        // Everything given is behind the search now: the rest from where it is.
        Ancestors.push_back(Folder);
        return 0;
    }
    RestOf Next;
    std::string Middle;
    if (Rest != nullptr) {
        // The middle one stands for the rest: the helper that takes it lists the folder again
        // while the others list the second half, so that the next part is planned before they
        // come to its end. The plan so holds at most one part and a half of the folder.
        const auto At = Some.begin() + static_cast<std::ptrdiff_t>(Some.size() / 2);
        std::nth_element(Some.begin(), At, Some.end(), Reaches);
        Middle = **At;
        Next = RestOf{Folder, *Rest};
    }
    // Siblings mostly come in the listing's order, each reached just before the one listed
    // before it: planned next to that one, each costs the order of paths a look or two.
    std::size_t Added = 0;
    auto Near = Planned.end();
    for (std::string* SubFolder : Some) {
        if (PlanLocked(*SubFolder, Near)) ++Added;
    }
    if (Rest != nullptr && Known.Contains(Middle) && Known.Contains(Next.After)) {
        Rests.emplace(std::move(Middle), std::move(Next));
    }
    return Added;
}

void FolderReadAhead::PassLocked(Folders& Some, const std::string& Folder, std::vector<Folders::node_type>& Gone) {
    const auto End = Some.upper_bound(Folder);
    for (auto At = Some.begin(); At != End;) {
        if (!Rests.empty()) {
            // The search is past the part planned of a wide folder: the rest is planned from
            // where the search is now.
            auto Rest = Rests.find(*At);
            if (Rest != Rests.end()) {
                Ancestors.push_back(std::move(Rest->second.Folder));
                Rests.erase(Rest);
            }
        }
        Known.Erase(*At);
        Gone.push_back(Some.extract(At++));
    }
}

std::size_t FolderReadAhead::RoomLocked() const {
    if (Planned.empty()) return 0;
    if (Taken.size() < Ahead) return Ahead - Taken.size();
    // The search has entered a wide folder while the helpers were at their limit beyond it:
    // the part of it planned comes first, and each of its folders is taken in place of the
    // farthest one taken (GiveUpFarthestLocked), or the search would list every subfolder of
    // the wide folder itself.
    if (!Rests.empty() && SearchReaches(*Planned.begin(), *Taken.rbegin(), M.Separator)) return Planned.size();
    return 0;
}

void FolderReadAhead::GiveUpFarthestLocked() {
    // Listed already: the search lists it again when it comes, from the system's caches.
    const auto Farthest = std::prev(Taken.end());
    Known.Erase(*Farthest);
    if (M.Forget) M.Forget(*Farthest);
    if (LastTaken == Farthest) LastTaken = Taken.end();
    Taken.erase(Farthest);
}

std::size_t FolderReadAhead::WakesLocked(std::size_t Added) {
    if (Waiting == 0) return 0;
    if (Planned.empty() && Ancestors.empty()) return 0;
    if (Starved || !Ancestors.empty() || Taken.size() <= Ahead / 2) {
        // One for each folder there is to take, never more: where the search lists cached
        // folders itself between a few that are not, a wake-up of every helper at each of
        // its folders would keep hundreds of them waking for nothing, on the processors the
        // search needs and on the plan's lock.
        Starved = false;
        return std::min(Planned.size() + Ancestors.size(), static_cast<std::size_t>(Waiting));
    }
    // Helpers held back by the limit are woken only once the search has caught up by half of
    // it, so that the search does not pay for a wake-up at every folder; or, one for each,
    // for new folders that the search reaches before the farthest taken.
    if (Taken.size() < Ahead || RoomLocked() == 0) return 0;
    return std::min(Added, static_cast<std::size_t>(Waiting));
}

void FolderReadAhead::WakeHelpers(std::size_t& Count) {
    for (; Count > 0; --Count) Work.notify_one();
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

namespace {

// The folders that Folder is inside, nearest first, up to Root; empty when Root is not one.
std::vector<std::string> ChainUpTo(const std::string& Folder, const std::string& Root,
                                   const std::function<std::string(const std::string&)>& Parent) {
    std::vector<std::string> Chain;
    for (std::string At = Folder; At != Root;) {
        std::string Up = Parent(At);
        if (Up == At) return {};
        Chain.push_back(Up);
        At = std::move(Up);
    }
    return Chain;
}

}  // namespace

void FolderReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& SubFolders) {
    try {
        const std::size_t First = SubFolders.size() > Part + 1 ? SubFolders.size() - (Part + 1) : 0;
        Walked(Folder, std::vector<std::string>(SubFolders.begin() + static_cast<std::ptrdiff_t>(First), SubFolders.end()));
    } catch (const std::exception&) {
        Stop();
    }
}

void FolderReadAhead::Walked(const std::string& Folder, std::vector<std::string>&& SubFolders) {
    // Nothing here may fail the search: a read-ahead that cannot go on just stops helping.
    try {
        // Woken in the middle of a walk: the later subfolders of every folder the search is
        // inside are still to come.
        std::vector<std::string> Chain;
        if (!Active.load(std::memory_order_relaxed)) Chain = ChainUpTo(Folder, Root, M.Parent);
        std::unique_lock<std::mutex> Held(Lock);
        TellAndLetGo(Held, Folder, SubFolders, Chain);
    } catch (const std::exception&) {
        Stop();
    }
}

bool FolderReadAhead::TryTell(const std::string& Folder) {
    try {
        std::unique_lock<std::mutex> Held(Lock, std::try_to_lock);
        if (!Held.owns_lock()) return false;
        std::vector<std::string> Chain;
        if (!Active) Chain = ChainUpTo(Folder, Root, M.Parent);
        std::vector<std::string> None;
        TellAndLetGo(Held, Folder, None, Chain);
    } catch (const std::exception&) {
        Stop();
    }
    return true;
}

void FolderReadAhead::TellAndLetGo(std::unique_lock<std::mutex>& Held, const std::string& Folder,
                                   std::vector<std::string>& SubFolders, std::vector<std::string>& Chain) {
    std::vector<Folders::node_type> Gone;
    std::size_t Wakes = WalkedLocked(Folder, SubFolders, Chain, Gone);
    Held.unlock();
    WakeHelpers(Wakes);
}

std::size_t FolderReadAhead::WalkedLocked(const std::string& Folder, std::vector<std::string>& SubFolders,
                                          std::vector<std::string>& Chain, std::vector<Folders::node_type>& Gone) {
    if (Quit) return 0;
    WasActive = true;
    if (Threads.empty()) {
        // Room first: a thread that has started must always find its place.
        Threads.reserve(static_cast<std::size_t>(HelperCount));
        for (int I = 0; I < HelperCount; ++I) {
            try {
                Threads.emplace_back(&FolderReadAhead::Help, this);
                ++Live;
            } catch (const std::exception&) {
                // No more threads or no memory for one: the helpers there are do the work.
                break;
            }
        }
    }
    if (!Active) {
        ClearLocked();
        Ancestors = std::move(Chain);
        CachedInRow = 0;
        Active = true;
    } else if (HaveLast && !SearchReaches(Last, Folder, M.Separator)) {
        ClearLocked();
        Root = Folder;
    } else if (HaveLast) {
        ++MetCount.Told;
        if (Known.Contains(Folder)) ++MetCount.Listed;
    }
    Last = Folder;
    HaveLast = true;
    // Everything up to this folder in the search's order is behind the search now.
    PassLocked(Planned, Folder, Gone);
    PassLocked(Taken, Folder, Gone);
    LastTaken = Taken.end();
    Choice.clear();
    for (std::string& SubFolder : SubFolders) Choice.push_back(&SubFolder);
    return WakesLocked(PlanPartLocked(Folder, Choice, SubFolders.size() > Part));
}

void FolderReadAhead::Stop() {
    std::lock_guard<std::mutex> Held(Lock);
    Active = false;
    if (!HaveLast && Planned.empty() && Taken.empty() && Ancestors.empty()) return;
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

FolderReadAhead::Meetings FolderReadAhead::Met() {
    std::lock_guard<std::mutex> Held(Lock);
    return MetCount;
}

void FolderReadAhead::Help() {
    try {
        Turns();
    } catch (const std::exception&) {
        // Out of memory while it took a folder: this helper ends, and the others go on. What
        // it had not yet taken is still planned.
    }
    std::lock_guard<std::mutex> Held(Lock);
    --Live;
    Ended.notify_all();
}

void FolderReadAhead::Turns() {
    // A helper takes one folder a turn. Folders that the search reaches one after the other
    // mostly lie side by side on the disk: taken by different helpers, their reads reach the
    // device together, where a deep queue joins them into fewer; one helper that took several
    // would read them one at a time.
    // The folder's path and its list of subfolders keep their room from turn to turn, so that
    // taking a folder allocates nothing while the lock is held.
    std::string Folder;
    std::vector<std::string> SubFolders;
    std::size_t Wakes = 0;  // helpers to wake for the folders of the last turn
    std::unique_lock<std::mutex> Held(Lock);
    while (!Quit) {
        const bool Expand = Active && !Ancestors.empty();
        if (!Active || (!Expand && RoomLocked() == 0)) {
            if (HoldsTooMuchRoom(SubFolders)) {
                // A wide folder's room is not kept while this helper waits.
                Held.unlock();
                EmptyList(SubFolders);
                Held.lock();
                continue;
            }
            if (Wakes != 0) {
                Held.unlock();
                WakeHelpers(Wakes);
                LockBriefly(Held);
                continue;
            }
            if (Active && Planned.empty()) Starved = true;
            ++Waiting;
            Work.wait(Held);
            --Waiting;
            continue;
        }
        std::string From;   // for the rest of a wide folder: the subfolder that stood for it
        std::string After;  // the listing need give no subfolder the search reaches before this
        // What may fail for want of memory comes before anything is taken out of the plan.
        if (Expand) {
            if (HaveLast) After = Last;
            Folder = std::move(Ancestors.front());
            Ancestors.erase(Ancestors.begin());
        } else {
            // The folder the search reaches first among those not yet taken.
            auto Rest = Rests.empty() ? Rests.end() : Rests.find(*Planned.begin());
            if (Rest == Rests.end()) Folder.assign(*Planned.begin());
            auto Next = Planned.extract(Planned.begin());
            if (Rest == Rests.end()) {
                if (Taken.size() >= Ahead) GiveUpFarthestLocked();
                // Folders taken one after the other mostly follow one another.
                LastTaken = Taken.insert(LastTaken == Taken.end() ? LastTaken : std::next(LastTaken), std::move(Next));
            } else {
                // It stands for the rest of a wide folder: that folder is listed again, its
                // next part planned, and this one planned again to be listed itself.
                Known.Erase(Next.value());
                From = std::move(Next.value());
                After = std::move(Rest->second.After);
                Folder = std::move(Rest->second.Folder);
                Rests.erase(Rest);
            }
        }
        const bool Behind = Expand || !From.empty();  // a folder the search has reached
        const unsigned Mine = Generation.load();
        Held.unlock();
        WakeHelpers(Wakes);

        EmptyList(SubFolders);
        Outcome Result = Outcome::Failed;
        if (Generation.load(std::memory_order_relaxed) == Mine) {
            try {
                Result = M.List(Folder, After, Part + 1, SubFolders, [this, Mine] {
                    return Quit.load(std::memory_order_relaxed) ||
                           Generation.load(std::memory_order_relaxed) != Mine;
                });
            } catch (const std::exception&) {
                // The search meets the folder itself and reports what it finds.
            }
        }

        LockBriefly(Held);
        ++ListedCount;
        const std::size_t Added =
            Generation.load() == Mine ? ListedLocked(Folder, Result, SubFolders, From, After, Behind) : 0;
        // One helper for each new folder it may take; waking them all would have most find
        // nothing, and one held back by the limit would only go back to sleep. They are woken
        // once the lock is let go, so that none wakes only to wait for it.
        Wakes = std::min({Added, RoomLocked(), static_cast<std::size_t>(Waiting)});
    }
}

std::size_t FolderReadAhead::ListedLocked(const std::string& Folder, Outcome Result, std::vector<std::string>& SubFolders,
                                          std::string& From, const std::string& After, bool Behind) {
    if (Result == Outcome::FromDevice) {
        CachedInRow = 0;
    } else if (Result == Outcome::FromCache && ++CachedInRow >= DormantAfter) {
        Active = false;
        ClearLocked();
        return 0;
    }
    // Gone when the search has passed it meanwhile.
    if ((!Behind && !Known.Contains(Folder)) || Result == Outcome::Failed) return 0;
    std::size_t Added = 0;
    try {
        // Of a folder the search is inside, only what it has not reached yet; of the rest of
        // a wide folder, the one that stood for it and what comes after the last one planned.
        const auto Unreached = [this](const std::string& SubFolder) {
            return HaveLast && SearchReaches(Last, SubFolder, M.Separator);
        };
        auto Near = Planned.end();
        if (!From.empty() && Unreached(From) && PlanLocked(From, Near)) ++Added;
        Choice.clear();
        for (std::string& SubFolder : SubFolders) {
            if (Behind && !Unreached(SubFolder)) continue;
            if (!After.empty() && !SearchReaches(After, SubFolder, M.Separator)) continue;
            Choice.push_back(&SubFolder);
        }
        Added += PlanPartLocked(Folder, Choice, SubFolders.size() > Part);
    } catch (const std::exception&) {
        // Out of memory: what is planned so far is still right, only less.
    }
    return Added;
}

}  // namespace kestrune
