// Windows VirtualStore: only Windows API calls here.
#include "platform/win32/virtual_store.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/errors.h"
#include "platform/win32/text.h"
#include "platform/win32/windows_services.h"

namespace kestrune::win32 {
namespace {

std::optional<std::wstring> KnownFolder(const KNOWNFOLDERID& Id) {
    wchar_t* Path = nullptr;
    const HRESULT Result = SHGetKnownFolderPath(Id, 0, nullptr, &Path);
    std::optional<std::wstring> Folder;
    if (SUCCEEDED(Result) && Path != nullptr && Path[0] != L'\0') Folder = Path;
    CoTaskMemFree(Path);
    if (Folder && (Folder->back() == L'\\' || Folder->back() == L'/')) Folder->pop_back();
    return Folder;
}

// The policy values that switch virtualisation off when they are 0; a value that is not
// there leaves Windows' default, which is on.
bool PolicyAllows(HKEY Policies, const wchar_t* Name) {
    DWORD Value = 1, Size = sizeof(Value);
    if (RegGetValueW(Policies, nullptr, Name, RRF_RT_REG_DWORD, nullptr, &Value, &Size) != ERROR_SUCCESS) {
        return true;
    }
    return Value != 0;
}

bool IsSeparator(wchar_t C) { return C == L'\\' || C == L'/'; }

std::wstring LongForm(std::wstring Full) {
    // "c:\progra~1\" is Program Files too: the folder, which exists, is compared in its long
    // form. The file itself may not exist yet, and keeps its name.
    const std::size_t Slash = Full.find_last_of(L"\\/");
    if (Slash != std::wstring::npos && Slash > 2) {
        const std::wstring Folder = Full.substr(0, Slash);
        const DWORD Length = GetLongPathNameW(Folder.c_str(), nullptr, 0);
        std::wstring Long(Length, L'\0');
        if (Length != 0 && GetLongPathNameW(Folder.c_str(), Long.data(), Length) == Length - 1) {
            Long.resize(Length - 1);
            Full = Long + Full.substr(Slash);
        }
    }
    return Full;
}

// The 64-bit Program Files as the system records it. A 32-bit process cannot ask for
// FOLDERID_ProgramFilesX64 (the call fails there), while the 64-bit view of the registry
// names that folder for either width.
std::optional<std::wstring> NativeProgramFiles() {
    HKEY Key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &Key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t Folder[MAX_PATH + 1];
    DWORD Size = sizeof(Folder);
    const LSTATUS Result = RegGetValueW(Key, nullptr, L"ProgramFilesDir", RRF_RT_REG_SZ, nullptr, Folder, &Size);
    RegCloseKey(Key);
    if (Result != ERROR_SUCCESS || Folder[0] == L'\0') return std::nullopt;
    std::wstring Path = Folder;
    if (Path.back() == L'\\' || Path.back() == L'/') Path.pop_back();
    return Path;
}

}  // namespace

bool MachineVirtualises() {
    HKEY Policies = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &Policies) == ERROR_SUCCESS) {
        // Without the user account control there is no filtered user whose writes could be
        // redirected.
        const bool Allowed = PolicyAllows(Policies, L"EnableLUA") && PolicyAllows(Policies, L"EnableVirtualization");
        RegCloseKey(Policies);
        if (!Allowed) return false;
    }
    // Only 32-bit programs are virtualised; a 64-bit Windows without its 32-bit subsystem
    // runs none.
    if (sizeof(void*) == 4) return true;
    wchar_t Folder[MAX_PATH + 1];
    return GetSystemWow64DirectoryW(Folder, MAX_PATH + 1) != 0;
}

std::optional<VirtualStoreLayout> CurrentVirtualStore() {
    if (!MachineVirtualises()) return std::nullopt;
    return KnownVirtualStore();
}

std::optional<VirtualStoreLayout> KnownVirtualStore() {
    const std::optional<std::wstring> Local = KnownFolder(FOLDERID_LocalAppData);
    if (!Local) return std::nullopt;
    VirtualStoreLayout Layout;
    Layout.Root = *Local + L"\\VirtualStore";
    // A 32-bit process sees the 32-bit Program Files as its own, a 64-bit process the 64-bit
    // one; both are protected for either. A 32-bit process learns the 64-bit one only from
    // the registry.
    for (const KNOWNFOLDERID* Id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                    &FOLDERID_ProgramFilesX64, &FOLDERID_Windows}) {
        if (std::optional<std::wstring> Folder = KnownFolder(*Id)) Layout.Protected.push_back(std::move(*Folder));
    }
    if (std::optional<std::wstring> Native = NativeProgramFiles()) Layout.Protected.push_back(std::move(*Native));
    return Layout;
}

std::optional<std::wstring> VirtualStorePathOf(const std::wstring& FullName, const VirtualStoreLayout& Layout) {
    std::wstring_view Name = FullName;
    if (Name.starts_with(L"\\\\?\\")) Name.remove_prefix(4);
    if (Name.size() < 4 || Name[1] != L':' || !IsSeparator(Name[2])) return std::nullopt;
    for (const std::wstring& Folder : Layout.Protected) {
        if (Name.size() > Folder.size() + 1 && IsSeparator(Name[Folder.size()]) &&
            SameName(Name.substr(0, Folder.size()), Folder)) {
            return Layout.Root + L"\\" + std::wstring(Name.substr(3));
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> RedirectedPathOf(const std::wstring& Name) {
    std::wstring Full = FullPath(Name);
    const std::optional<VirtualStoreLayout> Layout = CurrentVirtualStore();
    if (!Layout) return std::nullopt;
    return VirtualStorePathOf(LongForm(std::move(Full)), *Layout);
}

std::optional<std::string> WindowsServices::RedirectedPath(const std::string& Path) {
    const std::optional<std::wstring> Copy = RedirectedPathOf(SystemPath(Path));
    if (!Copy) return std::nullopt;
    std::optional<std::string> Name = NarrowExact(*Copy);
    if (!Name) throw OperationError(ErrorNumber::BadFileName, "Bad file name (the VirtualStore path is not text)");
    return Name;
}

}  // namespace kestrune::win32
