// Linux services: the drive table and the mapping of drive paths to the machine's folders.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune::posix {

struct Drive {
    char Letter = 'c';       // lower case
    std::string Folder;      // the drive's root folder on this machine, no trailing '/' but "/"
    unsigned Type = 3;       // DriveType value
    bool NotReady = false;   // every access fails with "disk not ready"
    std::string Entry;       // as the drive list shows it: "c: [/srv/c]", "d: [DATA]"
};

/// A file system's label by its device's numbers; empty when it has none.
using LabelReader = std::function<std::string(unsigned Major, unsigned Minor)>;
/// The system's labels, as /dev/disk/by-label names them.
std::string SystemLabel(unsigned Major, unsigned Minor);

/// A path as the machine sees it.
struct HostPath {
    std::string Path;         // POSIX path; relative paths are relative to the current folder
    std::string Shown;        // the caller's spelling tidied: "c:\apps", "c:\", "/srv/x"
    const Drive* On = nullptr;  // the drive it lies on, when written with a drive letter
    bool Clean = true;        // no ".." component: its parent is the text before the last '/'
};

class DriveTable {
public:
    /// KESTRUNE_DRIVES when it is set (see drives.cpp for its form), else the mount table.
    /// Throws std::invalid_argument with a message for the user when KESTRUNE_DRIVES is
    /// malformed.
    static DriveTable FromEnvironment();
    static DriveTable FromSpec(std::string_view Spec);
    /// From the text of /proc/self/mountinfo; LabelOf names the file systems' labels.
    static DriveTable FromMountInfo(std::string_view MountInfo, const LabelReader& LabelOf = SystemLabel);

    const std::vector<Drive>& Drives() const { return List; }
    const Drive* Find(char Letter) const;

    /// Maps a Windows-style or POSIX path. Throws OperationError for a drive letter that is
    /// not in the table and for a drive that is not ready. A path on a drive never leaves it:
    /// ".." at the drive's root stays there. "\x" lies on the current folder's drive.
    HostPath Resolve(std::string_view Path) const;

    /// The drive whose folder holds the machine folder Folder (an absolute, resolved path),
    /// the innermost where drives nest; Rest receives the path below the drive's folder.
    const Drive* DriveHolding(const std::string& Folder, std::string* Rest) const;
    /// The drive that holds the current folder, or none.
    const Drive* CurrentDrive() const;
    /// A machine folder (absolute, resolved) as the updater writes folders: "c:\\home\\kit\\"
    /// when a drive holds it, else a form that Resolve maps back to it with one kind of
    /// separator.
    std::string FolderText(const std::string& Folder) const;

    /// Whether Folder's listing may contain another drive's root or another mount point.
    bool MayHoldMountPoint(const std::string& Folder) const {
        return MountParents.count(Folder) != 0;
    }
    /// Whether Folder is another drive's root or a mount point of the machine.
    bool IsMountPoint(const std::string& Folder) const { return MountPoints.count(Folder) != 0; }

    /// Adds the machine's own mount points (from /proc/self/mountinfo) as boundaries.
    void AddBoundaries(std::string_view MountInfo);
    void AddBoundary(const std::string& Folder);

private:
    std::vector<Drive> List;
    std::unordered_set<std::string> MountPoints;
    std::unordered_set<std::string> MountParents;
};

}  // namespace kestrune::posix
