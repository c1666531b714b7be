// Windows errors: the only place that reads Windows error codes; one table maps them.
#include "platform/win32/system_errors.h"

#include <windows.h>

#include <string>

#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

struct Translation {
    DWORD Code;
    int Number;
};

// Only another program's hold on a file is 70, so that the user is asked to close the
// program and retry. A refusal (access denied, a write-protected medium) is 75: no retry
// helps. Access denied can also come from a hold; the services decide that case by looking
// at the file (LastCallWasDenied).
constexpr Translation Table[] = {
    {ERROR_FILE_NOT_FOUND, ErrorNumber::FileNotFound},
    {ERROR_PATH_NOT_FOUND, ErrorNumber::PathNotFound},
    {ERROR_DIRECTORY, ErrorNumber::PathNotFound},
    {ERROR_ACCESS_DENIED, ErrorNumber::PathAccessError},
    {ERROR_SHARING_VIOLATION, ErrorNumber::FileInUse},
    {ERROR_LOCK_VIOLATION, ErrorNumber::FileInUse},
    {ERROR_WRITE_PROTECT, ErrorNumber::PathAccessError},
    {ERROR_USER_MAPPED_FILE, ErrorNumber::FileInUse},
    {ERROR_DELETE_PENDING, ErrorNumber::FileInUse},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorNumber::OutOfMemory},
    {ERROR_OUTOFMEMORY, ErrorNumber::OutOfMemory},
    {ERROR_NOT_ENOUGH_QUOTA, ErrorNumber::OutOfMemory},
    {ERROR_INVALID_NAME, ErrorNumber::BadFileName},
    {ERROR_BAD_PATHNAME, ErrorNumber::BadFileName},
    {ERROR_FILENAME_EXCED_RANGE, ErrorNumber::BadFileName},
    {ERROR_INVALID_DRIVE, ErrorNumber::DeviceUnavailable},
    {ERROR_BAD_NETPATH, ErrorNumber::DeviceUnavailable},
    {ERROR_BAD_NET_NAME, ErrorNumber::DeviceUnavailable},
    {ERROR_NETNAME_DELETED, ErrorNumber::DeviceUnavailable},
    {ERROR_DEV_NOT_EXIST, ErrorNumber::DeviceUnavailable},
    {ERROR_UNEXP_NET_ERR, ErrorNumber::DeviceUnavailable},
    {ERROR_NETWORK_UNREACHABLE, ErrorNumber::DeviceUnavailable},
    {ERROR_NOT_CONNECTED, ErrorNumber::DeviceUnavailable},
    {ERROR_NOT_READY, ErrorNumber::DiskNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, ErrorNumber::DiskNotReady},
    {ERROR_UNRECOGNIZED_MEDIA, ErrorNumber::DiskNotReady},
    {ERROR_DISK_FULL, ErrorNumber::DiskFull},
    {ERROR_HANDLE_DISK_FULL, ErrorNumber::DiskFull},
    {ERROR_CRC, ErrorNumber::DeviceIoError},
    {ERROR_SEEK, ErrorNumber::DeviceIoError},
    {ERROR_READ_FAULT, ErrorNumber::DeviceIoError},
    {ERROR_WRITE_FAULT, ErrorNumber::DeviceIoError},
    {ERROR_GEN_FAILURE, ErrorNumber::DeviceIoError},
    {ERROR_IO_DEVICE, ErrorNumber::DeviceIoError},
};

std::string MessageText(DWORD Code) {
    wchar_t* Text = nullptr;
    DWORD Length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, Code, 0, reinterpret_cast<LPWSTR>(&Text), 0, nullptr);
    std::wstring Message;
    if (Length != 0 && Text != nullptr) Message.assign(Text, Length);
    LocalFree(Text);
    // The system's texts end in a line break that a message box would show as an empty line.
    while (!Message.empty() && (Message.back() == L'\r' || Message.back() == L'\n' ||
                                Message.back() == L' ')) {
        Message.pop_back();
    }
    if (Message.empty()) return "Windows error " + std::to_string(Code);
    return Narrow(Message);
}

}  // namespace

OperationError SystemError(unsigned long Code) {
    int Number = ErrorNumber::PathAccessError;
    for (const Translation& Entry : Table) {
        if (Entry.Code == Code) {
            Number = Entry.Number;
            break;
        }
    }
    return OperationError(Number, MessageText(Code));
}

OperationError LastSystemError() { return SystemError(GetLastError()); }

OperationError ListingError(unsigned long Code) {
    if (Code == ERROR_ACCESS_DENIED || Code == ERROR_FILENAME_EXCED_RANGE) {
        return OperationError(ErrorNumber::FolderNotListable, MessageText(Code));
    }
    return SystemError(Code);
}

OperationError LastListingError() { return ListingError(GetLastError()); }

void FailWith(unsigned long Code) { throw SystemError(Code); }

void FailWithLastError() { throw LastSystemError(); }

bool LastCallWasDenied() {
    const DWORD Code = GetLastError();
    return Code == ERROR_ACCESS_DENIED || Code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

bool LastCallEndedList() { return GetLastError() == ERROR_NO_MORE_FILES; }

bool LastCallWasDeclined() { return GetLastError() == ERROR_CANCELLED; }

bool MeansNotFound(const OperationError& Failure) {
    return Failure.Number == ErrorNumber::FileNotFound ||
           Failure.Number == ErrorNumber::PathNotFound ||
           Failure.Number == ErrorNumber::BadFileName;
}

}  // namespace kestrune::win32
