// The Windows read-ahead of the search's lister: helper threads list the folders that the
// search reaches next with the lister's own listing (ListFolder), so that the system (and a
// share's client) holds them when the search arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shared/folder_read_ahead.h"

namespace kestrune::win32 {

/// True when the search reaches folder A before B: the search visits the names of a folder from
/// the last the lister gives to the first, each folder before everything inside it.
bool SearchReaches(std::string_view A, std::string_view B);

class SearchReadAhead {
public:
    SearchReadAhead();
    ~SearchReadAhead() { Pool.Shutdown(); }
    SearchReadAhead(const SearchReadAhead&) = delete;
    SearchReadAhead& operator=(const SearchReadAhead&) = delete;

    /// The search's lister has just read Folder ("c:\apps", "c:\") with these subfolders,
    /// having begun at Started (a reading of Now()).
    void Walked(const std::string& Folder, const std::vector<std::string>& SubFolders, std::int64_t Started);
    static std::int64_t Now();
    /// Time passes (an event, a message box) or the program changes files.
    void Stop() { Pool.Stop(); }
    /// The search goes on at another drive.
    void NewWalk() { Pool.NewWalk(); }
    /// For program end: waits for no helper longer than its current folder.
    void Shutdown() { Pool.Shutdown(); }

    FolderReadAhead& Helpers() { return Pool; }
    /// Reads ahead whether or not the search waits (for tests). Set before the search starts.
    void SetEager(bool Always) { Eager = Always; }

private:
    bool SearchWaited();
    /// Counts a folder of the search; false when the helpers, awake, do not speed it up.
    bool Helping(bool Awake, std::int64_t Now);

    // The search's thread alone uses these: its last listing and its time, and its checks.
    static constexpr int SearchCheckEvery = 8;
    std::string LastFolder;
    std::int64_t LastTook = 0;
    std::int64_t TookBefore = 0;
    int SinceCheck = 0;
    unsigned Checks = 0;
    // The search's pace (counter ticks per folder) alone, over the folders between checks, and
    // with the helpers awake; where they do not help they rest for a number of folders.
    static constexpr long PaceSkip = 8, PaceWindow = 32, FirstRest = 2048, LongestRest = 65536;
    long Folders = 0;
    long CheckedAt = 0;
    std::int64_t CheckTime = 0;
    std::int64_t OwnPace = 0;
    bool WasAwake = false;
    long PaceFrom = 0;
    std::int64_t AwakePaceTime = 0;
    long Resting = 0;
    long RestFor = FirstRest;
    std::atomic<bool> Eager{false};
    FolderReadAhead Pool;
};

}  // namespace kestrune::win32
