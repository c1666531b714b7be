// Windows DLL loading: only Windows API calls here.
#include "platform/win32/system_dlls.h"

#include <windows.h>

#include <string>

#include "platform/errors.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

FARPROC KernelFunction(const char* Name) {
    HMODULE Kernel = GetModuleHandleW(L"kernel32.dll");
    return Kernel == nullptr ? nullptr : GetProcAddress(Kernel, Name);
}

// The LOAD_LIBRARY_SEARCH_ flags came with SetDefaultDllDirectories and AddDllDirectory;
// a system without them refuses the flags as an invalid parameter.
bool SearchFlagsKnown() { return KernelFunction("AddDllDirectory") != nullptr; }

[[noreturn]] void FailToLoad(const std::string& What) {
    OperationError Failure = LastSystemError();
    throw OperationError(Failure.Number, What + ": " + Failure.Description);
}

HMODULE LoadSystemDll(const wchar_t* Dll) {
    if (SearchFlagsKnown()) {
        HMODULE Module = LoadLibraryExW(Dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (Module == nullptr) FailToLoad(Narrow(Dll));
        return Module;
    }
    // The full System32 path names the one file; the altered search makes the DLL's own
    // imports start from System32 as well.
    wchar_t Folder[MAX_PATH];
    UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) FailToLoad(Narrow(Dll));
    std::wstring Path = std::wstring(Folder, Length) + L"\\" + Dll;
    HMODULE Module = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (Module == nullptr) FailToLoad(Narrow(Path));
    return Module;
}

}  // namespace

bool RestrictDllSearch() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    auto SetDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(KernelFunction("SetDefaultDllDirectories")));
    if (SetDefault != nullptr && SetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    SetDllDirectoryW(L"");
    return false;
}

AnyFunction SystemFunctionAddress(const wchar_t* Dll, const char* Function) {
    HMODULE Module = LoadSystemDll(Dll);
    FARPROC Address = GetProcAddress(Module, Function);
    if (Address == nullptr) FailToLoad(std::string(Function) + " in " + Narrow(Dll));
    return reinterpret_cast<AnyFunction>(Address);
}

}  // namespace kestrune::win32
