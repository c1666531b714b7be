// The simulated machine's file system: drives, folders and files in memory, and the rules by
// which a path names one of them. It knows nothing of faults, the script or the window: an
// operation that a real file system would refuse throws the OperationError that the
// machine's services promise, and the machine decides what else happens around it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/services.h"

namespace kestrune::sim {

/// A folder marked hidden or system, or a reparse point (a junction), is not listed by the
/// folder lists, as the real machines' lists leave them out. A read-only file is still an
/// ordinary file to the probe.
enum class Mark : unsigned { None = 0, Hidden = 1, System = 2, ReparsePoint = 4, ReadOnly = 8 };
constexpr Mark operator|(Mark A, Mark B) { return static_cast<Mark>(static_cast<unsigned>(A) | static_cast<unsigned>(B)); }

/// Lower-case ASCII, as the machine's file system compares names.
std::string Folded(std::string Text);

/// Whether Path begins with a drive letter and a colon.
bool HasDrive(const std::string& Path);

class FileSystem {
public:
    struct Node {
        std::string Name;
        bool Folder = false;
        std::string Contents;
        Mark Marks = Mark::None;
        std::vector<std::unique_ptr<Node>> Children;  // in creation order: the lister's order
        std::map<std::string, Node*> Index;          // by folded name
        Node* Parent = nullptr;
        unsigned long Serial = 0;  // a file's identity: a node made anew never has an old one's
        Node* child(const std::string& ChildName) const;
        Node* add(std::string ChildName, bool IsFolder);
        void drop(const Node* Child);
    };
    struct Drive {
        std::string Letter;  // "c:" as given
        unsigned Type = DriveType::Fixed;
        std::string Shown;
        bool Ready = true;
        bool WriteProtected = false;  // a CD, a write-protected share: no change on it
        Node Root;
        Node* Current = nullptr;  // the drive's own current folder
        Node* AliasOf = nullptr;  // a second path to this folder; not an entry of the drive list
    };

    // ---- Building: a mistake in the fixture throws std::logic_error ---------------------------

    void drive(const std::string& Letter, unsigned Type, std::string Shown, bool Ready);
    void ready(const std::string& Letter, bool Ready);
    void alias(const std::string& Letter, const std::string& Folder);
    void folder(const std::string& Path, Mark Marks);
    void file(const std::string& Path, std::string Contents, Mark Marks);
    void remove(const std::string& Path);
    void driveFolder(const std::string& Letter, const std::string& Folder);
    /// The current folder is the program folder until a test names one of its own.
    void programFolder(std::string Path) { ProgramFolderText = std::move(Path); }
    void currentFolder(std::string Path) { CurrentFolderText = std::move(Path); }
    void lock(const std::string& Path);
    void unlock(const std::string& Path);
    /// The folder lists give their paths in lower case, as the Windows machine's list does.
    bool LowerCaseLists = false;
    void writeProtect(const std::string& Letter, bool Protected);
    /// A folder (made if need be) in which only an administrator may create, replace or
    /// remove files: such changes fail with 75 unless Elevated.
    void adminOnly(const std::string& Folder);
    /// Whose rights the changes run with: an administrator's in the elevated update step.
    bool Elevated = false;
    /// The current user's VirtualStore: a legacy program's writes to files in the Protected
    /// folders ("c:\program files") go to Root + the file's path below its drive's root.
    /// Without it nothing is redirected, as where virtualisation is off.
    void virtualStore(std::string Root, std::vector<std::string> Protected);

    // ---- Looking, without failing ----------------------------------------------------------

    std::string currentFolderText() const { return CurrentFolderText.value_or(ProgramFolderText); }
    Node* currentFolderNode() const;
    /// The folder that Path names, or null; FromStart ignores the current folder.
    Node* folderAt(const std::string& Path, bool FromStart = false) const;
    /// A file's contents, the path read from the roots of the drives.
    std::optional<std::string> contents(const std::string& Path) const;
    std::string pathOf(const Node* Folder) const;
    const Drive* driveOf(const Node* Folder) const;
    const Drive* findDrive(const std::string& Letter) const;
    /// The drive list's entries: the drives in letter order, each with what it shows.
    std::vector<std::string> driveEntries() const;
    unsigned driveType(const std::string& Root) const;
    /// The identity of a file or folder however it is spelled, for faults and locks.
    std::string identity(const std::string& Path) const;
    bool locked(const std::string& Path) const;
    /// Where a legacy program's writes to Path land instead, by the VirtualStore's rule.
    std::optional<std::string> redirectedPath(const std::string& Path) const;
    /// The drives and, within a budget, their files.
    void describe(std::ostream& Out) const;

