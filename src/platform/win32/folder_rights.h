// Windows folder rights: whether someone without administrator rights may change a folder, or
// put another folder in its place (the update with administrator rights writes only a folder
// that nobody else could redirect), and the rights on the lock that keeps two updates of one
// folder apart.
#pragma once

#include <optional>
#include <string>

namespace kestrune::win32 {

/// Where a folder stands towards the folder that is to be written: that folder itself, or one
/// of the folders above it, up to its drive's root.
enum class FolderPlace { Target, Above };

/// A right over a folder that an account without administrator rights holds.
struct UntrustedRight {
    /// The account's SID in its text form ("S-1-5-32-545"), or empty where the access list
    /// names it in a form that is not read here.
    std::wstring Sid;
    /// What the right lets the account do, to be followed by the folder's name: "may remove
    /// or rename".
    std::string What;
};

/// The first right in a folder's security descriptor (owner and access list; Descriptor is a
/// PSECURITY_DESCRIPTOR) by which an account other than Administrators, SYSTEM or
/// TrustedInstaller could change a folder at Place, or nothing. At Target, adding or removing
/// entries, removing or renaming it, and changing its permissions or owner all count; Above,
/// only what can take one of its entries away or change its permissions or owner does. An
/// owner that is not trusted counts, since an owner may rewrite the access list.
std::optional<UntrustedRight> UntrustedRightIn(void* Descriptor, FolderPlace Place);

/// Refuses, with PathAccessError naming Shown and the account, the folder held by Folder (a
/// HANDLE) when an account without administrator rights may change it or any folder above
/// it up to its drive's root (UntrustedRightIn). The folders are read through the held handle
/// and, above it, opened one by one without following a junction or link.
void RefuseFolderOthersMayChange(void* Folder, const std::string& Shown);

/// The lock named Name that every updater of one folder takes, shown to the user as Shown's
/// lock: opened, or made when no updater has it open. Every user's updater may wait for it
/// and release it; nobody may change its permissions. A HANDLE of a semaphore of one; fails
/// with PathAccessError when it can be neither made nor opened (another program made the name
/// first and keeps it from this user), since an update without it could mix its files with
/// another's.
void* OpenUpdateLock(const std::wstring& Name, const std::string& Shown);

}  // namespace kestrune::win32
