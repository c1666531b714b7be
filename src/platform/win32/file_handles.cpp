// Windows file handles: only Windows API calls here.
#include "platform/win32/file_handles.h"

#include <algorithm>
#include <vector>

namespace kestrune::win32 {

[[noreturn]] void FailChanged() {
    throw OperationError(ErrorNumber::PathAccessError, "The file changed while it was copied");
}

// Copies from both handles' current positions in chunks of at most 1 MiB: a Size of 2,500,000 goes
// as 1,048,576 twice and then 402,848. With Size 0 only the checks after the loop run.
void CopyExactly(HANDLE From, HANDLE To, std::uint64_t Size) {
    std::vector<char> Chunk(1 << 20);
    std::uint64_t Done = 0;
    while (Done < Size) {
        const DWORD Want = static_cast<DWORD>(std::min<std::uint64_t>(Size - Done, Chunk.size()));
        DWORD Read = 0;
        if (!ReadFile(From, Chunk.data(), Want, &Read, nullptr)) FailWithLastError();
        // A successful read of no bytes means the source ended before Size; without this the loop
        // would never finish.
        if (Read == 0) FailChanged();
        DWORD Written = 0;
        if (!WriteFile(To, Chunk.data(), Read, &Written, nullptr)) FailWithLastError();
        // A write can succeed yet take fewer bytes than asked; that is reported as a full disk.
        if (Written != Read) FailWith(ERROR_DISK_FULL);
        Done += Read;
    }
    // The source now stands at Size, so one more byte read here shows that it has grown.
    char Beyond = 0;
    DWORD More = 0;
    if (!ReadFile(From, &Beyond, 1, &More, nullptr)) FailWithLastError();
    LARGE_INTEGER After{};
    if (!GetFileSizeEx(From, &After)) FailWithLastError();
    if (More != 0 || static_cast<std::uint64_t>(After.QuadPart) != Size) FailChanged();
}

[[noreturn]] void FailNotRegular(const std::string& Named, const char* Kind) {
    throw OperationError(ErrorNumber::PathAccessError, Named + " is not a regular file but " + Kind);
}

// The link test comes first because a link to a folder carries the folder attribute as well.
void RefuseIrregular(DWORD Attributes, const std::string& Named) {
    if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) FailNotRegular(Named, "a link");
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) FailNotRegular(Named, "a folder");
    if (Attributes & FILE_ATTRIBUTE_DEVICE) FailNotRegular(Named, "a device");
}

BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE File) {
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!GetFileInformationByHandle(File, &Info)) FailWithLastError();
    return Info;
}

// Names play no part, so two hard links to one file count as the same.
bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B) {
    return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
           A.nFileIndexLow == B.nFileIndexLow;
}

}  // namespace kestrune::win32
