// What the updater's logic needs from the machine it runs on, apart from the window and its
// controls (controls.h). Every operation may fail with an OperationError unless it says
// otherwise. Texts are UTF-8; paths are Windows-style texts ("c:\apps\kestrune\") that each
// machine maps to its own files.
#pragma once

#include <cstdint>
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
    OkInformation = 64,
    OkCancelInformation = 65,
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

    /// Target becomes a complete copy of Source, replacing a file of that name. Atomic: at
    /// every instant the target is either the complete old file or the complete new one, also
    /// across a crash once it returns, and a failure leaves the target as it was.
    virtual void CopyOver(const std::string& Source, const std::string& Target) = 0;

    /// Removes the file; fails when there is none.
    virtual void RemoveFile(const std::string& Path) = 0;

    /// Whether the two paths name the same existing folder, however each is spelled (letter
    /// case, a trailing separator, another path to it). False when either cannot be found.
    virtual bool IsSameFolder(const std::string& A, const std::string& B) = 0;

    /// The updater's own folder, with or without a trailing backslash.
    virtual std::string ProgramFolder() = 0;

    /// The type of the drive whose root is Root ("c:\"): DriveType values; never fails.
    virtual unsigned GetDriveTypeA(const std::string& Root) = 0;

    /// A modal message box; returns the button that answered it. Without a title the box
    /// shows DefaultMessageTitle.
    virtual Answer ShowMessage(const std::string& Text, MessageStyle Style,
                               const std::optional<std::string>& Title) = 0;

    /// Handles the pending window events, their handlers included, before it returns.
    virtual void YieldToUi() = 0;

    virtual DateTime CurrentTime() = 0;

    /// Ends the program at once: nothing after it runs.
    [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace kestrune
