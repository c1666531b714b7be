// Windows services: only Windows API calls here.
#include "platform/win32/windows_services.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/shared/sha256.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/search_read_ahead.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"

namespace kestrune::win32 {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE Handle) : Handle_(Handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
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

// A virus scanner or an indexer opens a file it has just seen written for a moment; such a
// hold passes in well under a second, while a program that holds the file open does not.
// Step returns false after a failed system call.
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

[[noreturn]] void FailChanged() {
    throw OperationError(ErrorNumber::PathAccessError, "The file changed while it was copied");
}

// Exactly the bytes the file held when it was opened: a copy whose count differs from the
// size at opening, or whose source changed size meanwhile, is refused.
void CopyExactly(HANDLE From, HANDLE To, std::uint64_t Size) {
    std::vector<char> Chunk(1 << 20);
    std::uint64_t Done = 0;
    while (Done < Size) {
        const DWORD Want = static_cast<DWORD>(std::min<std::uint64_t>(Size - Done, Chunk.size()));
        DWORD Read = 0;
        if (!ReadFile(From, Chunk.data(), Want, &Read, nullptr)) FailWithLastError();
        if (Read == 0) FailChanged();
        DWORD Written = 0;
        if (!WriteFile(To, Chunk.data(), Read, &Written, nullptr)) FailWithLastError();
        if (Written != Read) FailWith(ERROR_DISK_FULL);
        Done += Read;
    }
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

void RefuseIrregular(DWORD Attributes, const std::string& Named) {
    if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) FailNotRegular(Named, "a link");
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) FailNotRegular(Named, "a folder");
    if (Attributes & FILE_ATTRIBUTE_DEVICE) FailNotRegular(Named, "a device");
}

