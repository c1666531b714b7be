// Windows services: the updater's platform services on the wide Windows API.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"
#include "platform/win32/search_read_ahead.h"

namespace kestrune::win32 {

class NativeFindForm;

class WindowsServices final : public Services {
public:
    /// The window that owns the message boxes and whose events the pump hands out. Without
    /// one, boxes have no owner and the pump serves the thread's other windows only.
    void AttachWindow(NativeFindForm* Window) { Window_ = Window; }
    /// This process is the update step with administrator rights: the folder it holds must
    /// be one that nobody without those rights may change.
    void RunAsElevatedStep() { ElevatedStep_ = true; }

    std::string CommandLine() override;
    std::string ReadSetting(const std::string& Application, const std::string& Section,
                            const std::string& Key) override;
    bool ProbeFile(const std::string& Path) override;
    std::uint32_t GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                           const std::string& Default, char* Buffer,
                                           std::uint32_t Size,
                                           const std::string& FileName) override;
    void StageCopy(const std::string& Source, const std::string& Target) override;
    void CommitStaged(const std::string& Target) override;
    void DiscardStaged(const std::string& Target) noexcept override;
    void RemoveFile(const std::string& Path) override;
    FolderSeen SeeFolder(const std::string& Path) override;
    std::optional<std::string> ResolvedName(const std::string& Path) override;
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& Folder) override;
    std::unique_ptr<OpenedFile> OpenReplacement(const std::string& Path) override;
    void RemoveReplacement(OpenedFile& File) override;
    std::optional<std::string> ReadKitFile(const std::string& Path) override;
    std::string ProgramFolder() override;
    std::optional<std::string> RedirectedPath(const std::string& Path) override;
    bool NeedsElevation(const std::string& Path) override;
    std::optional<ExitStatus> UpdateElevated(const std::string& Folder, const std::string& SetName) override;
    unsigned GetDriveTypeA(const std::string& Root) override;
    Answer ShowMessage(const std::string& Text, MessageStyle Style,
                       const std::optional<std::string>& Title) override;
    void YieldToUi() override;
    DateTime CurrentTime() override;
    [[noreturn]] void EndProgram(ExitStatus How) override;

    /// The read-ahead of the search's lister (DirectoryFindBox).
    SearchReadAhead& ReadAhead() { return Helpers; }

private:
    NativeFindForm* Window_ = nullptr;
    bool ElevatedStep_ = false;
    SearchReadAhead Helpers;
};

/// The full path of the updater's own exe.
std::wstring OwnProgram();

/// The command line's text after the program name and the blanks that follow it; a quoted
/// program name ends at its closing quote.
std::wstring ArgumentsOf(std::wstring_view CommandLine);

/// The one name of the staging file that StageCopy writes beside Target before it takes
/// Target's place.
std::string StagingNameFor(const std::string& Target);

}  // namespace kestrune::win32
