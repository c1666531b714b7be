// Linux services: only POSIX calls here. The window's part (message boxes and the event
// pump) comes from the toolkit's machine, which derives from this class.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/drives.h"
#include "platform/posix/hidden_folder_list.h"
#include "platform/posix/folder_reader.h"
#include "platform/posix/search_read_ahead.h"
#include "platform/services.h"

namespace kestrune::posix {

class PosixServices : public Services {
public:
    /// Arguments: the program's arguments without the program name.
    PosixServices(DriveTable Drives, std::vector<std::string> Arguments);

    std::string CommandLine() override;
    std::string ReadSetting(const std::string& Application, const std::string& Section,
                            const std::string& Key) override;
    bool ProbeFile(const std::string& Path) override;
    std::uint32_t GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                           const std::string& Default, char* Buffer,
                                           std::uint32_t Size, const std::string& FileName) override;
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
    DateTime CurrentTime() override;
    [[noreturn]] void EndProgram(ExitStatus How) override;

    const DriveTable& Drives() const { return DriveList; }
    FolderReader& Reader() { return Folders; }

    /// The read-ahead of the search's lister (DirectoryFindBox).
    SearchReadAhead& ReadAhead() { return Helpers; }

    /// Called whenever time can pass: what is kept of the file system is dropped, and the
    /// read-ahead stops until the search lists its next folder.
    void ForgetFileSystem() {
        Folders.Forget();
        Helpers.Stop();
    }

    /// The settings file that ReadSetting reads for an application.
    static std::string SettingsFile(const std::string& Application);

private:
    DriveTable DriveList;
    FolderReader Folders;
    std::vector<std::string> Arguments;
    // After the drive table: its helpers read the table until they end.
    SearchReadAhead Helpers;
};

/// The largest settings or profile file that is read; a larger one holds no value.
inline constexpr std::size_t MaxProfileFileSize = 1 << 20;

/// The whole text of a settings or profile file, or nothing when the name is not a regular
/// file or the file is larger than MaxProfileFileSize. Never waits for a writer. Throws
/// OperationError when the file cannot be found or read.
std::optional<std::string> ReadProfileFile(const std::string& HostPath);

}  // namespace kestrune::posix