// Another program holds a file when the file does not open for writing and removal with
// every kind of sharing granted: a sharing violation (70) after a brief wait. A file that
// this user may not write fails with access denied (75).
void RefuseIfHeld(const std::wstring& Name) {
    FileHandle Probe(INVALID_HANDLE_VALUE);
    WithBriefRetry([&] {
        Probe.Reset(CreateFileW(Name.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return Probe.Valid();
    });
}

// A failure of replacing or removing Name: access denied is a hold when the file turns out to
// be held, and otherwise the refusal it says.
[[noreturn]] void FailOnFile(const std::wstring& Name) {
    const bool Denied = LastCallWasDenied();
    OperationError Failure = LastSystemError();
    if (Denied) RefuseIfHeld(Name);
    throw Failure;
}

// The marks of an existing target that can be replaced: a plain file, not marked read-only,
// that this user may write and no other program holds. Nothing when there is no target.
std::optional<DWORD> RefuseUnreplaceable(const std::wstring& Name, const std::string& Named) {
    const DWORD Attributes = GetFileAttributesW(Name.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) {
        OperationError Failure = LastSystemError();
        if (Failure.Number == ErrorNumber::FileNotFound) return std::nullopt;
        throw Failure;
    }
    RefuseIrregular(Attributes, Named);
    if (Attributes & FILE_ATTRIBUTE_READONLY) throw OperationError(ErrorNumber::PathAccessError, Named + " is read-only");
    RefuseIfHeld(Name);
    return Attributes;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B) {
    return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
           A.nFileIndexLow == B.nFileIndexLow;
}

// The identity of what Name opens as itself (a link or junction not followed), or nothing.
std::optional<BY_HANDLE_FILE_INFORMATION> IdentityOf(const std::wstring& Name) {
    FileHandle File(CreateFileW(Name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!File.Valid() || !GetFileInformationByHandle(File.Get(), &Info)) return std::nullopt;
    return Info;
}

// The SHA-256 of a file's whole contents.
std::string SumOfFile(const std::wstring& Name) {
    FileHandle File(CreateFileW(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!File.Valid()) FailWithLastError();
    Sha256 Sum;
    std::vector<char> Chunk(1 << 16);
    for (;;) {
        DWORD Read = 0;
        if (!ReadFile(File.Get(), Chunk.data(), static_cast<DWORD>(Chunk.size()), &Read, nullptr)) FailWithLastError();
        if (Read == 0) return Sum.HexDigest();
        Sum.Add(Chunk.data(), Read);
    }
}

// A replacement file opened once and held so that nobody may write, rename or remove it
// until the update is done with it: the copy made by its name is a copy of this file.
struct WindowsOpenedFile final : OpenedFile {
    explicit WindowsOpenedFile(HANDLE Handle) : File(Handle) {}
    FileHandle File;
    std::string Path;
    BY_HANDLE_FILE_INFORMATION Info{};
    bool Removable = true;  // opened with the right to remove it
};

// The installation folder, held open without the sharing that renaming or removing it takes,
// so that it stays where it was checked; every change in it is made through its path only
// after the path was seen to lead to the folder held. A named lock keeps every other update
// of the same folder out.
class WindowsHeldFolder final : public HeldFolder {
public:
    WindowsHeldFolder(WindowsServices& On, HANDLE Handle, HANDLE Lock, std::string FolderText,
                      const BY_HANDLE_FILE_INFORMATION& Info)
        : System(On), Folder(Handle), UpdateLock(Lock), Shown(std::move(FolderText)), Identity(Info) {}
    ~WindowsHeldFolder() override {
        for (const std::string& Name : Staged) System.DiscardStaged(Shown + Name);
        if (UpdateLock != nullptr) {
            ReleaseSemaphore(UpdateLock, 1, nullptr);
            CloseHandle(UpdateLock);
        }
    }

    bool HasFile(const std::string& Name) override {
        StillHere();
        return System.ProbeFile(Shown + Name);
    }
    std::optional<std::string> Stage(OpenedFile& From, const std::string& Name) override {
        auto& Source = dynamic_cast<WindowsOpenedFile&>(From);
        StillHere();
        System.StageCopy(Source.Path, Shown + Name);
        Staged.push_back(Name);
        return SumOfFile(SystemPath(StagingNameFor(Shown + Name)));
    }
    void Commit(const std::string& Name) override {
        StillHere();
        System.CommitStaged(Shown + Name);
        Staged.erase(std::remove(Staged.begin(), Staged.end(), Name), Staged.end());
    }
    void Discard(const std::string& Name) noexcept override {
        System.DiscardStaged(Shown + Name);
        Staged.erase(std::remove(Staged.begin(), Staged.end(), Name), Staged.end());
    }

private:
    void StillHere() {
        const std::optional<BY_HANDLE_FILE_INFORMATION> Now = IdentityOf(SystemPath(Shown));
        if (!Now || !SameIdentity(*Now, Identity) || (Now->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            throw OperationError(ErrorNumber::PathAccessError,
                                 Shown + " is no longer the folder that was checked, so the update does not write there");
        }
    }

    WindowsServices& System;
    FileHandle Folder;
    HANDLE UpdateLock;
    std::string Shown;
    BY_HANDLE_FILE_INFORMATION Identity;
    std::vector<std::string> Staged;
};

// Answers of the boxes that the updater never shows (Abort, Retry, Ignore) count as Cancel.
Answer AnswerOf(int Button) {
    switch (Button) {
        case IDOK: return Answer::OK;
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        default: return Answer::Cancel;
    }
}

}  // namespace

std::wstring ArgumentsOf(std::wstring_view CommandLine) {
    std::size_t At = 0;
    if (!CommandLine.empty() && CommandLine[0] == L'"') {
        // A quoted program name ends at its closing quote, blank or not after it.
        std::size_t Close = CommandLine.find(L'"', 1);
        At = Close == std::wstring_view::npos ? CommandLine.size() : Close + 1;
    } else {
        while (At < CommandLine.size() && CommandLine[At] != L' ' && CommandLine[At] != L'\t') ++At;
    }
    while (At < CommandLine.size() && (CommandLine[At] == L' ' || CommandLine[At] == L'\t')) ++At;
    return std::wstring(CommandLine.substr(At));
}

std::string StagingNameFor(const std::string& Target) { return Target + ".kestrune-new"; }

std::string WindowsServices::CommandLine() { return Narrow(ArgumentsOf(GetCommandLineW())); }

std::string WindowsServices::ReadSetting(const std::string& Application,
                                         const std::string& Section, const std::string& Key) {
    // A key's name cannot be empty or hold a backslash, so nothing can be stored there.
    auto Named = [](const std::string& Name) {
        return !Name.empty() && Name.find('\\') == std::string::npos;
    };
    if (!Named(Application) || !Named(Section)) return {};
    std::wstring Path = L"Software\\" + SystemPath(Application) + L"\\" + SystemPath(Section);
    std::wstring Value = SystemPath(Key);
    DWORD Bytes = 0;
    for (;;) {
        std::vector<wchar_t> Data(Bytes / sizeof(wchar_t) + 1);
        Bytes = static_cast<DWORD>(Data.size() * sizeof(wchar_t));
        LSTATUS Status = RegGetValueW(HKEY_CURRENT_USER, Path.c_str(), Value.c_str(),
                                      RRF_RT_REG_SZ, nullptr, Data.data(), &Bytes);
        if (Status == ERROR_MORE_DATA) continue;
        // Nothing stored, or something that is not a text, reads as nothing stored.
        if (Status == ERROR_FILE_NOT_FOUND || Status == ERROR_PATH_NOT_FOUND ||
            Status == ERROR_UNSUPPORTED_TYPE) {
            return {};
        }
        if (Status != ERROR_SUCCESS) FailWith(static_cast<unsigned long>(Status));
        return Narrow(std::wstring_view(Data.data()));
    }
}

bool WindowsServices::ProbeFile(const std::string& Path) {
    std::wstring Name;
    try {
        Name = SystemPath(Path);
    } catch (const OperationError&) {
        return false;  // no file can have a name that is not text
    }
    if (Name.empty()) return false;
    // What the name reaches once opened: a device ("con.mdb" in any folder) or a pipe can
    // show a file's attributes, or none at all. Asking for the attributes alone opens a file
    // that another program holds without sharing, so a database in use still counts.
    auto OpenedType = [&]() -> std::optional<DWORD> {
        FileHandle File(CreateFileW(Name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
        if (!File.Valid()) return std::nullopt;
        return GetFileType(File.Get());
    };
    const DWORD Attributes = GetFileAttributesW(Name.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) {
        OperationError Failure = LastSystemError();
        if (MeansNotFound(Failure)) return false;
        if (std::optional<DWORD> Type = OpenedType(); Type && *Type != FILE_TYPE_DISK) return false;
        throw Failure;
    }
    constexpr DWORD NotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if ((Attributes & NotOrdinary) != 0) return false;
    // A name that shows a file's attributes but does not open as a disk file reaches
    // nothing the update could use.
    return OpenedType() == std::optional<DWORD>(FILE_TYPE_DISK);
}

std::uint32_t WindowsServices::GetPrivateProfileStringA(const std::string& Section,
                                                        const std::string& Key,
                                                        const std::string& Default,
                                                        char* Buffer, std::uint32_t Size,
                                                        const std::string& FileName) {
    if (Size == 0 || Buffer == nullptr) return 0;
    // The system's reader looks for a bare name in the Windows folder; the updater's probes
    // look in the current folder, and both must see the same file.
    std::wstring File = FullPath(SystemPath(FileName));
    std::wstring SectionName = Widen(Section), KeyName = Widen(Key), Fallback = Widen(Default);
    std::vector<wchar_t> Wide(Size, L'\0');
    DWORD Length = GetPrivateProfileStringW(SectionName.c_str(), KeyName.c_str(),
                                            Fallback.c_str(), Wide.data(), Size, File.c_str());
    std::string Value = Narrow(std::wstring_view(Wide.data(), Length));
    if (Value.size() > Size - 1) {
        std::size_t Cut = Size - 1;
        // Never leave half a character at the end.
        while (Cut > 0 && (static_cast<unsigned char>(Value[Cut]) & 0xC0) == 0x80) --Cut;
        Value.resize(Cut);
    }
    std::memcpy(Buffer, Value.data(), Value.size());
    Buffer[Value.size()] = '\0';
    return static_cast<std::uint32_t>(Value.size());
}

void WindowsServices::StageCopy(const std::string& Source, const std::string& Target) {
    Helpers.Stop();
    const std::wstring From = SystemPath(Source);
    RefuseUnreplaceable(SystemPath(Target), Target);
    const std::wstring Staging = SystemPath(StagingNameFor(Target));

    // The replacement is opened as itself, never through a link, and must be a file on a disk.
    FileHandle Input(INVALID_HANDLE_VALUE);
    WithBriefRetry([&] {
        Input.Reset(CreateFileW(From.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
        return Input.Valid();
    });
    BY_HANDLE_FILE_INFORMATION Info{};
    if (GetFileType(Input.Get()) != FILE_TYPE_DISK) FailNotRegular(Source, "a device");
    if (!GetFileInformationByHandle(Input.Get(), &Info)) FailWithLastError();
    RefuseIrregular(Info.dwFileAttributes, Source);
    const std::uint64_t Size = (static_cast<std::uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;

    // Whatever an earlier run left under the staging name goes first, whatever its marks.
    SetFileAttributesW(Staging.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(Staging.c_str())) {
        OperationError Failure = LastSystemError();
        if (!MeansNotFound(Failure)) throw Failure;
    }
    try {
        // A fresh file with ordinary attributes: the installed copy must not inherit a
        // read-only mark from the file shipped beside the updater.
        FileHandle Output(CreateFileW(Staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!Output.Valid()) FailWithLastError();
        CopyExactly(Input.Get(), Output.Get(), Size);
        if (!SetFileTime(Output.Get(), nullptr, nullptr, &Info.ftLastWriteTime)) FailWithLastError();
        // The new contents are on the disk before the name points at them, so that a crash
        // leaves either the old or the new file under the target's name.
        if (!FlushFileBuffers(Output.Get())) FailWithLastError();
    } catch (...) {
        DeleteFileW(Staging.c_str());
        throw;
    }
}

void WindowsServices::CommitStaged(const std::string& Target) {
    Helpers.Stop();
    const std::wstring To = SystemPath(Target);
    const std::wstring Staging = SystemPath(StagingNameFor(Target));
    const DWORD Staged = GetFileAttributesW(Staging.c_str());
    if (Staged == INVALID_FILE_ATTRIBUTES) {
        OperationError Failure = LastSystemError();
        if (Failure.Number == ErrorNumber::FileNotFound) {
            throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
        }
        throw Failure;
    }
    if (const std::optional<DWORD> Marks = RefuseUnreplaceable(To, Target)) {
        // Replacing keeps the replaced file's security, marks and streams, so the people who
        // used the database keep their access to it. The marks are given to the new file
        // beforehand as well, for systems whose replace keeps only the security.
        constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((*Marks & Kept) != 0 && !SetFileAttributesW(Staging.c_str(), *Marks & Kept)) FailWithLastError();
        WithBriefRetry([&] {
            if (ReplaceFileW(To.c_str(), Staging.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                             nullptr)) {
                return true;
            }
            if (LastCallWasDenied()) FailOnFile(To);
            return false;
        });
    } else {
        WithBriefRetry([&] {
            return MoveFileExW(Staging.c_str(), To.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        });
    }
}

void WindowsServices::DiscardStaged(const std::string& Target) noexcept {
    try {
        Helpers.Stop();
        const std::wstring Staging = SystemPath(StagingNameFor(Target));
        SetFileAttributesW(Staging.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Staging.c_str());
    } catch (...) {
    }
}

void WindowsServices::RemoveFile(const std::string& Path) {
    Helpers.Stop();
    const std::wstring Name = SystemPath(Path);
    const DWORD Attributes = GetFileAttributesW(Name.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) FailWithLastError();
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) FailWith(ERROR_FILE_NOT_FOUND);
    // The mark alone does not keep the updater's own file; where the mark cannot be cleared
    // (a write-protected medium) that refusal is the answer.
    const bool Marked = (Attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (Marked && !SetFileAttributesW(Name.c_str(), Attributes & ~FILE_ATTRIBUTE_READONLY)) FailOnFile(Name);
    try {
        WithBriefRetry([&] {
            if (DeleteFileW(Name.c_str())) return true;
            if (LastCallWasDenied()) FailOnFile(Name);
            return false;
        });
    } catch (...) {
        if (Marked) SetFileAttributesW(Name.c_str(), Attributes);
        throw;
    }
}

FolderSeen WindowsServices::SeeFolder(const std::string& Path) {
    std::wstring Name;
    try {
        Name = SystemPath(Path);
    } catch (const OperationError&) {
        return {};
    }
    // Opening with no access and full sharing works even on a folder that another program
    // holds; backup semantics is what lets a folder be opened at all.
    FileHandle Folder(CreateFileW(Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!Folder.Valid()) {
        return {MeansNotFound(LastSystemError()) ? FolderSeen::Kind::NoFolder : FolderSeen::Kind::CannotTell, {}};
    }
    BY_HANDLE_FILE_INFORMATION Identity{};
    if (!GetFileInformationByHandle(Folder.Get(), &Identity)) return {};
    if ((Identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {FolderSeen::Kind::NoFolder, {}};
    return {FolderSeen::Kind::Folder, std::to_string(Identity.dwVolumeSerialNumber) + ":" +
                                          std::to_string(Identity.nFileIndexHigh) + ":" +
                                          std::to_string(Identity.nFileIndexLow)};
}

std::optional<std::string> WindowsServices::ResolvedName(const std::string& Path) {
    try {
        std::wstring Name = FullPath(SystemPath(Path));
        while (Name.size() > 3 && (Name.back() == L'\\' || Name.back() == L'/')) Name.pop_back();
        // Case does not count in the file system's names: the upper case is the one form of
        // all the spellings of a name.
        return NarrowExact(FoldedCase(Name));
    } catch (const OperationError&) {
        return std::nullopt;
    }
}

std::unique_ptr<HeldFolder> WindowsServices::HoldFolder(const std::string& Folder) {
    Helpers.Stop();
    const std::string Shown = Folder.empty() || Folder.back() == '\\' || Folder.back() == '/' ? Folder : Folder + "\\";
    const std::wstring Name = FullPath(SystemPath(Shown.empty() ? "." : Shown));
    // No folder on the way from the drive's root (a share's root) may be a junction or a link.
    std::size_t Root = 3;
    if (Name.starts_with(L"\\\\")) {
        const std::size_t Server = Name.find(L'\\', 2);
        const std::size_t Share = Server == std::wstring::npos ? Server : Name.find(L'\\', Server + 1);
        Root = Share == std::wstring::npos ? Name.size() : Share + 1;
    }
    for (std::size_t At = Name.find(L'\\', Root); At != std::wstring::npos; At = Name.find(L'\\', At + 1)) {
        const std::wstring Prefix = Name.substr(0, At);
        if (Prefix.size() < Root) continue;
        const DWORD Attributes = GetFileAttributesW(Prefix.c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES) FailWithLastError();
        if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            throw OperationError(ErrorNumber::PathAccessError, (Shown.empty() ? std::string("the current folder") : Shown) +
                                                                   " is reached through a junction or a link (" +
                                                                   Narrow(Prefix) + "), so the update does not write there");
        }
    }
    FileHandle Handle(CreateFileW(Name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Handle.Valid()) FailWithLastError();
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!GetFileInformationByHandle(Handle.Get(), &Info)) FailWithLastError();
    if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw OperationError(ErrorNumber::PathAccessError, Shown + " is not a plain folder, so the update does not write there");
    }
    if (ElevatedStep_) RefuseFolderOthersMayChange(Handle.Get(), Shown);
    // One update per folder, whoever runs it: the lock is named after the folder's identity.
    wchar_t LockName[96];
    wsprintfW(LockName, L"Global\\kestrune-update-%08lx-%08lx%08lx", Info.dwVolumeSerialNumber, Info.nFileIndexHigh,
              Info.nFileIndexLow);
    // A semaphore of one, not a mutex: a mutex lets its owner in again.
    HANDLE Lock = OpenUpdateLock(LockName, Shown);
    if (WaitForSingleObject(Lock, 0) != WAIT_OBJECT_0) {
        CloseHandle(Lock);
        throw OperationError(ErrorNumber::FileInUse, "Another update of " + Shown + " is running");
    }
    return std::make_unique<WindowsHeldFolder>(*this, Handle.Release(), Lock, Shown, Info);
}

std::unique_ptr<OpenedFile> WindowsServices::OpenReplacement(const std::string& Path) {
    Helpers.Stop();
    const std::wstring Name = SystemPath(Path);
    auto Made = std::make_unique<WindowsOpenedFile>(INVALID_HANDLE_VALUE);
    Made->Path = Path;
    // A kit on a medium or share that may not be changed opens for reading alone; its files
    // are then left where they are, as their removal says.
    for (const DWORD Access : {DWORD{GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES}, DWORD{GENERIC_READ}}) {
        Made->Removable = Access != GENERIC_READ;
        try {
            WithBriefRetry([&] {
                Made->File.Reset(CreateFileW(Name.c_str(), Access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                return Made->File.Valid();
            });
            break;
        } catch (const OperationError& Failure) {
            if (Failure.Number != ErrorNumber::PathAccessError || !Made->Removable) throw;
        }
    }
    if (GetFileType(Made->File.Get()) != FILE_TYPE_DISK) FailNotRegular(Path, "a device");
    if (!GetFileInformationByHandle(Made->File.Get(), &Made->Info)) FailWithLastError();
    RefuseIrregular(Made->Info.dwFileAttributes, Path);
    if (Made->Info.nNumberOfLinks != 1) {
        throw OperationError(ErrorNumber::PathAccessError, Path + " has other names (hard links), so it is not used");
    }
    return Made;
}

void WindowsServices::RemoveReplacement(OpenedFile& File) {
    Helpers.Stop();
    auto& Opened = dynamic_cast<WindowsOpenedFile&>(File);
    if (!Opened.File.Valid()) FailWith(ERROR_FILE_NOT_FOUND);
    if (!Opened.Removable) {
        Opened.File.Close();
        RemoveFile(Opened.Path);
        return;
    }
    // The file itself is removed through its own handle: its read-only mark first, where the
    // medium allows.
    FILE_BASIC_INFO Basic{};
    if (!GetFileInformationByHandleEx(Opened.File.Get(), FileBasicInfo, &Basic, sizeof Basic)) FailWithLastError();
    const DWORD Marks = Basic.FileAttributes;
    if (Marks & FILE_ATTRIBUTE_READONLY) {
        Basic.FileAttributes = (Marks & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE;
        if (!SetFileInformationByHandle(Opened.File.Get(), FileBasicInfo, &Basic, sizeof Basic)) FailWithLastError();
    }
    FILE_DISPOSITION_INFO Disposition{};
    Disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(Opened.File.Get(), FileDispositionInfo, &Disposition, sizeof Disposition)) {
        OperationError Failure = LastSystemError();
        if (Marks & FILE_ATTRIBUTE_READONLY) {
            Basic.FileAttributes = Marks;
            SetFileInformationByHandle(Opened.File.Get(), FileBasicInfo, &Basic, sizeof Basic);
        }
        throw Failure;
    }
    Opened.File.Close();
}

std::optional<std::string> WindowsServices::ReadKitFile(const std::string& Path) {
    Helpers.Stop();
    FileHandle File(CreateFileW(SystemPath(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!File.Valid()) {
        OperationError Failure = LastSystemError();
        if (MeansNotFound(Failure)) return std::nullopt;
        throw Failure;
    }
    LARGE_INTEGER Size{};
    if (GetFileType(File.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(File.Get(), &Size) || Size.QuadPart > (1 << 20)) {
        throw OperationError(ErrorNumber::PathAccessError, Path + " is not a regular file of at most 1 MiB");
    }
    std::string Text(static_cast<std::size_t>(Size.QuadPart), '\0');
    DWORD Read = 0;
    if (!Text.empty() && !ReadFile(File.Get(), Text.data(), static_cast<DWORD>(Text.size()), &Read, nullptr)) {
        FailWithLastError();
    }
    Text.resize(Read);
    return Text;
}

std::wstring OwnProgram() {
    std::wstring Name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameW(nullptr, Name.data(), static_cast<DWORD>(Name.size()));
        if (Length == 0) FailWithLastError();
        if (Length < Name.size()) return Name.substr(0, Length);
        Name.resize(Name.size() * 2);
    }
}

std::string WindowsServices::ProgramFolder() {
    const std::wstring Name = OwnProgram();
    std::size_t Slash = Name.find_last_of(L"\\/");
    if (Slash == std::wstring::npos) return {};
    // A drive's root keeps its backslash: "c:" alone would mean the drive's current folder.
    if (Slash == 2 && Name[1] == L':') return Narrow(Name.substr(0, 3));
    return Narrow(Name.substr(0, Slash));
}

unsigned WindowsServices::GetDriveTypeA(const std::string& Root) {
    // The drive pass asks before each drive: what was read ahead on the last one is of no use.
    Helpers.NewWalk();
    return ::GetDriveTypeW(Widen(Root).c_str());
}

Answer WindowsServices::ShowMessage(const std::string& Text, MessageStyle Style,
                                    const std::optional<std::string>& Title) {
    Helpers.Stop();
    HWND Owner = nullptr;
    if (Window_ != nullptr) {
        Window_->ShowPendingTexts();
        Owner = Window_->Handle();
    }
    const std::wstring Caption = Widen(Title.value_or(DefaultMessageTitle));
    const int Button = MessageBoxW(Owner, Widen(Text).c_str(), Caption.c_str(),
                                   static_cast<UINT>(Style) | MB_SETFOREGROUND);
    if (Button == 0) FailWithLastError();
    return AnswerOf(Button);
}

void WindowsServices::YieldToUi() {
    if (Window_ != nullptr) {
        Window_->PumpPending();
        return;
    }
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
}

DateTime WindowsServices::CurrentTime() {
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    ULARGE_INTEGER Ticks;
    Ticks.LowPart = Now.dwLowDateTime;
    Ticks.HighPart = Now.dwHighDateTime;
    // FILETIME counts 100 ns steps since 1601.
    return DateTime{static_cast<std::int64_t>(Ticks.QuadPart / 10000)};
}

void WindowsServices::EndProgram(ExitStatus How) {
    // A helper of the read-ahead finishes at most the folder it is listing.
    Helpers.Shutdown();
    ExitProcess(static_cast<UINT>(How));
}

}  // namespace kestrune::win32
