// What the updater's logic needs from the machine it runs on, apart from the window and its
// controls (controls.h). Every operation may fail with an OperationError unless it says
// otherwise. Texts are UTF-8; paths are Windows-style texts ("c:\apps\kestrune\") that each
// machine maps to its own files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace kestrune {

/// Message box styles, with their Windows values: buttons plus icon.
enum class MessageStyle : int {
    OkOnly = 0,
    OkCritical = 16,
    OkCancelQuestion = 33,
    YesNoQuestion = 36,
    OkExclamation = 48,
    OkInformation = 64,
    OkCancelInformation = 65,
};

/// What a machine can tell of a path taken as a folder.
struct FolderSeen {
    enum class Kind {
        Folder,      // a folder, whose identity was read
        NoFolder,    // certainly no folder: nothing is there, or a file
        CannotTell,  // its identity cannot be read, nor whether it is a folder
    };
    Kind Seen = Kind::CannotTell;
    /// For a Folder: equal for two paths exactly when they name one folder.
    std::string Identity;
};

/// How a run ended, with the program's exit status for each: scripts that run an update kit
/// read it.
enum class ExitStatus : int {
    Updated = 0,        // both new files are installed
    NotUpdated = 1,     // the user ended the program before an update was made
    Failed = 2,         // a failure or a refusal ended it without an update
};

/// The button that answered a message box, with its Windows value.
enum class Answer : int { OK = 1, Cancel = 2, Yes = 6, No = 7 };

/// Drive types as the system's drive-type query returns them.
namespace DriveType {
inline constexpr unsigned Unknown = 0;
inline constexpr unsigned NoRootDir = 1;
inline constexpr unsigned Removable = 2;
inline constexpr unsigned Fixed = 3;
inline constexpr unsigned Remote = 4;
inline constexpr unsigned CdRom = 5;
inline constexpr unsigned RamDisk = 6;
}  // namespace DriveType

/// A point in time, in milliseconds of some fixed epoch.
struct DateTime {
    std::int64_t Milliseconds = 0;
};

/// A replacement file as the update opened it, once: what is copied, summed and removed is
/// this file, whatever its name comes to name meanwhile.
class OpenedFile {
public:
    virtual ~OpenedFile() = default;
};

/// A folder that the update opened once and holds until it ends. Every look, create, rename
/// and removal in it goes through the handle, never through the folder's path again, so
/// renaming a folder on the way or putting a link in its place redirects nothing. Names are
/// plain file names in the folder.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;

    /// Whether Name is an ordinary file in the held folder, as ProbeFile tells.
    virtual bool HasFile(const std::string& Name) = 0;

    /// Copies From to a staging file that this run creates in the held folder for Name, and
    /// keeps open until Commit or Discard: nobody else's file is ever used as one, and a name
    /// that someone left is neither used nor a reason to fail. Fails as StageCopy does. The
    /// SHA-256 of the bytes staged (64 lower-case hex digits), or nothing when this machine
    /// cannot tell.
    virtual std::optional<std::string> Stage(OpenedFile& From, const std::string& Name) = 0;

    /// The staged file takes Name's place in one atomic step, as CommitStaged promises, with
    /// the old file's owner and group and at most its permission bits (never more than
    /// rwxrwxrwx), set on the staged file's handle. Afterwards Name is the staged file itself,
    /// or the commit fails with PathAccessError.
    virtual void Commit(const std::string& Name) = 0;

    /// Removes the staging file for Name when there is one; never fails.
    virtual void Discard(const std::string& Name) noexcept = 0;
};

/// The title that a message box without a title of its own shows.
inline constexpr const char* DefaultMessageTitle = "Kestrune Updater";

class Services {
public:
    virtual ~Services() = default;

    /// The text after the program name, without the blanks that separate the two;
    /// otherwise unchanged.
    virtual std::string CommandLine() = 0;

    /// The per-user stored text under application, section and key, or empty when nothing is
    /// stored there.
    virtual std::string ReadSetting(const std::string& Application, const std::string& Section,
                                    const std::string& Key) = 0;

    /// True only when an ordinary file is found under that name; folders, hidden and system
    /// files are not. Names match as the machine's file system matches them. A bare name is
    /// looked up in the current folder.
    virtual bool ProbeFile(const std::string& Path) = 0;

    /// The profile reader: writes the value of Key in Section of the profile file FileName,
    /// or Default when the file, the section or the key is missing, into Buffer, cut to
    /// Size - 1 bytes and ended by a NUL. Bytes after the NUL are left untouched. Returns the
    /// number of bytes written before the NUL.
    virtual std::uint32_t GetPrivateProfileStringA(const std::string& Section,
                                                   const std::string& Key,
                                                   const std::string& Default, char* Buffer,
                                                   std::uint32_t Size,
                                                   const std::string& FileName) = 0;

    /// Copies Source, which must be a regular file (a link, a folder, a device or a pipe is
    /// refused with PathAccessError saying what it is), to Target's staging file: one fixed
    /// name per target, in Target's folder, so a staging file that an earlier run left is
    /// overwritten. Exactly the bytes Source held when it was opened are copied and flushed;
    /// a Source whose size changed meanwhile fails. Fails too, before copying, when Target
    /// exists and cannot be replaced (as CommitStaged says), so that a refusal comes before
    /// either file is swapped. Target itself is never touched; a failure leaves no staging
    /// file. Descriptions of a file's own fault name the file ("c:\apps\ABC.mdb is read-only").
    virtual void StageCopy(const std::string& Source, const std::string& Target) = 0;

