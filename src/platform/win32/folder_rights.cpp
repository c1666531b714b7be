// Windows folder rights: only Windows API calls here.
#include "platform/win32/folder_rights.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

// The accounts whose rights are an administrator's anyway.
constexpr std::wstring_view TrustedSids[] = {
    L"S-1-5-32-544",                                                   // Administrators
    L"S-1-5-18",                                                       // SYSTEM
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// CREATOR OWNER, CREATOR GROUP and their server forms stand for whoever creates an entry, in
// an access list's entries that are handed down; on the object itself they match no account
// and grant nothing.
constexpr std::wstring_view CreatorSids[] = {L"S-1-3-0", L"S-1-3-1", L"S-1-3-2", L"S-1-3-3"};

// OWNER RIGHTS stands for the owner, and replaces the rights an owner has without asking.
constexpr std::wstring_view OwnerRightsSid = L"S-1-3-4";

std::wstring SidText(PSID Sid) {
    LPWSTR Text = nullptr;
    if (!ConvertSidToStringSidW(Sid, &Text)) FailWithLastError();
    std::wstring Copy(Text);
    LocalFree(Text);
    return Copy;
}

bool IsOneOf(std::wstring_view Sid, const auto& List) {
    for (std::wstring_view Each : List) {
        if (Sid == Each) return true;
    }
    return false;
}

// A folder is replaced by taking its entry away from the folder that holds it (DELETE on the
// folder, or FILE_DELETE_CHILD on the folder above) and then making a new entry of that name
// (FILE_ADD_SUBDIRECTORY above). Adding entries alone cannot displace a name that is taken,
// so above the target only the rights that take an entry away count, together with
// re-permissioning, which leads to every right. That keeps a drive's root, where every
// signed-in user may create folders, from refusing every folder on the drive, while a
// folder above that lets users remove or rename its entries is refused even though it may
// not let them add any: whoever may move the folder away also leaves it where it cannot be
// used. In the target itself every new or removed entry counts: the update's own names are
// made there.
std::optional<std::string> UntrustedUse(ACCESS_MASK Rights, FolderPlace Place) {
    if (Rights & WRITE_DAC) return "may change the permissions of";
    if (Rights & WRITE_OWNER) return "may take ownership of";
    if (Rights & DELETE) return "may remove or rename";
    if (Rights & FILE_DELETE_CHILD) {
        return Place == FolderPlace::Target ? "may remove files or folders from" : "may remove or rename the folders in";
    }
    if (Place == FolderPlace::Target && (Rights & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY))) {
        return "may add files or folders to";
    }
    return std::nullopt;
}

// The SID of an allowing entry, or nothing for an entry that allows nothing. An allowing
// entry whose form is not read here counts as allowing everything to an unknown account.
struct Allowed {
    PSID Sid;
    ACCESS_MASK Mask;
};
std::optional<Allowed> AllowedBy(const ACE_HEADER* Header) {
    switch (Header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            const auto* Ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(Header);
            return Allowed{const_cast<DWORD*>(&Ace->SidStart), Ace->Mask};
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
            const auto* Ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(Header);
            // The SID follows the object types that the entry carries.
            const BYTE* At = reinterpret_cast<const BYTE*>(&Ace->ObjectType);
            if (Ace->Flags & ACE_OBJECT_TYPE_PRESENT) At += sizeof(GUID);
            if (Ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) At += sizeof(GUID);
            return Allowed{const_cast<BYTE*>(At), Ace->Mask};
        }
        case ACCESS_ALLOWED_COMPOUND_ACE_TYPE: return Allowed{nullptr, GENERIC_ALL};
        default: return std::nullopt;  // refusals, audits and labels give no right
    }
}

class Handle {
public:
    explicit Handle(HANDLE Held) : Held_(Held) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(Held_);
    }
    HANDLE Get() const { return Held_; }
    bool Valid() const { return Held_ != INVALID_HANDLE_VALUE && Held_ != nullptr; }

private:
    HANDLE Held_;
};

// The owner and access list of the object that Object opens, read through that handle.
struct Security {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    Security() = default;
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    ~Security() { LocalFree(Descriptor); }
};
void ReadSecurity(HANDLE Object, Security& Into) {
    const DWORD Code = GetSecurityInfo(Object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &Into.Descriptor);
    if (Code != ERROR_SUCCESS) FailWith(Code);
}

