// The simulated file system. Its divisions: names and paths; the nodes; building; resolving a
// path; the operations behind the services; describing the drives.
#include "sim/file_system.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "sim/transcript.h"

namespace kestrune::sim {

namespace {

unsigned long NextSerial() {
    // One counter serves all simulated file systems in the process; the first serial is 1.
    static unsigned long Last = 0;
    return ++Last;
}

bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// A name that no file may have: the name rules of the machine's file system.
bool IsBadName(const std::string& Name) {
    return std::any_of(Name.begin(), Name.end(), [](char C) {
        // The cast keeps bytes of 0x80 and above from comparing as negative, and so as control
        // characters. A colon is bad here because resolve has already cut off the drive's own.
        return static_cast<unsigned char>(C) < 0x20 || std::string_view("<>\"|?*:").find(C) != std::string_view::npos;
    });
}

// Empty pieces are kept: "\a\b" gives "", "a", "b", and "a\" gives "a", "". The result therefore
// has at least one piece, and an empty last piece tells resolve that the path names a folder.
std::vector<std::string> SplitPath(const std::string& Text) {
    std::vector<std::string> Names;
    std::string Piece;
    for (const char C : Text) {
        if (C == '\\' || C == '/') {
            Names.push_back(Piece);
            Piece.clear();
        } else {
            Piece += C;
        }
    }
    Names.push_back(Piece);
    return Names;
}

}  // namespace

std::string Folded(std::string Text) {
    for (char& C : Text) {
        // ASCII letters alone are folded, whatever the locale; names that differ in the case of an
        // accented letter stay different.
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
    return Text;
}

// True for "c:", "c:\x" and "c:x" alike; the callers sort out what follows the colon.
bool HasDrive(const std::string& Path) { return Path.size() >= 2 && IsLetter(Path[0]) && Path[1] == ':'; }

// ---- The nodes -------------------------------------------------------------------------------

FileSystem::Node* FileSystem::Node::child(const std::string& ChildName) const {
    const auto Found = Index.find(Folded(ChildName));
    return Found == Index.end() ? nullptr : Found->second;
}

// The caller must first make sure that no child has this name in any case, since Index holds one
// node per folded name. Children owns the node; Index and the returned pointer merely refer to it,
// and stay valid while Children grows because the node itself does not move.
FileSystem::Node* FileSystem::Node::add(std::string ChildName, bool IsFolder) {
    auto Made = std::make_unique<Node>();
    Made->Name = std::move(ChildName);
    Made->Folder = IsFolder;
    Made->Parent = this;
    Made->Serial = NextSerial();
    Node* Raw = Made.get();
    Index[Folded(Raw->Name)] = Raw;
    Children.push_back(std::move(Made));
    return Raw;
}

void FileSystem::Node::drop(const Node* Child) {
    // The index entry goes first because its key comes from the child's name; the next line
    // destroys the child with all that lies below it. Child must be one of this node's children.
    Index.erase(Folded(Child->Name));
    Children.erase(std::find_if(Children.begin(), Children.end(), [&](const auto& C) { return C.get() == Child; }));
}

// ---- Building --------------------------------------------------------------------------------

void FileSystem::drive(const std::string& Letter, unsigned Type, std::string Shown, bool Ready) {
    // "c:" is accepted, "c:\" and "c" are not. Mistakes in a fixture throw logic_error, which
    // keeps them apart from the OperationError that the simulated operations raise.
    if (!HasDrive(Letter) || Letter.size() != 2) throw std::logic_error("a drive is a letter and a colon: " + Letter);
    if (driveNamed(Letter)) throw std::logic_error("the drive exists already: " + Letter);
    // Each drive is allocated on its own so that the address of its Root stays fixed: driveOf
    // recognises a drive by that address, and child nodes point back to it.
    auto D = std::make_unique<Drive>();
    D->Letter = Letter;
    D->Type = Type;
    D->Shown = std::move(Shown);
    D->Ready = Ready;
    D->Root.Folder = true;
    Drives.push_back(std::move(D));
}

void FileSystem::ready(const std::string& Letter, bool Ready) { needDrive(Letter).Ready = Ready; }

void FileSystem::alias(const std::string& Letter, const std::string& Folder) {
    drive(Letter, DriveType::Remote, "", true);
    // drive has just appended the new entry, so back() is the alias. With "z:" standing for
    // "c:\share", resolve takes "z:\a" and "c:\share\a" to the same node.
    Drives.back()->AliasOf = makeFolders(Folder);
}

// The marks go on the last folder alone, replacing those it had; parents created on the way keep
// the default marks.
void FileSystem::folder(const std::string& Path, Mark Marks) { makeFolders(Path)->Marks = Marks; }

void FileSystem::file(const std::string& Path, std::string Contents, Mark Marks) {
    const auto Slash = Path.find_last_of('\\');
    if (!HasDrive(Path) || Slash == std::string::npos || Slash + 1 == Path.size()) {
        throw std::logic_error("a fixture file needs a drive, a folder and a name: " + Path);
    }
    // The slash stays with the folder part: "c:\a\b.txt" splits into "c:\a\" and "b.txt". Missing
    // folders are created.
    Node* Parent = makeFolders(Path.substr(0, Slash + 1));
    Node* Existing = Parent->child(Path.substr(Slash + 1));
    if (Existing && Existing->Folder) throw std::logic_error("a folder stands where a file is wanted: " + Path);
    Node* Made = Existing ? Existing : Parent->add(Path.substr(Slash + 1), false);
    // A file written anew by the fixture is another file than the one it replaces.
    Made->Serial = NextSerial();
    Made->Contents = std::move(Contents);
    Made->Marks = Marks;
}

void FileSystem::remove(const std::string& Path) {
    // Passing true rules out the current folder, so a path without a drive finds nothing and ends
    // in the error below.
    Node* Found = resolveNode(resolve(Path, true));
    // A root has no parent and cannot be removed.
    if (!Found || !Found->Parent) throw std::logic_error("nothing to remove at " + Path);
    Found->Parent->drop(Found);
}

void FileSystem::driveFolder(const std::string& Letter, const std::string& Folder) {
    // The folder is created if missing. From then on "d:x" starts there, while "d:\x" still starts
    // at the root.
    needDrive(Letter).Current = makeFolders(Folder);
}

void FileSystem::writeProtect(const std::string& Letter, bool Protected) { needDrive(Letter).WriteProtected = Protected; }

// The node is stored, not the path, so the rule holds however the folder is reached, and
// refusedForRights extends it to the folders below.
void FileSystem::adminOnly(const std::string& Folder) { AdminOnly.push_back(makeFolders(Folder)); }

void FileSystem::virtualStore(std::string Root, std::vector<std::string> Protected) {
    VirtualStoreRoot = std::move(Root);
    VirtualisedFolders = std::move(Protected);
}

// The file need not exist yet: the key is made from its folder and name, and is worked out now,
// not when the lock is tested.
void FileSystem::lock(const std::string& Path) { Locks.push_back(identity(Path)); }

void FileSystem::unlock(const std::string& Path) {
    const std::string Key = identity(Path);
    // Locking twice leaves two equal keys; one unlock removes both.
    Locks.erase(std::remove(Locks.begin(), Locks.end(), Key), Locks.end());
}

FileSystem::Drive* FileSystem::driveNamed(const std::string& Letter) const {
    for (const auto& D : Drives) {
        // Two characters are compared, so callers may pass a whole path such as "c:\a\b.txt".
        if (Folded(D->Letter) == Folded(Letter.substr(0, 2))) return D.get();
    }
    return nullptr;
}

FileSystem::Drive& FileSystem::needDrive(const std::string& Letter) {
    Drive* Found = driveNamed(Letter);
    if (!Found) throw std::logic_error("the machine has no drive " + Letter.substr(0, 2));
    return *Found;
}

FileSystem::Node* FileSystem::makeFolders(const std::string& Path) {
    if (!HasDrive(Path)) throw std::logic_error("a fixture path needs a drive: " + Path);
    Drive& D = needDrive(Path);
    Node* At = &D.Root;
    for (const std::string& Piece : SplitPath(Path.substr(2))) {
        // Leading, doubled and trailing backslashes give empty pieces, which add no folder. The
        // walk starts at the drive's root even for "d:x", unlike in resolve.
        if (Piece.empty()) continue;
        Node* Next = At->child(Piece);
        if (Next && !Next->Folder) throw std::logic_error("a file stands where a folder is wanted: " + Path);
        At = Next ? Next : At->add(Piece, true);
    }
    return At;
}

// ---- Resolving a path ------------------------------------------------------------------------

// Resolves as Windows does: "d:\x" from d's root, "d:x" from d's own current folder, "\x"
// from the root of the current folder's drive, anything else from the current folder.
// Names match without regard to case. A name no file may have and an unknown drive set
// Error; a missing folder on the way leaves the place without a parent, but still on its
// drive, so that a drive that is not ready fails whatever the path.
FileSystem::Place FileSystem::resolve(const std::string& Path, bool FromStart) const {
    Place Where;
    Node* At = nullptr;
    std::string Rest = Path;
    if (HasDrive(Path)) {
        Drive* D = driveNamed(Path);
        if (!D) {
            Where.Error = ErrorNumber::DeviceUnavailable;
            return Where;
        }
        Rest = Path.substr(2);
        // For an alias, the target folder acts as the root, so "\" and ".." stay inside it.
        Node* Root = D->AliasOf ? D->AliasOf : &D->Root;
        // "d:\x" leaves "\x" and starts at the root; "d:x" and a bare "d:" start at the drive's
        // current folder, or at the root if none was set.
        At = (!Rest.empty() && (Rest[0] == '\\' || Rest[0] == '/')) ? Root : (D->Current ? D->Current : Root);
        Where.Top = Root;
        // For an alias this is the drive that holds the target, so readiness and write protection
        // are judged on that drive.
        Where.On = driveOf(Root);
    } else {
        // currentFolderNode itself comes back here through folderAt; FromStart breaks the circle,
        // which would otherwise never end when the current folder's text has no drive.
        Node* Current = FromStart ? nullptr : currentFolderNode();
        // Without a current folder the place has no parent, error or drive; checkReady lets it
        // pass and callers treat it as not found.
        if (!Current) return Where;
        if (!Rest.empty() && (Rest[0] == '\\' || Rest[0] == '/')) {
            while (Current->Parent) Current = Current->Parent;
        }
        At = Current;
        Node* Root = At;
        while (Root->Parent) Root = Root->Parent;
        Where.Top = Root;
        Where.On = driveOf(Root);
    }
    const std::vector<std::string> Pieces = SplitPath(Rest);
    for (std::size_t Index = 0; Index < Pieces.size(); ++Index) {
        const std::string& Piece = Pieces[Index];
        const bool Last = Index + 1 == Pieces.size();
        if (Piece.empty() || Piece == ".") continue;
        // Pieces are judged from left to right, so a missing folder that comes before a bad name
        // ends the walk first, with no Error set.
        if (IsBadName(Piece)) {
            Where.Error = ErrorNumber::BadFileName;
            return Where;
        }
        if (Piece == "..") {
            // Going up from the top stays at the top: "c:\..\x" is "c:\x".
            if (At != Where.Top && At->Parent) At = At->Parent;
            continue;
        }
        // The last name is stored without being looked up, so a place can describe a file still to
        // be created. "c:\a\b" gives parent a and name "b"; "c:\a\b\" ends in an empty piece and
        // gives parent b with no name.
        if (Last) {
            Where.Name = Piece;
            break;
        }
        Node* Next = At->child(Piece);
        if (!Next || !Next->Folder) return Where;  // no such folder on the way
        At = Next;
    }
    Where.Parent = At;
    return Where;
}

FileSystem::Node* FileSystem::resolveNode(const Place& Where) {
    if (!Where.Parent) return nullptr;
    // An empty name means the place is the folder itself. A name that is not in the folder gives
    // null.
    return Where.Name.empty() ? Where.Parent : Where.Parent->child(Where.Name);
}

// The failures that reaching a place can raise: a bad name, an unknown or empty drive.
void FileSystem::checkReady(const Place& Where) {
    // Name and drive errors come before readiness. A missing folder is not reported here; each
    // caller decides what it means.
    if (Where.Error == ErrorNumber::DeviceUnavailable) throw OperationError(Where.Error, "Device unavailable");
    if (Where.Error == ErrorNumber::BadFileName) throw OperationError(Where.Error, "Bad file name");
    if (Where.On && !Where.On->Ready) throw OperationError(ErrorNumber::DiskNotReady, "Disk not ready");
}

// ---- Looking, without failing ----------------------------------------------------------------

FileSystem::Node* FileSystem::currentFolderNode() const { return folderAt(currentFolderText(), true); }

FileSystem::Node* FileSystem::folderAt(const std::string& Path, bool FromStart) const {
    // Readiness is not checked, so a folder on a drive that is not ready is still found; callers
    // that must fail then use openFolder.
    Node* Found = resolveNode(resolve(Path, FromStart));
    return Found && Found->Folder ? Found : nullptr;
}

std::optional<std::string> FileSystem::contents(const std::string& Path) const {
    // Marks, locks and readiness play no part, and the path must name its drive. A folder or a
    // missing file gives no value, while an empty file gives an empty string.
    const Node* Found = resolveNode(resolve(Path, true));
    if (!Found || Found->Folder) return std::nullopt;
    return Found->Contents;
}

const FileSystem::Drive* FileSystem::driveOf(const Node* Folder) const {
    if (!Folder) return nullptr;
    while (Folder->Parent) Folder = Folder->Parent;
    for (const auto& D : Drives) {
        // The top node is matched by address. A node reached through an alias climbs to the drive
        // that really holds it, never to the alias.
        if (&D->Root == Folder) return D.get();
    }
    return nullptr;
}

const FileSystem::Drive* FileSystem::findDrive(const std::string& Letter) const { return driveNamed(Letter); }

std::string FileSystem::pathOf(const Node* Folder) const {
    std::string Path;
    // Built from the end backwards: for b.txt in folder a, first "b.txt", then "a\b.txt", with
    // "c:\" put in front below. Folders end in a backslash, files do not, and a root gives "c:\".
    // Folder must not be null.
    for (const Node* At = Folder; At->Parent; At = At->Parent) Path = At->Name + (At->Folder ? "\\" : "") + Path;
    const Drive* D = driveOf(Folder);
    return (D ? D->Letter : std::string("?:")) + "\\" + Path;
}

std::vector<std::string> FileSystem::driveEntries() const {
    std::vector<const Drive*> Listed;
    for (const auto& D : Drives) {
        // Aliases can be used in paths but are not offered in the drive list.
        if (!D->AliasOf) Listed.push_back(D.get());
    }
    // A drive list shows its drives in letter order.
    std::sort(Listed.begin(), Listed.end(), [](const Drive* A, const Drive* B) { return Folded(A->Letter) < Folded(B->Letter); });
    std::vector<std::string> Entries;
    // The entry starts with the letter and colon, as in "d: [data]" or plain "d:"; the drive list
    // control relies on those first two characters.
    for (const Drive* D : Listed) Entries.push_back(D->Letter + (D->Shown.empty() ? "" : " [" + D->Shown + "]"));
    return Entries;
}

unsigned FileSystem::driveType(const std::string& Root) const {
    const Drive* D = driveNamed(Root);
    return D ? D->Type : DriveType::NoRootDir;
}

std::string FileSystem::identity(const std::string& Path) const {
    const Place Where = resolve(Path);
    if (Where.Parent) {
        std::ostringstream Key;
        // Different spellings of a file, and paths through an alias, meet in one key: the folder's
        // address and the folded name. KeyIn builds the same form, and the two must stay alike,
        // because both are used to search Locks and Staging.
        Key << static_cast<const void*>(Where.Parent) << '|' << Folded(Where.Name);
        return Key.str();
    }
    // With no folder to point to, the folded text without trailing backslashes serves as the key.
    std::string Text = Folded(Path);
    while (Text.size() > 1 && Text.back() == '\\') Text.pop_back();
    return Text;
}

bool FileSystem::locked(const std::string& Path) const {
    return std::find(Locks.begin(), Locks.end(), identity(Path)) != Locks.end();
}

std::optional<std::string> FileSystem::redirectedPath(const std::string& Path) const {
    if (VirtualStoreRoot.empty() || !HasDrive(Path)) return std::nullopt;
    for (const std::string& Folder : VirtualisedFolders) {
        // The backslash test stops "c:\apps2\a.ini" from matching "c:\apps", and the length test
        // demands something after it. With root R, "C:\Apps\a.ini" passes and becomes R +
        // "\Apps\a.ini", the drive dropped. This compares text alone and resolves nothing.
        if (Path.size() > Folder.size() + 1 && Path[Folder.size()] == '\\' &&
            Folded(Path.substr(0, Folder.size())) == Folded(Folder)) {
            return VirtualStoreRoot + Path.substr(2);
        }
    }
    return std::nullopt;
}

// ---- The operations behind the services ------------------------------------------------------

bool FileSystem::probe(const std::string& Path) const {
    const Place Where = resolve(Path);
    // A bad name or a drive that is not ready throws; a missing folder or file is merely false.
    checkReady(Where);
    if (Where.Name.empty()) return false;
    const Node* Found = resolveNode(Where);
    const unsigned Hiding = static_cast<unsigned>(Mark::Hidden | Mark::System | Mark::ReparsePoint);
    // A hidden, system or reparse-point file counts as absent; a read-only one is found.
    return Found && !Found->Folder && (static_cast<unsigned>(Found->Marks) & Hiding) == 0;
}

std::string FileSystem::profileText(const std::string& FileName) const {
    const Place Where = resolve(FileName);
    checkReady(Where);
    const Node* Found = Where.Name.empty() ? nullptr : resolveNode(Where);
    // A missing file reads as empty text, but an unready drive or a bad name has already thrown
    // above.
    return Found && !Found->Folder ? Found->Contents : std::string();
}

// A change to Path, which Existing is when it exists: refused for a file another program
// holds, on a write-protected medium, and for a read-only file or a folder.
void FileSystem::refuseChange(const Place& Where, const Node* Existing, const std::string& Path) const {
    // The order decides which error is raised when several apply: a locked file on a protected
    // medium reports FileInUse. For a new file Existing is null, and the lock, medium and rights
    // checks are the ones that count.
    if (locked(Path)) throw OperationError(ErrorNumber::FileInUse, "Permission denied");
    if (Where.On && Where.On->WriteProtected) throw OperationError(ErrorNumber::PathAccessError, "The media is write protected");
    if (refusedForRights(Where)) throw OperationError(ErrorNumber::PathAccessError, "Access to " + Path + " is denied");
    if (Existing && Existing->Folder) {
        throw OperationError(ErrorNumber::PathAccessError, Path + " is not a regular file but a folder");
    }
    if (Existing && (static_cast<unsigned>(Existing->Marks) & static_cast<unsigned>(Mark::ReadOnly))) {
        throw OperationError(ErrorNumber::PathAccessError, Path + " is read-only");
    }
}

void FileSystem::stageCopy(const std::string& Source, const std::string& Target) {
    // The lock is tested before the path is checked, so a locked source reports FileInUse even
    // when its drive is not ready.
    if (locked(Source)) throw OperationError(ErrorNumber::FileInUse, "Permission denied");
    const Place From = resolve(Source);
    checkReady(From);
    const Node* Original = From.Name.empty() ? nullptr : resolveNode(From);
    if (!Original) throw OperationError(ErrorNumber::FileNotFound, "File not found");
    if (Original->Folder) throw OperationError(ErrorNumber::PathAccessError, Source + " is not a regular file but a folder");
    const Place To = resolve(Target);
    checkReady(To);
    if (!To.Parent) throw OperationError(ErrorNumber::PathNotFound, "Path not found");
    if (To.Name.empty()) throw OperationError(ErrorNumber::BadFileName, "Bad file name");
    // A refusal shows already at staging; commitStaged asks again because locks and protection may
    // change in between.
    refuseChange(To, To.Parent->child(To.Name), Target);
    // The contents are copied now, so later changes to the source do not reach the target. Staging
    // the same target again replaces the earlier copy.
    Staging[identity(Target)] = {Target, Original->Contents};
}

// One step: the target is the old file until the commit, and keeps its marks through it.
void FileSystem::commitStaged(const std::string& Target) {
    const Place To = resolve(Target);
    checkReady(To);
    const auto Found = Staging.find(identity(Target));
    if (!To.Parent || To.Name.empty() || Found == Staging.end()) {
        throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
    }
    Node* Existing = To.Parent->child(To.Name);
    // If this throws, the staged copy stays, so the commit can be tried again or the copy
    // discarded.
    refuseChange(To, Existing, Target);
    // An existing node is reused and so also keeps its serial and the spelling of its name; the
    // file method, by contrast, gives a new serial.
    Node* Made = Existing ? Existing : To.Parent->add(To.Name, false);
    Made->Contents = std::move(Found->second.Contents);
    Staging.erase(Found);
}

// False means nothing was staged for the target. No readiness or lock check is made, so clearing
// up works when the drive has failed.
bool FileSystem::discardStaged(const std::string& Target) { return Staging.erase(identity(Target)) > 0; }

std::vector<std::string> FileSystem::staged() const {
    std::vector<std::string> Targets;
    // These are the paths as the caller gave them, not the internal keys.
    for (const auto& [Key, File] : Staging) Targets.push_back(File.Target);
    return Targets;
}

// A read-only mark does not keep a file from removal; a write-protected medium does.
void FileSystem::removeFile(const std::string& Path) {
    if (locked(Path)) throw OperationError(ErrorNumber::FileInUse, "Permission denied");
    const Place Where = resolve(Path);
    checkReady(Where);
    Node* Found = Where.Name.empty() ? nullptr : resolveNode(Where);
    if (!Found || Found->Folder) throw OperationError(ErrorNumber::FileNotFound, "File not found");
    if (Where.On && Where.On->WriteProtected) throw OperationError(ErrorNumber::PathAccessError, "The media is write protected");
    if (refusedForRights(Where)) throw OperationError(ErrorNumber::PathAccessError, "Access to " + Path + " is denied");
    // Found is not null here, so the place has a parent. The node is destroyed by this call.
    Where.Parent->drop(Found);
}

FolderSeen FileSystem::seeFolder(const std::string& Path) const {
    const Place Where = resolve(Path);
    // A bad name or unknown drive gives a default result instead of an exception, which leaves an
    // unready drive as the one failure checkReady can raise here.
    if (Where.Error) return {};
    checkReady(Where);
    const Node* Found = resolveNode(Where);
    if (!Found || !Found->Folder) return {FolderSeen::Kind::NoFolder, {}};
    // The node's address identifies the folder: different spellings give the same text, and after
    // swapFolders the same path gives another one.
    return {FolderSeen::Kind::Folder, std::to_string(reinterpret_cast<std::uintptr_t>(Found))};
}

bool FileSystem::refusedForRights(const Place& Where) const {
    if (Elevated) return false;
    // The climb runs from the containing folder to the root, so a restriction on "c:\apps" also
    // refuses "c:\apps\x\a.ini". A place without a parent is not refused.
    for (const Node* Folder = Where.Parent; Folder; Folder = Folder->Parent) {
        if (std::find(AdminOnly.begin(), AdminOnly.end(), Folder) != AdminOnly.end()) return true;
    }
    return false;
}

bool FileSystem::needsAdministrator(const std::string& Path) const {
    const Place Where = resolve(Path);
    checkReady(Where);
    // Without an existing folder there is nothing to judge, so this fails rather than answer no.
    // Once Elevated is set, the answer for a folder that exists is no.
    if (!Where.Parent) throw OperationError(ErrorNumber::PathNotFound, "Path not found");
    return refusedForRights(Where);
}

const FileSystem::Node& FileSystem::openFolder(const std::string& Path) const {
    const Place Where = resolve(Path);
    checkReady(Where);
    const Node* Found = resolveNode(Where);
    if (!Found || !Found->Folder) throw OperationError(ErrorNumber::PathNotFound, "Path not found");
    // This is the live node, not a copy: later changes show through it, and it ends when the
    // folder is removed.
    return *Found;
}

// ---- Held folders ----------------------------------------------------------------------------

namespace {
std::string KeyIn(const FileSystem::Node* Folder, const std::string& Name) {
    std::ostringstream Key;
    // The form must match identity, so that a lock set by path is found when a file is reached
    // through its folder node.
    Key << static_cast<const void*>(Folder) << '|' << Folded(Name);
    return Key.str();
}
}  // namespace

FileSystem::Node* FileSystem::holdFolder(const std::string& Path) {
    const Place Where = resolve(Path);
    checkReady(Where);
    Node* Found = resolveNode(Where);
    if (!Found || !Found->Folder) throw OperationError(ErrorNumber::PathNotFound, "Path not found");
    // The folder and all its parents are examined, so a junction higher up refuses the hold as
    // well.
    for (const Node* On = Found; On; On = On->Parent) {
        if (static_cast<unsigned>(On->Marks) & static_cast<unsigned>(Mark::ReparsePoint)) {
            throw OperationError(ErrorNumber::PathAccessError,
                                 Path + " is reached through a junction, so the update does not write there");
        }
    }
    if (std::find(HeldFolders.begin(), HeldFolders.end(), Found) != HeldFolders.end()) {
        throw OperationError(ErrorNumber::FileInUse, "Another update of " + Path + " is running");
    }
    // A folder has one holder at a time, so the caller must give it back through releaseFolder
    // before it can be held again. The hold is on the node and follows it through swapFolders.
    HeldFolders.push_back(Found);
    return Found;
}

void FileSystem::releaseFolder(const Node* Folder) {
    const auto Found = std::find(HeldFolders.begin(), HeldFolders.end(), Folder);
    // Releasing a folder that is not held does nothing; otherwise one entry is removed.
    if (Found != HeldFolders.end()) HeldFolders.erase(Found);
}

void FileSystem::heldByAnotherUpdate(const std::string& Folder, bool Held) {
    Node* At = makeFolders(Folder);
    if (Held) {
        // Added without the checks of holdFolder, whose next call for this folder then raises
        // FileInUse. Calling this twice with true needs two releases.
        HeldFolders.push_back(At);
    } else {
        releaseFolder(At);
    }
}

const FileSystem::Node& FileSystem::openFile(const std::string& Path) const {
    if (locked(Path)) throw OperationError(ErrorNumber::FileInUse, "Permission denied");
    const Place From = resolve(Path);
    checkReady(From);
    // A path that ends in a backslash has no name and reports FileNotFound, even if the folder
    // exists.
    const Node* Found = From.Name.empty() ? nullptr : resolveNode(From);
    if (!Found) throw OperationError(ErrorNumber::FileNotFound, "File not found");
    if (Found->Folder) throw OperationError(ErrorNumber::PathAccessError, Path + " is not a regular file but a folder");
    return *Found;
}

bool FileSystem::probeIn(const Node* Folder, const std::string& Name) const {
    const Drive* On = driveOf(Folder);
    if (On && !On->Ready) throw OperationError(ErrorNumber::DiskNotReady, "Disk not ready");
    // The name is looked up directly in the given node, so neither the current folder nor a change
    // in the path above it affects the answer. Folder must not be null.
    const Node* Found = Folder->child(Name);
    const unsigned Hiding = static_cast<unsigned>(Mark::Hidden | Mark::System | Mark::ReparsePoint);
    return Found && !Found->Folder && (static_cast<unsigned>(Found->Marks) & Hiding) == 0;
}

void FileSystem::refuseChangeIn(Node* Folder, const std::string& Name, const std::string& Shown) const {
    Place Where;
    Where.On = driveOf(Folder);
    Where.Parent = Folder;
    Where.Name = Name;
    if (Where.On && !Where.On->Ready) throw OperationError(ErrorNumber::DiskNotReady, "Disk not ready");
    // The lock is looked up by node and name, because Shown may by now lead to another folder;
    // refuseChange then tests the lock on Shown as well.
    if (std::find(Locks.begin(), Locks.end(), KeyIn(Folder, Name)) != Locks.end()) {
        throw OperationError(ErrorNumber::FileInUse, "Permission denied");
    }
    refuseChange(Where, Folder->child(Name), Shown);
}

void FileSystem::stageIn(Node* Folder, const std::string& Name, std::string Contents, const std::string& Shown) {
    // Refused before anything is stored, so an earlier staged copy survives a refusal.
    refuseChangeIn(Folder, Name, Shown);
    Staging[KeyIn(Folder, Name)] = {Shown, std::move(Contents)};
}

void FileSystem::commitIn(Node* Folder, const std::string& Name, const std::string& Shown) {
    const auto Found = Staging.find(KeyIn(Folder, Name));
    if (Found == Staging.end()) throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
    // Checked again at the commit; on failure the staged copy remains for another try or for
    // discardIn.
    refuseChangeIn(Folder, Name, Shown);
    Node* Existing = Folder->child(Name);
    Node* Made = Existing ? Existing : Folder->add(Name, false);
    // The contents are moved out before the entry is erased; an existing file keeps its marks.
    Made->Contents = std::move(Found->second.Contents);
    Staging.erase(Found);
}

bool FileSystem::discardIn(const Node* Folder, const std::string& Name) { return Staging.erase(KeyIn(Folder, Name)) > 0; }

void FileSystem::swapFolders(const std::string& A, const std::string& B) {
    Node* First = folderAt(A, true);
    Node* Second = folderAt(B, true);
    // Both must exist and neither may be a root. They must also be two different folders, neither
    // inside the other, since each is detached and hung under the other's parent.
    if (!First || !Second || !First->Parent || !Second->Parent) throw std::logic_error("two folders to swap: " + A + ", " + B);
    Node* FirstParent = First->Parent;
    Node* SecondParent = Second->Parent;
    const auto Take = [](Node* Parent, Node* Child) {
        auto Owned = std::find_if(Parent->Children.begin(), Parent->Children.end(), [&](const auto& C) { return C.get() == Child; });
        // Ownership is taken out before the empty slot is erased; otherwise the erase would
        // destroy the folder and its contents.
        std::unique_ptr<Node> Kept = std::move(*Owned);
        Parent->Children.erase(Owned);
        Parent->Index.erase(Folded(Child->Name));
        return Kept;
    };
    // Both are detached before the names change, because Take removes the index entries under the
    // old names.
    std::unique_ptr<Node> FirstOwned = Take(FirstParent, First), SecondOwned = Take(SecondParent, Second);
    // With "a" under P and "b" under Q, the first node becomes "b" under Q and the second "a"
    // under P. Each path now leads to the other folder's contents, while pointers held to a node
    // still follow that node.
    std::swap(First->Name, Second->Name);
    First->Parent = SecondParent;
    Second->Parent = FirstParent;
    SecondParent->Index[Folded(First->Name)] = First;
    SecondParent->Children.push_back(std::move(FirstOwned));
    FirstParent->Index[Folded(Second->Name)] = Second;
    FirstParent->Children.push_back(std::move(SecondOwned));
}

// ---- Describing the drives -------------------------------------------------------------------

void FileSystem::describe(std::ostream& Out) const {
    // One budget of 300 entries covers all drives together, which keeps a failure message
    // readable.
    int Budget = 300;
    // A std::function, so that the lambda can call itself through the captured reference.
    const std::function<void(const Node&, int)> Tree = [&](const Node& N, int Depth) {
        for (const auto& Child : N.Children) {
            if (--Budget < 0) return;
            Out << std::string(static_cast<std::size_t>(Depth * 2 + 4), ' ') << Child->Name << (Child->Folder ? "\\" : "");
            if (!Child->Folder) Out << "  " << Quoted(Child->Contents.substr(0, 60));
            if (Child->Marks != Mark::None) Out << "  [marked " << static_cast<unsigned>(Child->Marks) << "]";
            Out << "\n";
            Tree(*Child, Depth + 1);
        }
    };
    for (const auto& D : Drives) {
        Out << "  drive " << D->Letter << " type " << D->Type << (D->Ready ? "" : " NOT READY");
        // An alias shows its target instead of a tree, so the same files are not listed twice or
        // charged to the budget again.
        if (D->AliasOf) Out << " = " << pathOf(D->AliasOf);
        Out << "\n";
        if (!D->AliasOf) Tree(D->Root, 0);
    }
    // The budget drops below zero when a 301st entry is met, so exactly 300 entries print without
    // this line.
    if (Budget < 0) Out << "    ... (more files)\n";
    for (const Node* Folder : AdminOnly) Out << "  only an administrator may write " << pathOf(Folder) << "\n";
    if (!VirtualStoreRoot.empty()) Out << "  VirtualStore " << Quoted(VirtualStoreRoot) << "\n";
    if (Elevated) Out << "  running with an administrator's rights\n";
}

}  // namespace kestrune::sim