    /// Target's staging file takes Target's place in one atomic step: at every instant Target
    /// is the complete old file or the complete new one, also across a crash once it
    /// returns. A replaced Target's permission bits (never more than rwxrwxrwx), owner and
    /// group (on Windows its security, marks and streams) carry over where the system allows.
    /// Fails with FileInUse only when another program holds Target, with PathAccessError when
    /// Target is read-only or may not be written; a failure leaves Target and the staging
    /// file as they were.
    virtual void CommitStaged(const std::string& Target) = 0;

    /// Removes Target's staging file when there is one; never fails.
    virtual void DiscardStaged(const std::string& Target) noexcept = 0;

    /// Target becomes a complete copy of Source, replacing a file of that name: a staged copy
    /// committed at once, with the promises of both.
    void CopyOver(const std::string& Source, const std::string& Target) {
        try {
            StageCopy(Source, Target);
            CommitStaged(Target);
        } catch (const OperationError&) {
            DiscardStaged(Target);
            throw;
        }
    }

    /// Removes the file; fails when there is none. A read-only mark alone does not keep it
    /// (it is the updater's own file to consume); FileInUse only when another program holds
    /// it, PathAccessError when it may not be removed (a write-protected medium, a folder
    /// that may not be written).
    virtual void RemoveFile(const std::string& Path) = 0;

    /// Opens the folder Folder for the update and holds it: reached from its drive's root
    /// without following a link on the way (a link or junction is refused with
    /// PathAccessError, naming the folder), and taken for this update alone: FileInUse while
    /// another update of the same folder runs.
    virtual std::unique_ptr<HeldFolder> HoldFolder(const std::string& Folder) = 0;

    /// Opens the replacement file Path once for reading: refused with PathAccessError unless
    /// it is a regular file with a single name (a link, a folder, a device, a pipe, or a
    /// file with further hard links), FileNotFound when there is none.
    virtual std::unique_ptr<OpenedFile> OpenReplacement(const std::string& Path) = 0;

    /// Removes the replacement File from its folder, as RemoveFile does, but only while its
    /// name still names that very file: PathAccessError when the name now names another.
    virtual void RemoveReplacement(OpenedFile& File) = 0;

    /// The whole text of a small file of the update kit (a list of sums), or nothing when
    /// there is no such file. Fails when the file cannot be read or is larger than 1 MiB.
    virtual std::optional<std::string> ReadKitFile(const std::string& Path) = 0;

    /// Whether the two paths name the same folder, however each is spelled (letter case, a
    /// trailing separator, another path to it). False when either certainly names no folder
    /// (nothing is there, or a file). When a folder's identity cannot be read, the fully
    /// resolved paths decide; when neither can decide, the answer is true, so that a caller
    /// that must not mistake one folder for the other stays on the safe side. The rule is the
    /// same on every machine; each machine only tells what it sees (SeeFolder, ResolvedName).
    bool IsSameFolder(const std::string& A, const std::string& B) {
        using Kind = FolderSeen::Kind;
        const FolderSeen First = SeeFolder(A), Second = SeeFolder(B);
        if (First.Seen == Kind::Folder && Second.Seen == Kind::Folder) return First.Identity == Second.Identity;
        if (First.Seen == Kind::NoFolder || Second.Seen == Kind::NoFolder) return false;
        const std::optional<std::string> FirstName = ResolvedName(A);
        const std::optional<std::string> SecondName = FirstName ? ResolvedName(B) : std::nullopt;
        return !FirstName || !SecondName || *FirstName == *SecondName;
    }

    /// What the machine can tell of Path taken as a folder: its identity, that it certainly
    /// names no folder, or that it cannot tell.
    virtual FolderSeen SeeFolder(const std::string& Path) = 0;

    /// Path fully resolved (links followed, "." and ".." gone, no trailing separator), in a
    /// form that is equal for two paths exactly when the file system takes them for one name;
    /// nothing when it cannot be had. Never fails.
    virtual std::optional<std::string> ResolvedName(const std::string& Path) = 0;

    /// The updater's own folder, with or without a trailing backslash.
    virtual std::string ProgramFolder() = 0;

    /// Where the system keeps the current user's own copy of the file Path for programs that
    /// run without a manifest, as the main program does (on Windows, its VirtualStore): a full
    /// path that ends with Path's own last name. Nothing when this machine does not redirect
    /// such a program's writes to Path. Whether the copy exists is not part of the answer.
    virtual std::optional<std::string> RedirectedPath(const std::string& Path) = 0;

    /// Whether creating or replacing the file Path takes rights that the current user has only
    /// when the system raises them for UpdateElevated; false on a machine that cannot raise
    /// them. Only rights count: a read-only mark or another program's hold does not.
    virtual bool NeedsElevation(const std::string& Path) = 0;

    /// Runs the update of Folder for set SetName as a separate step with an administrator's
    /// rights, once the user has agreed in the system's own prompt, and waits for it to end;
    /// the step tells the user its outcome itself. How the step ended, or nothing when the user
    /// declined. Fails with OperationError when the step cannot be started or ends without one.
    virtual std::optional<ExitStatus> UpdateElevated(const std::string& Folder, const std::string& SetName) = 0;

    /// The type of the drive whose root is Root ("c:\"): DriveType values; never fails.
    virtual unsigned GetDriveTypeA(const std::string& Root) = 0;

    /// A modal message box; returns the button that answered it. Without a title the box
    /// shows DefaultMessageTitle.
    virtual Answer ShowMessage(const std::string& Text, MessageStyle Style,
                               const std::optional<std::string>& Title) = 0;

    /// Handles the pending window events, their handlers included, before it returns.
    virtual void YieldToUi() = 0;

    virtual DateTime CurrentTime() = 0;

    /// Ends the program at once with the exit status of How: nothing after it runs.
    [[noreturn]] virtual void EndProgram(ExitStatus How) = 0;
};

}  // namespace kestrune
