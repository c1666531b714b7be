// Windows DLL loading: only System32's copies of the DLLs that are not loaded with the exe.
#pragma once

namespace kestrune::win32 {

/// Makes every later DLL load, the program's own and those that system DLLs make for
/// themselves, search System32 only: never the exe's folder, where anyone who can leave a
/// file beside the exe could plant a DLL, nor the current folder. Where the system cannot
/// restrict the search to System32, the current folder at least leaves the search. Call it
/// before anything else runs. Whether the search is now System32's alone.
bool RestrictDllSearch();

using AnyFunction = void (*)();

/// A function of a DLL in System32, the DLL loaded at the first call and kept loaded. Fails
/// with OperationError when the DLL cannot be loaded or holds no function of that name.
AnyFunction SystemFunctionAddress(const wchar_t* Dll, const char* Function);

template <class Function>
Function SystemFunction(const wchar_t* Dll, const char* Name) {
    return reinterpret_cast<Function>(SystemFunctionAddress(Dll, Name));
}

}  // namespace kestrune::win32
