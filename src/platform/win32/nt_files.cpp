// Entries of a folder through its handle: the system's native file calls, which take a name
// relative to a folder handle, late-loaded from System32's ntdll.
#include "platform/win32/nt_files.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/system_dlls.h"

namespace kestrune::win32 {
namespace {

// The native calls as the code below makes them.
using CreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                            PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using SetInformationFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// The rename request of the native set-information call: the new name, relative to
// RootDirectory, follows the fixed part.
struct RenameRequest {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
constexpr ULONG RenameInformationClass = 10;

struct Native {
    CreateFileFunction CreateFile;
    SetInformationFunction SetInformation;
    StatusToErrorFunction StatusToError;
};

const Native& NativeCalls() {
    static const Native Calls{
        SystemFunction<CreateFileFunction>(L"ntdll.dll", "NtCreateFile"),
        SystemFunction<SetInformationFunction>(L"ntdll.dll", "NtSetInformationFile"),
        SystemFunction<StatusToErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError"),
    };
    return Calls;
}

bool Failed(const Native& Calls, NTSTATUS Status) {
    if (Status >= 0) return false;
    SetLastError(Calls.StatusToError(Status));
    return true;
}

UNICODE_STRING Counted(std::wstring_view Name) {
    UNICODE_STRING Text{};
    Text.Buffer = const_cast<PWSTR>(Name.data());
    Text.Length = static_cast<USHORT>(Name.size() * sizeof(wchar_t));
    Text.MaximumLength = Text.Length;
    return Text;
}

}  // namespace

bool IsBareName(std::wstring_view Name) {
    // A counted name longer than this does not fit the native call's length.
    if (Name.empty() || Name.size() > 32767 || Name == L"." || Name == L"..") return false;
    return Name.find_first_of(L"\\/:") == std::wstring_view::npos && Name.find(L'\0') == std::wstring_view::npos;
}

HANDLE OpenInFolder(HANDLE Folder, std::wstring_view Name, DWORD Access, DWORD Share, Disposition How,
                    DWORD Attributes) {
    if (!IsBareName(Name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const Native& Calls = NativeCalls();
    UNICODE_STRING Text = Counted(Name);
    OBJECT_ATTRIBUTES Object{};
    InitializeObjectAttributes(&Object, &Text, OBJ_CASE_INSENSITIVE, Folder, nullptr);
    IO_STATUS_BLOCK Status{};
    HANDLE File = nullptr;
    ULONG Options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
    if (How == Disposition::CreateNew) Options |= FILE_NON_DIRECTORY_FILE;
    const NTSTATUS Result =
        Calls.CreateFile(&File, Access | SYNCHRONIZE, &Object, &Status, nullptr, Attributes, Share,
                         How == Disposition::CreateNew ? FILE_CREATE : FILE_OPEN, Options, nullptr, 0);
    if (Failed(Calls, Result)) {
        // The system's own code for a name taken is "the file exists" (80) or "cannot create
        // a file when it already exists" (183), by version: one of them here.
        if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    return File;
}

bool RenameInFolder(HANDLE File, HANDLE Folder, std::wstring_view Name, bool Replace) {
    if (!IsBareName(Name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const Native& Calls = NativeCalls();
    const std::size_t Bytes = Name.size() * sizeof(wchar_t);
    std::vector<std::max_align_t> Buffer((offsetof(RenameRequest, FileName) + Bytes + sizeof(wchar_t)) /
                                             sizeof(std::max_align_t) + 1);
    auto* Request = reinterpret_cast<RenameRequest*>(Buffer.data());
    Request->ReplaceIfExists = Replace ? TRUE : FALSE;
    Request->RootDirectory = Folder;
    Request->FileNameLength = static_cast<ULONG>(Bytes);
    std::memcpy(Request->FileName, Name.data(), Bytes);
    IO_STATUS_BLOCK Status{};
    return !Failed(Calls, Calls.SetInformation(File, &Status, Request,
                                               static_cast<ULONG>(offsetof(RenameRequest, FileName) + Bytes),
                                               RenameInformationClass));
}

}  // namespace kestrune::win32
