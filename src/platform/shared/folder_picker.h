// What every machine's folder lists share: the drive entries, the entries that stand for a
// drive's current folder, and the rows of the folder picker. Portable text work, no system calls:
// each machine keeps only the listing of a folder and the drawing of the rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

/// The most characters of a drive's description that its entry shows. The status line names
/// the entry between "Searching on network drive " and " for " + the set name, and an entry
/// this long still leaves that line within the status label's two lines.
inline constexpr std::size_t DriveDetailLimit = 24;

/// A drive list's entry: the letter in lower case and a colon, then, when the drive has a
/// description (its volume label, share or folder), the description in brackets:
/// "c: [SYSTEM]", "n: [\\srv\apps]". A longer description than DriveDetailLimit characters
/// is shortened to that many: a path keeps its last whole names after an ellipsis
/// ("…/sample/drives/d"), any other text its beginning before one.
std::string DriveEntryText(char Letter, const std::string& Detail);

/// Whether Folder names a drive alone, and so that drive's current folder: "d:", or a drive
/// entry that begins with it ("d: [Data]", "d: [\\server\share]").
bool NamesDriveOnly(const std::string& Folder);

/// The folders from the root down to Folder, Folder last: "c:\", "c:\apps", "c:\apps\kestrune".
/// Backslash and slash both separate; a trailing separator is not a level of its own. A root
/// keeps its separator ("c:\", "/"); a text without one is a chain of itself.
std::vector<std::string> AncestorChain(const std::string& Folder);

/// The name a folder goes by in a list: its last name, or the whole text for a root.
std::string ShownName(const std::string& Folder);

/// One row of the folder picker.
struct PickerRow {
    std::string Folder;      // the folder that opening this row opens
    std::string Name;        // what the row shows
    std::size_t Depth = 0;   // steps of indent
    bool OnChain = false;    // the open folder or one of its ancestors, drawn as open
};

/// The picker's rows for an open folder: its chain, each folder one step further in than
/// the one before, then its subfolders (full paths, in list order) one step further than the
/// open folder. The open folder's row is the last of the chain.
std::vector<PickerRow> PickerRows(const std::string& Open, const std::vector<std::string>& SubFolders);

}  // namespace kestrune
