// Windows folder lister's read-ahead: helper threads list the folders that the search reaches
// next with FindFirstFileExW, so that the system (and a share's client) holds them when the
// search arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_read_ahead.h"

namespace kestrune::win32 {

/// True when the search reaches folder A before B: the search visits the names of a folder from
/// the last the lister gives to the first, each folder before everything inside it.
bool SearchReaches(std::string_view A, std::string_view B);

class SearchReadAhead {
public:
    SearchReadAhead();
    ~SearchReadAhead();
    SearchReadAhead(const SearchReadAhead&) = delete;
    SearchReadAhead& operator=(const SearchReadAhead&) = delete;

    /// The search's lister has just read Folder ("c:\apps", "c:\") with these subfolders.
    void Walked(const std::string& Folder, const std::vector<std::string>& SubFolders);

    FolderReadAhead& Helpers() { return Pool; }
    /// Reads ahead whether or not the search waits (for tests). Set before the search starts.
    void SetEager(bool Always) { Eager = Always; }

private:
    std::int64_t LastLook = 0;  // when the search's thread last looked, in counter ticks
    std::atomic<bool> Eager{false};
    FolderReadAhead Pool;
};

/// Every read-ahead of the program stops: time passes (an event, a message box), the program
/// changes files, or the search goes on at another drive.
void StopReadAhead(bool NewDrive = false);
/// Program end: each helper finishes at most the folder it is listing.
void EndReadAhead();

}  // namespace kestrune::win32
