// Windows held folder: the update's changes in the installation folder, each made through a
// handle, and the replacement files opened once and held; StageCopy's work on a path as well.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/services.h"

namespace kestrune::win32 {

/// The folder Folder held for the update (HoldFolder): a plain folder reached through no
/// junction or link, with the update lock of its identity taken. ElevatedStep also refuses a
/// folder that someone without administrator rights may change.
std::unique_ptr<HeldFolder> HoldInstallationFolder(const std::string& Folder, bool ElevatedStep);

/// The replacement file at Path opened and held (OpenReplacement): a plain file of one name,
/// opened to be removed later where its medium allows.
std::unique_ptr<OpenedFile> OpenReplacementFile(const std::string& Path);

/// Removes the opened replacement File through its own handle. A file opened for reading
/// alone is closed instead, and its path returned: only the path can remove it.
std::optional<std::string> RemoveOpenedReplacement(OpenedFile& File);

/// StageCopy, CommitStaged, DiscardStaged and RemoveFile on paths: each change is made
/// through the handle of the target's folder.
void StageCopyBeside(const std::string& Source, const std::string& Target);
void CommitStagedCopy(const std::string& Target);
void DiscardStagedCopy(const std::string& Target) noexcept;
void RemoveFileByPath(const std::string& Path);

}  // namespace kestrune::win32