// An account's name as the user knows it ("BUILTIN\Users"), or its SID where it has none.
std::string AccountName(const std::wstring& Sid) {
    if (Sid.empty()) return "an account that this updater cannot name";
    PSID Binary = nullptr;
    if (!ConvertStringSidToSidW(Sid.c_str(), &Binary)) return Narrow(Sid);
    wchar_t Name[256], Domain[256];
    DWORD NameSize = 256, DomainSize = 256;
    SID_NAME_USE Use;
    const bool Named = LookupAccountSidW(nullptr, Binary, Name, &NameSize, Domain, &DomainSize, &Use) && Name[0] != 0;
    LocalFree(Binary);
    if (!Named) return Narrow(Sid);
    return Narrow(Domain[0] != 0 ? std::wstring(Domain) + L"\\" + Name : std::wstring(Name));
}

// A path of the \\?\ form as the user writes it.
std::string Plain(const std::wstring& Path) {
    std::wstring_view Name = Path;
    if (Name.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + Narrow(Name.substr(8));
    if (Name.starts_with(L"\\\\?\\")) Name.remove_prefix(4);
    return Narrow(Name);
}

[[noreturn]] void Refuse(const std::string& Folder, const UntrustedRight& Right, const std::string& Where) {
    throw OperationError(ErrorNumber::PathAccessError,
                         Folder + " may be changed by users without administrator rights (" + AccountName(Right.Sid) + " " +
                             Right.What + " " + Where + "), so the update with administrator rights does not write there");
}

// The length of the drive's or share's root at the start of a \\?\ path: "\\?\c:\" or
// "\\?\UNC\server\share\"; nothing for any other form.
std::optional<std::size_t> RootLength(const std::wstring& Path) {
    if (Path.starts_with(L"\\\\?\\UNC\\")) {
        const std::size_t Server = Path.find(L'\\', 8);
        const std::size_t Share = Server == std::wstring::npos ? Server : Path.find(L'\\', Server + 1);
        if (Share == std::wstring::npos) return std::nullopt;
        return Share + 1;
    }
    if (Path.size() >= 7 && Path.starts_with(L"\\\\?\\") && Path[5] == L':' && Path[6] == L'\\') return 7;
    return std::nullopt;
}

}  // namespace

std::optional<UntrustedRight> UntrustedRightIn(void* Descriptor, FolderPlace Place) {
    PSID Owner = nullptr;
    BOOL OwnerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(Descriptor, &Owner, &OwnerDefaulted)) FailWithLastError();
    // A folder always has an owner; a descriptor without one says nothing of who may change it.
    if (Owner == nullptr) return UntrustedRight{L"", "may own"};
    const std::wstring OwnerSid = SidText(Owner);
    const bool OwnerTrusted = IsOneOf(OwnerSid, TrustedSids);
    if (!OwnerTrusted) return UntrustedRight{OwnerSid, "owns"};

    BOOL Present = FALSE, Defaulted = FALSE;
    PACL Dacl = nullptr;
    if (!GetSecurityDescriptorDacl(Descriptor, &Present, &Dacl, &Defaulted)) FailWithLastError();
    // No access list at all lets everyone do everything.
    if (!Present || Dacl == nullptr) return UntrustedRight{L"S-1-1-0", *UntrustedUse(GENERIC_ALL | WRITE_DAC, Place)};

    GENERIC_MAPPING Files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Refusing entries are passed over: a right that one of them takes away still counts,
    // which errs on the side of refusing.
    for (DWORD Index = 0; Index < Dacl->AceCount; ++Index) {
        void* Entry = nullptr;
        if (!GetAce(Dacl, Index, &Entry)) FailWithLastError();
        const auto* Header = static_cast<const ACE_HEADER*>(Entry);
        // An entry only handed down to what is made in the folder gives no right on it.
        if (Header->AceFlags & INHERIT_ONLY_ACE) continue;
        const std::optional<Allowed> Allows = AllowedBy(Header);
        if (!Allows) continue;
        ACCESS_MASK Mask = Allows->Mask;
        MapGenericMask(&Mask, &Files);
        const std::optional<std::string> Use = UntrustedUse(Mask, Place);
        if (!Use) continue;
        if (Allows->Sid == nullptr || !IsValidSid(Allows->Sid)) return UntrustedRight{L"", *Use};
        const std::wstring Sid = SidText(Allows->Sid);
        if (IsOneOf(Sid, TrustedSids) || IsOneOf(Sid, CreatorSids)) continue;
        // The owner is trusted by now.
        if (Sid == OwnerRightsSid) continue;
        return UntrustedRight{Sid, *Use};
    }
    return std::nullopt;
}

