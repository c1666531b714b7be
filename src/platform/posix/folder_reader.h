// Linux services: reading folders for the folder lists and the file probe.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/drives.h"

struct stat;

namespace kestrune::posix {

/// One read of a folder: its listable subfolders in name order and its other entries.
struct Listing {
    std::vector<std::string> Folders;
    std::vector<std::string> Files;          // every non-folder entry that is not hidden
    std::vector<unsigned char> FileTypes;    // d_type of each of Files
};

/// The host path of Name in host folder Folder.
std::string JoinHost(const std::string& Folder, const std::string& Name);

/// The one listing of a folder on Linux, for the reader and the read-ahead: reads the folder
/// open as Fd (host path Folder) into Into. Its subfolders come sorted by name (ListedBefore),
/// without hidden names, links, names holding a backslash (a backslash separates folders in
/// the updater's paths, so such a folder could only ever be reached as another) and the mount
/// points of other drives; its other entries that are not hidden come too, with their types
/// (the probe answers from them). Buffer is the room for one read. False, with errno set, when a
/// read fails; false too once GivesUp() turns true.
bool ListFolder(int Fd, const std::string& Folder, const DriveTable& Drives, char* Buffer, std::size_t Size,
                Listing& Into, const std::function<bool()>& GivesUp = nullptr);

/// Of the subfolders that ListFolder would give of the folder open as Fd, those whose host
/// path Wanted takes, at most Most: the ones last in name order, which the search visits
/// first. Into Paths, their host paths in name order; holds no more than Most at any time,
/// however wide the folder. False as ListFolder.
bool ListLastFolders(int Fd, const std::string& Folder, const DriveTable& Drives, char* Buffer, std::size_t Size,
                     std::size_t Most, const std::function<bool(const std::string& Path)>& Wanted,
                     std::vector<std::string>& Paths, const std::function<bool()>& GivesUp = nullptr);

/// Listings made ahead of the reader, each by ListFolder exactly as the reader makes its own,
/// handed over once: the read-ahead of the search's lister.
class ListingSource {
public:
    /// The listing of host folder Folder if one is ready, or null; either way the source
    /// drops every listing of a folder that the search reaches before Folder.
    virtual std::shared_ptr<const Listing> Take(const std::string& Folder) = 0;

protected:
    ~ListingSource() = default;
};

/// Reads folders with as few system calls as the scan allows: each folder is opened relative
/// to its parent's handle, read with getdents64 and closed, and the entry types come from the
/// listing. The scan probes a subfolder's files just before it descends into that subfolder,
/// so a probe reads the whole subfolder and keeps the listing; the lister then takes it
/// instead of reading the folder again.
///
/// What is kept is only ever a moment old: Forget() drops every kept listing and handle, and
/// the machine calls it whenever time can pass (a user event, a message box, a yield) and
/// after every change it makes to the file system.
class FolderReader {
public:
    explicit FolderReader(const DriveTable& Drives);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    /// The listing of a folder. Throws OperationError when it cannot be read: FolderNotListable
    /// when it may not be listed.
    std::shared_ptr<const Listing> Read(const HostPath& Folder);

    /// Whether Name in Folder is an ordinary, not hidden file.
    bool Probe(const HostPath& Folder, std::string_view Name);

    /// Drives.Resolve(Path), remembered for the last path that names a drive: the scan
    /// probes a folder's files and then opens the folder, naming it in the same words each
    /// time, and a drive path's mapping depends on nothing but the table.
    const HostPath& Resolve(std::string_view Path);

    /// Drops the kept listing only; the parents' handles stay.
    void ForgetListing();
    /// Drops the kept listing and every handle.
    void Forget();

    /// Takes the listings that Source made ahead before reading a folder itself; null for
    /// none. Source must outlive the reader's use of it.
    void TakeListingsFrom(ListingSource* Source) { Ahead = Source; }

    /// Folder reads that went to the file system (for tests of the caching).
    long Reads() const { return ReadCount; }
    /// Of those, the listings taken from the source (for tests and the benchmark).
    long Taken() const { return TakenCount; }

private:
    /// A folder open for one read: either a handle of the reader's chain, which stays open for
    /// the reads that follow, or one that the read owns and that closes with it.
    class OpenFolderHandle {
    public:
        static OpenFolderHandle Kept(int Fd) { return OpenFolderHandle(Fd, false); }
        static OpenFolderHandle Owned(int Fd) { return OpenFolderHandle(Fd, true); }
        OpenFolderHandle(OpenFolderHandle&& Other) noexcept : Fd(Other.Fd), Owns(Other.Owns) { Other.Owns = false; }
        OpenFolderHandle(const OpenFolderHandle&) = delete;
        OpenFolderHandle& operator=(const OpenFolderHandle&) = delete;
        OpenFolderHandle& operator=(OpenFolderHandle&&) = delete;
        ~OpenFolderHandle();

        int Get() const { return Fd; }
        bool IsKept() const { return !Owns; }

    private:
        OpenFolderHandle(int Handle, bool Own) : Fd(Handle), Owns(Own) {}
        int Fd;
        bool Owns;
    };

    /// The source's listing of Folder, or the reader's own.
    std::shared_ptr<const Listing> Fetch(const HostPath& Folder);
    std::shared_ptr<Listing> ReadFromDisk(const HostPath& Folder);
    OpenFolderHandle OpenFolder(const HostPath& Folder);
    void KeepHandle(std::string Folder, int Fd);
    void CloseHandlesUpTo(std::size_t Count);
    /// stat of Name in Folder, through the folder's handle when it is open.
    bool StatIn(const HostPath& Folder, const std::string& Name, struct stat& Info) const;

    const DriveTable& Drives;
    // The handles of the last folder read and its innermost ancestors, outermost first: each
    // is the parent of the next.
    std::vector<std::pair<std::string, int>> Handles;
    std::string KeptPath;
    std::shared_ptr<const Listing> Kept;
    std::unique_ptr<char[]> Buffer;
    std::string ResolvedText;  // empty when nothing is remembered
    HostPath Resolved;
    HostPath Unremembered;
    ListingSource* Ahead = nullptr;
    long ReadCount = 0;
    long TakenCount = 0;
};

}  // namespace kestrune::posix
