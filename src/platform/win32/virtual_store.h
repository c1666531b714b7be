// Windows VirtualStore: where Windows keeps a user's copies of the files that a program
// without a manifest wrote under the protected folders, and which folders those are here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune::win32 {

/// The folders whose writes Windows redirects for a program without a manifest, and the
/// current user's folder that receives them. Folders are full paths without a trailing
/// backslash, as the system's known folders name them.
struct VirtualStoreLayout {
    std::vector<std::wstring> Protected;
    std::wstring Root;  // %LOCALAPPDATA%\VirtualStore
};

/// The layout that the system's known folders give: both widths' Program Files and the
/// Windows folder, and the current user's store. Nothing when the user has no local
/// application data folder.
std::optional<VirtualStoreLayout> KnownVirtualStore();

/// KnownVirtualStore where the machine virtualises (MachineVirtualises); nothing elsewhere.
std::optional<VirtualStoreLayout> CurrentVirtualStore();

/// Where the redirected copy of the file FullName (a full path with a drive letter) lies:
/// the store's root, then FullName below its drive's root. Nothing when FullName lies in
/// none of the protected folders. Names compare as the file system compares them.
std::optional<std::wstring> VirtualStorePathOf(const std::wstring& FullName,
                                               const VirtualStoreLayout& Layout);

/// The redirected copy's path for the file Name as a program would name it (relative, with
/// short names): the rule above on its full, long form. Fails with OperationError when Name
/// has no full form.
std::optional<std::wstring> RedirectedPathOf(const std::wstring& Name);

/// Whether Windows redirects the writes of 32-bit programs without a manifest on this
/// machine: the system's policy allows it, and 32-bit programs run here at all.
bool MachineVirtualises();

}  // namespace kestrune::win32