    // ---- The operations behind the services: they fail as the services promise ------------

    bool probe(const std::string& Path) const;
    /// A profile file's text; empty when there is no such file.
    std::string profileText(const std::string& FileName) const;
    /// The staging file lies beside the target and stays apart from it until the commit.
    void stageCopy(const std::string& Source, const std::string& Target);
    void commitStaged(const std::string& Target);
    /// Whether there was a staging file to remove.
    bool discardStaged(const std::string& Target);
    /// The targets whose staging files exist, as they were named.
    std::vector<std::string> staged() const;
    void removeFile(const std::string& Path);
    /// A folder's identity is its node; a path that cannot even be named tells nothing.
    FolderSeen seeFolder(const std::string& Path) const;
    /// Whether creating, replacing or removing Path takes an administrator's rights that the
    /// running program lacks; fails as a probe does when the drive cannot be reached, and with
    /// 76 when a folder on the way is missing.
    bool needsAdministrator(const std::string& Path) const;
    /// Reads a folder for a folder list: fails as a real list does when the drive is not
    /// ready or the folder is missing.
    const Node& openFolder(const std::string& Path) const;

    // ---- Held folders: the update's changes by handle ---------------------------------------

    /// Opens the folder Path for an update: refused with 75 when a junction (a folder marked
    /// ReparsePoint) lies on the way, with 70 while another update holds it.
    Node* holdFolder(const std::string& Path);
    void releaseFolder(const Node* Folder);
    /// Another program's update holds the folder (made if need be), or no longer does.
    void heldByAnotherUpdate(const std::string& Folder, bool Held);
    /// The file Path (a replacement as it is opened): its node, which must be a file.
    const Node& openFile(const std::string& Path) const;
    bool probeIn(const Node* Folder, const std::string& Name) const;
    /// As stageCopy and commitStaged, in the folder held, whatever path now leads to it;
    /// Shown names the target in descriptions and in the list of staged files.
    void stageIn(Node* Folder, const std::string& Name, std::string Contents, const std::string& Shown);
    void commitIn(Node* Folder, const std::string& Name, const std::string& Shown);
    bool discardIn(const Node* Folder, const std::string& Name);
    /// The two folders trade places, as when someone renames one away and the other in.
    void swapFolders(const std::string& A, const std::string& B);

private:
    struct Place {  // a resolved path: the folder that holds it, and its last name
        const Drive* On = nullptr;
        Node* Parent = nullptr;  // null when a folder on the way is missing
        Node* Top = nullptr;     // the root that ".." stops at
        int Error = 0;           // a bad name or an unknown drive
        std::string Name;        // empty for a folder named with a trailing backslash or a root
    };

    Drive* driveNamed(const std::string& Letter) const;
    Drive& needDrive(const std::string& Letter);
    Place resolve(const std::string& Path, bool FromStart = false) const;
    static Node* resolveNode(const Place& Where);
    static void checkReady(const Place& Where);
    Node* makeFolders(const std::string& Path);
    void refuseChange(const Place& Where, const Node* Existing, const std::string& Path) const;
    bool refusedForRights(const Place& Where) const;

    std::vector<std::unique_ptr<Drive>> Drives;
    std::string ProgramFolderText;
    std::optional<std::string> CurrentFolderText;
    std::vector<std::string> Locks;
    std::vector<const Node*> AdminOnly;
    std::string VirtualStoreRoot;
    std::vector<std::string> VirtualisedFolders;
    struct StagedFile {
        std::string Target;  // as named
        std::string Contents;
    };
    std::map<std::string, StagedFile> Staging;  // by the target's identity
    std::vector<const Node*> HeldFolders;      // by an update, this one's or another's
    void refuseChangeIn(Node* Folder, const std::string& Name, const std::string& Shown) const;
};

}  // namespace kestrune::sim
