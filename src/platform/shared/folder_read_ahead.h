// A read-ahead for a machine's folder lister: a few helper threads list the folders that the
// depth-first search will reach next, in the search's own order, so that the system's caches
// hold them when the search arrives. The pool itself only plans and lists; a machine may hand
// what its helpers listed to its lister (Linux does: the same listing the lister would make,
// a few folders earlier, dropped at every Stop), and a folder a helper cannot read is left
// for the search to meet and report.
//
// It wakes only while the search waits for the device: on a warm cache the helpers would just
// take processor time from the search, so there it sleeps and costs the search next to
// nothing.
//
// Portable; each machine gives it its listing function and the search's order of paths.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/shared/path_set.h"

namespace kestrune {

/// True when the depth-first search reaches folder path A before B, where Separator parts a
/// path's names: it visits a folder's names from the last the lister gives to the first, each
/// folder before everything inside it. A strict total order.
bool SearchReaches(std::string_view A, std::string_view B, char Separator);

class FolderReadAhead {
public:
    enum class Outcome { Failed, FromCache, FromDevice };

    struct Machine {
        /// Lists Folder's subfolders as the search's lister would, as full paths in any order,
        /// and tells whether the device had to be read. Of a wide folder the plan takes a part
        /// at a time: the listing may leave out every subfolder that the search reaches before
        /// After (when After is not empty), and all but the first Most of the others in the
        /// search's order. Runs on a helper thread, so it touches nothing the search's thread
        /// uses; it gives up early once Cancelled() is true.
        std::function<Outcome(const std::string& Folder, const std::string& After, std::size_t Most,
                              std::vector<std::string>& SubFolders, const std::function<bool()>& Cancelled)>
            List;
        /// What parts a path's names, for the search's order of paths (SearchReaches).
        char Separator;
        /// The folder that holds Folder; Folder itself for a root.
        std::function<std::string(const std::string& Folder)> Parent;
        /// Called on the search's thread now and then: whether that thread has waited for the
        /// device since the last call.
        std::function<bool()> SearchWaited;
        /// Optional, for a machine that keeps what its helpers listed: the plan gave up Folder,
        /// and its listing is not wanted. Called with the plan's lock held.
        std::function<void(const std::string& Folder)> Forget = nullptr;
    };

    /// Helpers: the threads that list. Ahead: how many folders they may have listed beyond
    /// the search's position. Part: how many of one folder's subfolders the plan holds at a
    /// time (see Walked). Memory follows these, the listings of those folders and the depth,
    /// never the size of the tree nor the width of a folder.
    explicit FolderReadAhead(Machine Parts, int Helpers = 4, std::size_t Ahead = 128, std::size_t Part = 4096);
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    /// Whether the search's next Walked for Folder is wanted; false costs the caller nothing
    /// more. Call on the search's thread for every folder it lists, then Walked when true.
    bool Wanted(const std::string& Folder);
    /// The search has just listed Folder, whose subfolders (full paths) it visits next. A
    /// folder that it reaches before the last one it told of begins another walk.
    ///
    /// Of one folder's subfolders the plan holds at most a part and a half at a time: Part
    /// of them, the first the search reaches, and the first of the rest. The middle one of a
    /// part stands for the rest, and the helper that takes it lists Folder again for the next
    /// part. So a caller may leave out all but the first Part + 1 in the search's order.
    /// The paths move into the plan.
    void Walked(const std::string& Folder, std::vector<std::string>&& SubFolders);
    /// Walked for a caller that keeps its list, in the lister's order (the search visits it
    /// from the last): only the first Part + 1 the search reaches are copied.
    void Walked(const std::string& Folder, const std::vector<std::string>& SubFolders);
    /// Walked for a folder whose subfolders the helpers planned already (the listing of it
    /// that the search took was theirs), which only tells the plan where the search is: done
    /// only when no helper holds the plan at this moment, so the search's thread never waits
    /// for them. False when it was not told; a later folder can tell as much.
    bool TryTell(const std::string& Folder);

    /// Drops everything planned; a helper finishes at most the folder it is listing and throws
    /// its result away. The next folder the search lists starts afresh. Cheap when idle.
    void Stop();
    /// Stop, for a search that begins at another root.
    void NewWalk();

    /// Stop, then ends the helpers: waits for each to finish its current folder, up to
    /// Patience; one stuck in the system longer than that is left behind, so only program end
    /// may follow then.
    void Shutdown(std::chrono::milliseconds Patience = std::chrono::milliseconds(2000));

    /// Helper threads alive now (for tests).
    int LiveHelpers();
    /// Folders the helpers have listed so far (for tests and the benchmark).
    long Listed();

