// Linux services: the read-ahead of the search's folder lister, listing on its helper threads
// with the lister's own listing (ListFolder).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shared/folder_read_ahead.h"
#include "platform/posix/drives.h"
#include "platform/posix/folder_reader.h"

namespace kestrune::posix {

/// True when the search reaches host folder A before B: the search visits the names of a
/// folder from the last the lister gives to the first, each folder before everything inside it.
bool SearchReaches(std::string_view A, std::string_view B);

/// The helpers list each folder whole, with the listing the search's reader makes itself, and
/// hand it to the reader (a ListingSource), which then need not list that folder again: the
/// same subfolders, files and types as its own listing, made a few folders earlier. Whatever
/// a helper could not list, the reader lists itself and meets the failure there. Every
/// listing not yet taken is dropped at Stop, so none outlives a point where time passes.
class SearchReadAhead : public ListingSource {
public:
    /// Drives: the table whose mount points the lister leaves out; it must outlive this.
    explicit SearchReadAhead(const DriveTable& Drives);

    /// The search's lister has just read host folder Folder with these subfolder names.
    void Walked(const std::string& Folder, const std::vector<std::string>& Names);
    void Stop();
    /// The search goes on at another drive.
    void NewWalk();
    /// For program end: waits for no helper longer than its current folder.
    void Shutdown();

    std::shared_ptr<const Listing> Take(const std::string& Folder) override;

    FolderReadAhead& Helpers() { return Pool; }

    /// Reads ahead whether or not the search waits for the device (for tests: a freshly made
    /// tree is all in the cache). Set before the search starts.
    void SetEager(bool Always) { Eager = Always; }

private:
    /// Keeps a helper's listing for the reader, unless the plan it was made for has ended.
    void Hand(const std::string& Folder, std::shared_ptr<const Listing> Made, const std::function<bool()>& Cancelled);
    void DropHanded();
    /// Takes Folder's listing out of its shard, if one was handed over. ListsItself: the search
    /// lists the folder itself when none was, and a listing handed over later is dropped.
    std::shared_ptr<const Listing> Remove(const std::string& Folder, bool ListsItself = false);
    /// Whether the search lately listed Folder itself, for want of a listing handed over.
    bool ListedBySearch(const std::string& Folder);
    /// Drops the listings of folders that the search reached before Folder without taking them.
    void DropPassed(const std::string& Folder);

    long SearchBlocks = 0;  // what the search's thread had read at the last look
    // The search's thread only: the listing it took last, and the folders taken since the
    // plan was last told where the search is.
    std::shared_ptr<const Listing> LastHanded;
    int SinceTold = 0;
    std::atomic<bool> Eager{false};
    // The listings made and not yet taken, spread by their folder's path over shards that
    // each have a lock of their own: the helpers hand one over for every folder and the
    // search takes one for every folder, and so they rarely meet. At most as many as the plan
    // may be ahead, and those the search passed without taking them (a folder that was gone
    // when it came), of which a few hundred are kept at most.
    struct Shard {
        std::mutex Lock;
        std::unordered_map<std::string, std::shared_ptr<const Listing>> Listings;
        // The folder of this shard that the search last listed itself, while a helper may
        // still be listing it too (a wide folder takes long): that listing is of no use.
        std::string ListedBySearch;
    };
    static constexpr std::size_t ShardCount = 64;
    Shard& ShardOf(const std::string& Folder);
    std::array<Shard, ShardCount> Shards;
    std::atomic<std::size_t> HandedCount{0};
    // The search's thread only: how many listings start a DropPassed, and the folder the
    // search's reader asked for last.
    std::size_t DropAbove;
    std::string Reached;
    FolderReadAhead Pool;
};

}  // namespace kestrune::posix
