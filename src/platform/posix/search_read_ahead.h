// Linux services: the read-ahead of the search's folder lister, listing on its helper threads
// with the lister's own listing (ListFolder).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shared/folder_read_ahead.h"
#include "platform/posix/drives.h"

namespace kestrune::posix {

/// True when the search reaches host folder A before B: the search visits the names of a
/// folder from the last the lister gives to the first, each folder before everything inside it.
bool SearchReaches(std::string_view A, std::string_view B);

class SearchReadAhead {
public:
    /// Drives: the table whose mount points the lister leaves out; it must outlive this.
    explicit SearchReadAhead(const DriveTable& Drives);

    /// The search's lister has just read host folder Folder with these subfolder names.
    void Walked(const std::string& Folder, const std::vector<std::string>& Names);
    void Stop() { Pool.Stop(); }
    /// The search goes on at another drive.
    void NewWalk() { Pool.NewWalk(); }
    /// For program end: waits for no helper longer than its current folder.
    void Shutdown() { Pool.Shutdown(); }

    FolderReadAhead& Helpers() { return Pool; }

    /// Reads ahead whether or not the search waits for the device (for tests: a freshly made
    /// tree is all in the cache). Set before the search starts.
    void SetEager(bool Always) { Eager = Always; }

private:
    long SearchBlocks = 0;  // what the search's thread had read at the last look
    std::atomic<bool> Eager{false};
    FolderReadAhead Pool;
    std::vector<std::string> Paths;
};

}  // namespace kestrune::posix