    /// What the plan met of the search (for tests and the benchmark): the folders the search
    /// told of while a plan was under way (the first of each walk left out), the paths ever
    /// planned, and how many of those the search then listed under that very path. Where the
    /// helpers spell a folder as the lister does, Listed is Planned less the folders the search
    /// never enters; where they spell it otherwise, their paths never meet the search's, each
    /// such folder is planned twice, and Planned runs ahead of Listed.
    struct Meetings {
        long Told = 0;
        long Planned = 0;
        long Listed = 0;
    };
    Meetings Met();

private:
    // Paths in the search's order.
    struct Key {
        char Separator;
        bool operator()(const std::string& A, const std::string& B) const { return SearchReaches(A, B, Separator); }
    };
    using Folders = std::set<std::string, Key>;

    void Help();
    /// A helper's turns until the end: takes a folder, lists it, plans what it gave.
    void Turns();
    /// Plans what a helper's listing of Folder gave, with the plan's lock held: From, After
    /// and Behind as the helper took it (see Turns); how many folders were new.
    std::size_t ListedLocked(const std::string& Folder, Outcome Result, std::vector<std::string>& SubFolders,
                             std::string& From, const std::string& After, bool Behind);
    /// Walked with the plan's lock held; Chain: the folders Folder is inside, up to the root
    /// of the walk, for a plan that starts there. The folders the search has passed go to
    /// Gone, to be freed once the lock is let go; returns the helpers to wake then.
    std::size_t WalkedLocked(const std::string& Folder, std::vector<std::string>& SubFolders,
                             std::vector<std::string>& Chain, std::vector<Folders::node_type>& Gone);
    /// WalkedLocked with Held owning the plan's lock, which it then lets go of before it frees
    /// the folders passed and wakes the helpers.
    void TellAndLetGo(std::unique_lock<std::mutex>& Held, const std::string& Folder,
                      std::vector<std::string>& SubFolders, std::vector<std::string>& Chain);
    void ClearLocked();
    /// Plans Folder unless it is planned or taken already, moving the path into the plan;
    /// true when it was not. Near: a planned folder that the search reaches just after Folder,
    /// or the end; Folder's place once it is planned.
    bool PlanLocked(std::string& Folder, Folders::iterator& Near);
    /// Plans the subfolders of Folder in Some, or the first Part of them in the search's
    /// order and the first of the rest; how many were new. Cut: later subfolders may have been
    /// left out of Some, so that its last one is the first of the rest. The middle one of
    /// those planned stands for the rest. The paths planned are moved out of Some's strings.
    std::size_t PlanPartLocked(const std::string& Folder, std::vector<std::string*>& Some, bool Cut);
    /// Takes the folders of Some that the search has reached when it lists Folder out of the
    /// plan, into Gone.
    void PassLocked(Folders& Some, const std::string& Folder, std::vector<Folders::node_type>& Gone);
    /// How many more folders the helpers may take now.
    std::size_t RoomLocked() const;
    /// Drops the taken folder that the search reaches last, for one it reaches before.
    void GiveUpFarthestLocked();
    /// How many helpers to wake for what the search's thread planned, Added new folders. The
    /// plan's lock is let go before they are woken (WakeHelpers), so that none wakes only to
    /// wait for it.
    std::size_t WakesLocked(std::size_t Added);
    /// Wakes Count helpers; Count is zero then.
    void WakeHelpers(std::size_t& Count);

    Machine M;
    const int HelperCount;
    const std::size_t Ahead;
    const std::size_t Part;

    // Only the search's thread uses these.
    std::string Root;   // the folder the current walk began at, empty when unknown
    int SinceSample = 0;
    bool WasActive = false;

    std::mutex Lock;
    std::condition_variable Work;
    std::condition_variable Ended;
    std::atomic<bool> Active{false};
    // The folders still of use, all of them beyond the search's position: those no helper has
    // taken yet, and those being listed or listed.
    Folders Planned;
    Folders Taken;
    Folders::iterator LastTaken = Taken.end();  // the folder taken last, while it is there
    // Every folder of the two, for a quick look-up: the order of paths is costly to ask.
    PathSet Known;
    // Folders the search is inside, nearest first, whose later subfolders are to be planned.
    std::vector<std::string> Ancestors;
    // The planned folders that stand for the rest of a wide folder's subfolders, with that
    // folder and the last of its subfolders planned: whoever takes one lists the wide folder
    // again, for those after that one.
    struct RestOf {
        std::string Folder;
        std::string After;
    };
    std::unordered_map<std::string, RestOf> Rests;
    std::vector<std::string*> Choice;  // room for PlanPartLocked's choice
    std::string Last;
    bool HaveLast = false;
    int CachedInRow = 0;         // helpers' listings in a row that read nothing from the device
    int Waiting = 0;
    bool Starved = false;        // a helper waits because nothing was planned
    // Moves on at every Stop and at the end, so that a late result is dropped; read without
    // the lock by a helper's listing to give up early.
    std::atomic<unsigned> Generation{0};
    std::atomic<bool> Quit{false};
    int Live = 0;
    long ListedCount = 0;
    Meetings MetCount;
    std::vector<std::thread> Threads;
};

}  // namespace kestrune