void RefuseFolderOthersMayChange(void* Folder, const std::string& Shown) {
    // The same folder again, with the right to read its security, whatever the held handle
    // was opened for.
    Handle Target(ReOpenFile(static_cast<HANDLE>(Folder), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!Target.Valid()) FailWithLastError();
    {
        Security Own;
        ReadSecurity(Target.Get(), Own);
        if (const std::optional<UntrustedRight> Right = UntrustedRightIn(Own.Descriptor, FolderPlace::Target)) {
            Refuse(Shown, *Right, Shown);
        }
    }

    // The folders above are those of the held folder's own path, as the system names it now.
    std::vector<wchar_t> Buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD Length = GetFinalPathNameByHandleW(Target.Get(), Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (Length == 0) FailWithLastError();
        if (Length < Buffer.size()) {
            Buffer.resize(Length);
            break;
        }
        Buffer.resize(Length + 1);
    }
    std::wstring Path(Buffer.begin(), Buffer.end());
    while (Path.size() > 1 && Path.back() == L'\\') Path.pop_back();
    const std::optional<std::size_t> Root = RootLength(Path + L"\\");
    if (!Root) {
        throw OperationError(ErrorNumber::PathAccessError,
                             Shown + " is not on a drive or share that the updater can check, so the update with "
                                     "administrator rights does not write there");
    }
    // Up to the drive's root, which keeps its backslash: without it the name is the drive.
    while (Path.size() + 1 > *Root) {
        const std::size_t Slash = Path.find_last_of(L'\\');
        Path.resize(Slash + 1 == *Root ? *Root : Slash);
        Handle Above(CreateFileW(Path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!Above.Valid()) FailWithLastError();
        BY_HANDLE_FILE_INFORMATION Info{};
        if (!GetFileInformationByHandle(Above.Get(), &Info)) FailWithLastError();
        if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            throw OperationError(ErrorNumber::PathAccessError, Shown + " is reached through a junction or a link (" +
                                                                   Plain(Path) + "), so the update does not write there");
        }
        Security Its;
        ReadSecurity(Above.Get(), Its);
        if (const std::optional<UntrustedRight> Right = UntrustedRightIn(Its.Descriptor, FolderPlace::Above)) {
            Refuse(Shown, *Right, Plain(Path));
        }
        if (Path.size() == *Root) break;
    }
}

void* OpenUpdateLock(const std::wstring& Name, const std::string& Shown) {
    // Waiting and releasing for everyone, and for the owner no more: OWNER RIGHTS takes the
    // owner's unasked right to change the permissions away.
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x100002;;;WD)(A;;0x100002;;;OW)", SDDL_REVISION_1,
                                                              &Descriptor, nullptr)) {
        FailWithLastError();
    }
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), Descriptor, FALSE};
    // Asking for no more than the permissions give lets every updater open another's lock.
    HANDLE Lock = CreateSemaphoreExW(&Attributes, 1, 1, Name.c_str(), 0, SYNCHRONIZE | SEMAPHORE_MODIFY_STATE);
    const OperationError Failure = Lock == nullptr ? LastSystemError() : OperationError(0, "");
    LocalFree(Descriptor);
    if (Lock == nullptr) {
        throw OperationError(ErrorNumber::PathAccessError, "The lock that keeps two updates of " + Shown + " apart (" +
                                                               Narrow(Name) + ") cannot be taken, so the update does not "
                                                                              "run: " + Failure.Description);
    }
    return Lock;
}

}  // namespace kestrune::win32
