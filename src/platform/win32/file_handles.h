// Windows file handles: the handle's owner and the small steps on an open file that the
// services and the held folder share. Only Windows API calls here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/system_errors.h"

namespace kestrune::win32 {

/// Owns a handle and closes it; INVALID_HANDLE_VALUE is none.
class FileHandle {
public:
    explicit FileHandle(HANDLE Handle) : Handle_(Handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& Other) noexcept : Handle_(Other.Release()) {}
    FileHandle& operator=(FileHandle&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    ~FileHandle() { Close(); }
    HANDLE Get() const { return Handle_; }
    HANDLE Release() {
        HANDLE Kept = Handle_;
        Handle_ = INVALID_HANDLE_VALUE;
        return Kept;
    }
    bool Valid() const { return Handle_ != INVALID_HANDLE_VALUE; }
    void Close() { Reset(INVALID_HANDLE_VALUE); }
    void Reset(HANDLE Handle) {
        if (Valid()) CloseHandle(Handle_);
        Handle_ = Handle;
    }

private:
    HANDLE Handle_;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// A virus scanner or an indexer opens a file it has just seen written for a moment; such a
/// hold passes in well under a second, while a program that holds the file open does not.
/// Step returns false after a failed system call.
template <class Step>
void WithBriefRetry(Step&& Try) {
    constexpr DWORD Pauses[] = {10, 20, 40, 80, 160};
    for (DWORD Pause : Pauses) {
        if (Try()) return;
        OperationError Failure = LastSystemError();
        if (Failure.Number != ErrorNumber::FileInUse) throw Failure;
        Sleep(Pause);
    }
    if (!Try()) FailWithLastError();
}

/// Fails with PathAccessError "The file changed while it was copied".
[[noreturn]] void FailChanged();

/// Exactly the bytes the file held when it was opened: a copy whose count differs from the
/// size at opening, or whose source changed size meanwhile, is refused.
void CopyExactly(HANDLE From, HANDLE To, std::uint64_t Size);

/// Fails with PathAccessError: Named "is not a regular file but" Kind.
[[noreturn]] void FailNotRegular(const std::string& Named, const char* Kind);

/// Refuses (FailNotRegular) attributes of a link, a folder or a device.
void RefuseIrregular(DWORD Attributes, const std::string& Named);

/// What a handle shows of its file.
BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE File);

/// Whether A and B show the same file: the same volume and file index.
bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B);

}  // namespace kestrune::win32
