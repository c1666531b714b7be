// A DLL that someone left beside the updater under the name of a system DLL. Loading it is
// the fault: it leaves NAME.dll.loaded beside itself, and the tests look for that file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

void LeaveMarker(HMODULE Module) {
    std::wstring Path(MAX_PATH, L'\0');
    DWORD Length = GetModuleFileNameW(Module, Path.data(), static_cast<DWORD>(Path.size()));
    if (Length == 0 || Length >= Path.size()) return;
    Path.resize(Length);
    Path += L".loaded";
    HANDLE File = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
}

}  // namespace

extern "C" {

// The one mpr function the updater uses, so that an exe importing it from a planted mpr.dll
// starts and shows the planting by the marker rather than by failing to start.
__declspec(dllexport) DWORD WINAPI WNetGetConnectionW(LPCWSTR, LPWSTR, LPDWORD) {
    return ERROR_NOT_CONNECTED;
}

BOOL WINAPI DllMain(HINSTANCE Module, DWORD Reason, LPVOID) {
    if (Reason == DLL_PROCESS_ATTACH) LeaveMarker(Module);
    return TRUE;
}

}
