// Windows folder reader: the one listing of a folder, and the subfolders of one open folder,
// read once per folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::win32 {

/// The one listing of a folder's subfolders on Windows, for the lister and its read-ahead:
/// full paths in the locale-independent lower case, sorted by name without regard to case
/// (ListedBefore). Hidden and system folders and reparse points (junctions, symbolic links)
/// are left out: the search must not walk into them, nor loop through a link. Folder is as
/// FolderToOpen gives it. Fails with OperationError when the folder cannot be read:
/// FolderNotListable when the user may not list it or its path is longer than any call takes.
/// Once GivesUp() turns true it stops early and gives nothing.
std::vector<std::string> ListFolder(const std::string& Folder, const std::function<bool()>& GivesUp = nullptr);

class FolderReader {
public:
    /// Opens Folder ("c:\apps", "c:\apps\", "c:\"), or the drive's current folder when given
    /// only a drive ("d:" or a drive entry "d: [label]"). Returns false when that folder is
    /// already open, which reads nothing. Fails with OperationError when the folder cannot be
    /// read, keeping the folder it had: FolderNotListable when the user may not list it or its
    /// path is longer than any call takes.
    bool Open(const std::string& Folder);

    /// The open folder without a trailing backslash, except a drive's root ("c:\"). Like
    /// every path the lister gives, it is in lower case: "c:\program files".
    const std::string& Path() const { return Open_; }

    /// The open folder's subfolders as ListFolder gives them.
    const std::vector<std::string>& SubFolders() const { return *SubFolders_; }
    /// The same, to keep while other folders are opened.
    std::shared_ptr<const std::vector<std::string>> SharedSubFolders() const { return SubFolders_; }

private:
    std::string Open_;
    std::shared_ptr<const std::vector<std::string>> SubFolders_ = std::make_shared<const std::vector<std::string>>();
};

/// The folder that Open would open for Folder, without reading it.
std::string FolderToOpen(const std::string& Folder);

}  // namespace kestrune::win32
