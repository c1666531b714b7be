// Entries of a folder reached through the folder's own handle: a name is looked up in that
// folder alone, never through a path, so renaming the folder or a folder above it, or putting
// a link in its place, changes nothing of where a name lands.
#pragma once

#include <windows.h>

#include <string_view>

namespace kestrune::win32 {

/// Whether Name names one entry of a folder: not empty, no "\", "/" or ":" (which would reach
/// another folder or a stream), and neither "." nor "..".
bool IsBareName(std::wstring_view Name);

enum class Disposition {
    OpenExisting,  // fails when nothing has the name
    CreateNew,     // a new file of this run's own; fails when anything has the name already
};

/// Opens the entry Name of the folder whose handle is Folder, or creates it as a file. A link
/// or junction is opened as itself, never followed. The handle does synchronous I/O.
/// INVALID_HANDLE_VALUE with the last error set on failure: ERROR_INVALID_NAME for a name
/// that is not bare, ERROR_ALREADY_EXISTS for a name taken when creating.
HANDLE OpenInFolder(HANDLE Folder, std::wstring_view Name, DWORD Access, DWORD Share, Disposition How,
                    DWORD Attributes = FILE_ATTRIBUTE_NORMAL);

/// Gives the file open as File the name Name in the folder whose handle is Folder, replacing
/// the entry of that name (the entry itself, never what a link leads to) when Replace. False
/// with the last error set on failure. File must be open with DELETE access.
bool RenameInFolder(HANDLE File, HANDLE Folder, std::wstring_view Name, bool Replace);

}  // namespace kestrune::win32
