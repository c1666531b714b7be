// Windows held folder: the update's changes in the installation folder, every one through
// a handle. Only Windows API calls here.
#include "platform/win32/held_folder.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/shared/sha256.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"
#include "platform/win32/windows_services.h"

namespace kestrune::win32 {
namespace {

// Another program holds the entry Name of Folder when it does not open for writing and
// removal with every kind of sharing granted: a sharing violation (70) after a brief wait. A
// file that this user may not write fails with access denied (75).
void RefuseIfHeld(HANDLE Folder, const std::wstring& Name) {
    FileHandle Probe(INVALID_HANDLE_VALUE);
    WithBriefRetry([&] {
        Probe.Reset(OpenInFolder(Folder, Name, GENERIC_WRITE | DELETE, ShareAll, Disposition::OpenExisting));
        return Probe.Valid();
    });
}

// A failure of replacing or removing the entry Name of Folder: access denied is a hold when
// the file turns out to be held, and otherwise the refusal it says.
[[noreturn]] void FailOnFile(HANDLE Folder, const std::wstring& Name) {
    const bool Denied = LastCallWasDenied();
    OperationError Failure = LastSystemError();
    if (Denied) RefuseIfHeld(Folder, Name);
    throw Failure;
}

// The full name of the file open as File, or nothing when it cannot be read.
std::optional<std::wstring> NameOf(HANDLE File) {
    const DWORD Length = GetFinalPathNameByHandleW(File, nullptr, 0, FILE_NAME_NORMALIZED);
    if (Length == 0) return std::nullopt;
    std::wstring Name(Length, L'\0');
    const DWORD Written = GetFinalPathNameByHandleW(File, Name.data(), Length, FILE_NAME_NORMALIZED);
    if (Written == 0 || Written >= Length) return std::nullopt;
    Name.resize(Written);
    return Name;
}

// Whether File, opened as the entry Name of Folder, is certainly another file than that entry:
// a system that follows a link where it was asked not to (Wine does, for a link to a file)
// opens the file it leads to, which has another name. False when a name cannot be read.
bool IsOtherThanEntry(HANDLE Folder, HANDLE File, const std::wstring& Name) {
    const std::optional<std::wstring> FolderName = NameOf(Folder), FileName = NameOf(File);
    if (!FolderName || !FileName) return false;
    std::wstring Expected = *FolderName;
    if (Expected.empty() || Expected.back() != L'\\') Expected += L'\\';
    return !SameName(*FileName, Expected + Name);
}

// The folder that a path names a file in, opened for the changes in it, and the file's name
// there: every change below is made relative to the folder's handle.
struct Entry {
    FileHandle Folder{INVALID_HANDLE_VALUE};
    std::wstring Name;
};

constexpr DWORD FolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

Entry EntryOf(const std::string& Path) {
    const std::wstring Full = FullPath(SystemPath(Path));
    const std::size_t Slash = Full.find_last_of(L"\\/");
    if (Slash == std::wstring::npos || Slash + 1 == Full.size()) {
        throw OperationError(ErrorNumber::BadFileName, "The target names no file");
    }
    Entry Made;
    Made.Name = Full.substr(Slash + 1);
    Made.Folder.Reset(CreateFileW(Full.substr(0, Slash + 1).c_str(), FolderAccess, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!Made.Folder.Valid()) {
        // A folder that is not there is a path that leads nowhere.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) FailWith(ERROR_PATH_NOT_FOUND);
        FailWithLastError();
    }
    return Made;
}

// A file that is to be replaced, opened as itself (never through a link) to read what the
// new file keeps of it.
struct OldFile {
    FileHandle File{INVALID_HANDLE_VALUE};
    bool SecurityReadable = false;
};

// The existing target Name of Folder once it is seen to be replaceable: a plain file, not
// marked read-only, that this user may write and no other program holds. An invalid handle
// when there is no target.
OldFile OpenReplaceable(HANDLE Folder, const std::wstring& Name, const std::string& Named) {
    OldFile Old;
    Old.SecurityReadable = true;
    Old.File.Reset(OpenInFolder(Folder, Name, READ_CONTROL | FILE_READ_ATTRIBUTES, ShareAll, Disposition::OpenExisting));
    if (!Old.File.Valid() && LastCallWasDenied()) {
        // A file whose security this user may not read is replaced all the same; the new file
        // then has the folder's.
        Old.SecurityReadable = false;
        Old.File.Reset(OpenInFolder(Folder, Name, FILE_READ_ATTRIBUTES, ShareAll, Disposition::OpenExisting));
    }
    if (!Old.File.Valid()) {
        OperationError Failure = LastSystemError();
        if (Failure.Number == ErrorNumber::FileNotFound) return Old;
        throw Failure;
    }
    const DWORD Attributes = InfoOf(Old.File.Get()).dwFileAttributes;
    RefuseIrregular(Attributes, Named);
    if (GetFileType(Old.File.Get()) != FILE_TYPE_DISK) FailNotRegular(Named, "a device");
    if (IsOtherThanEntry(Folder, Old.File.Get(), Name)) FailNotRegular(Named, "a link");
    if (Attributes & FILE_ATTRIBUTE_READONLY) throw OperationError(ErrorNumber::PathAccessError, Named + " is read-only");
    RefuseIfHeld(Folder, Name);
    return Old;
}

struct LocalMemory {
    void operator()(void* Memory) const { LocalFree(Memory); }
};

// The owner of the file open as File, or nothing when it cannot be read.
std::optional<std::vector<BYTE>> OwnerOf(HANDLE File) {
    PSID Owner = nullptr;
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr,
                        &Descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::unique_ptr<void, LocalMemory> Kept(Descriptor);
    if (Owner == nullptr || !IsValidSid(Owner)) return std::nullopt;
    const BYTE* Bytes = static_cast<const BYTE*>(Owner);
    return std::vector<BYTE>(Bytes, Bytes + GetLengthSid(Owner));
}

// The marks that a replaced file hands on to the file that takes its place.
constexpr DWORD KeptMarks =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The replaced file's security (its access list; its owner and group where this user may give
// them), marks and creation time, given to the staged file through its handle, so that the
// people who used the database keep their access to it.
void CarryOver(const OldFile& Old, HANDLE Staged) {
    if (Old.SecurityReadable) {
        PSID Owner = nullptr, Group = nullptr;
        PACL Access = nullptr;
        PSECURITY_DESCRIPTOR Descriptor = nullptr;
        DWORD Error = GetSecurityInfo(Old.File.Get(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &Owner, &Group, &Access, nullptr, &Descriptor);
        if (Error != ERROR_SUCCESS) FailWith(Error);
        std::unique_ptr<void, LocalMemory> Kept(Descriptor);
        SECURITY_DESCRIPTOR_CONTROL Control = 0;
        DWORD Revision = 0;
        if (!GetSecurityDescriptorControl(Descriptor, &Control, &Revision)) FailWithLastError();
        // An access list of its own stays its own; one inherited from the folder is inherited
        // again, from the same folder.
        const SECURITY_INFORMATION Which =
            DACL_SECURITY_INFORMATION |
            ((Control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        Error = SetSecurityInfo(Staged, SE_FILE_OBJECT, Which, nullptr, nullptr, Access, nullptr);
        if (Error != ERROR_SUCCESS) FailWith(Error);
        // Giving a file another owner takes a privilege that few users hold.
        if (Owner != nullptr) SetSecurityInfo(Staged, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, Owner, nullptr, nullptr, nullptr);
        if (Group != nullptr) SetSecurityInfo(Staged, SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, Group, nullptr, nullptr);
    }
    FILE_BASIC_INFO Was{}, Now{};
    if (!GetFileInformationByHandleEx(Old.File.Get(), FileBasicInfo, &Was, sizeof Was) ||
        !GetFileInformationByHandleEx(Staged, FileBasicInfo, &Now, sizeof Now)) {
        FailWithLastError();
    }
    Now.CreationTime = Was.CreationTime;
    // Zero leaves a time or the marks as they are.
    Now.LastAccessTime.QuadPart = 0;
    Now.ChangeTime.QuadPart = 0;
    Now.FileAttributes = Was.FileAttributes & KeptMarks;
    if (!SetFileInformationByHandle(Staged, FileBasicInfo, &Now, sizeof Now)) FailWithLastError();
}

// Removes the file open as File (with DELETE access) through its handle, its read-only mark
// first. False with the last error set when it cannot be removed.
bool RemoveThroughHandle(HANDLE File) {
    FILE_BASIC_INFO Basic{};
    if (GetFileInformationByHandleEx(File, FileBasicInfo, &Basic, sizeof Basic) &&
        (Basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        Basic.FileAttributes = (Basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE;
        SetFileInformationByHandle(File, FileBasicInfo, &Basic, sizeof Basic);
    }
    FILE_DISPOSITION_INFO Disposition{};
    Disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(File, FileDispositionInfo, &Disposition, sizeof Disposition) != FALSE;
}

// Creates the staging file Name in Folder: a new file of this run's own, which nobody else
// may open while it is held. Invalid with the last error set when the name is taken or the
// folder refuses the file.
HANDLE CreateStaging(HANDLE Folder, const std::wstring& Name) {
    constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC;
    HANDLE File = OpenInFolder(Folder, Name, Access | WRITE_OWNER, 0, Disposition::CreateNew);
    // Not every user may give the file another owner; without that right it is made all the same.
    if (File == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        File = OpenInFolder(Folder, Name, Access, 0, Disposition::CreateNew);
    }
    return File;
}

// The staged file's contents: exactly the bytes of From, with its time of last change, on the
// disk before any name points at them, so that a crash leaves either the old or the new file
// under the target's name.
void Fill(HANDLE From, HANDLE Staged, std::uint64_t Size, const FILETIME& Written) {
    CopyExactly(From, Staged, Size);
    if (!SetFileTime(Staged, nullptr, nullptr, &Written)) FailWithLastError();
    if (!FlushFileBuffers(Staged)) FailWithLastError();
}

// The staged file takes the place of the entry Name of Folder in one atomic step, with what
// CarryOver keeps of a file it replaces. Afterwards the name opens as the staged file itself,
// or the commit fails as the failure it is. A failure before the rename leaves both as they
// were.
void Install(HANDLE Folder, HANDLE Staged, const std::wstring& Name, const std::string& Named) {
    const BY_HANDLE_FILE_INFORMATION Mine = InfoOf(Staged);
    {
        // The old file is looked at and closed again: a file that is open cannot be replaced.
        const OldFile Old = OpenReplaceable(Folder, Name, Named);
        if (Old.File.Valid()) CarryOver(Old, Staged);
    }
    if (!FlushFileBuffers(Staged)) FailWithLastError();
    WithBriefRetry([&] {
        if (RenameInFolder(Staged, Folder, Name, true)) return true;
        if (LastCallWasDenied()) FailOnFile(Folder, Name);
        return false;
    });
    FileHandle Now(OpenInFolder(Folder, Name, FILE_READ_ATTRIBUTES, ShareAll, Disposition::OpenExisting));
    BY_HANDLE_FILE_INFORMATION Seen{};
    if (!Now.Valid() || !GetFileInformationByHandle(Now.Get(), &Seen) || !SameIdentity(Seen, Mine)) {
        throw OperationError(ErrorNumber::PathAccessError,
                             Named + " is not the file that was installed: another program replaced it meanwhile");
    }
}

// The identity of what Name opens as itself (a link or junction not followed), or nothing.
std::optional<BY_HANDLE_FILE_INFORMATION> IdentityOf(const std::wstring& Name) {
    FileHandle File(CreateFileW(Name.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!File.Valid() || !GetFileInformationByHandle(File.Get(), &Info)) return std::nullopt;
    return Info;
}

// The SHA-256 of the first Size bytes of the file open as File, read from its start.
std::string SumOf(HANDLE File, std::uint64_t Size) {
    LARGE_INTEGER Start{};
    if (!SetFilePointerEx(File, Start, nullptr, FILE_BEGIN)) FailWithLastError();
    Sha256 Sum;
    std::vector<char> Chunk(1 << 16);
    for (std::uint64_t Done = 0; Done < Size;) {
        const DWORD Want = static_cast<DWORD>(std::min<std::uint64_t>(Size - Done, Chunk.size()));
        DWORD Read = 0;
        if (!ReadFile(File, Chunk.data(), Want, &Read, nullptr)) FailWithLastError();
        if (Read == 0) FailChanged();
        Sum.Add(Chunk.data(), Read);
        Done += Read;
    }
    return Sum.HexDigest();
}

// A replacement file opened once and held so that nobody may write, rename or remove it
// until the update is done with it: what is staged is copied from this handle.
struct WindowsOpenedFile final : OpenedFile {
    explicit WindowsOpenedFile(HANDLE Handle) : File(Handle) {}
    FileHandle File;
    std::string Path;
    BY_HANDLE_FILE_INFORMATION Info{};
    bool Removable = true;  // opened with the right to remove it
};

// Whether the token of this process names Sid as its user or as the default owner of what
// it creates.
bool IsOwnSid(PSID Sid) {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return false;
    FileHandle Kept(Token);
    for (const TOKEN_INFORMATION_CLASS Class : {TokenUser, TokenOwner}) {
        DWORD Bytes = 0;
        GetTokenInformation(Token, Class, nullptr, 0, &Bytes);
        std::vector<std::max_align_t> Buffer(Bytes / sizeof(std::max_align_t) + 1);
        if (!GetTokenInformation(Token, Class, Buffer.data(), static_cast<DWORD>(Buffer.size() * sizeof(std::max_align_t)),
                                 &Bytes)) {
            continue;
        }
        const PSID Own = Class == TokenUser ? reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid
                                            : reinterpret_cast<TOKEN_OWNER*>(Buffer.data())->Owner;
        if (EqualSid(Sid, Own)) return true;
    }
    return false;
}

// The staging name beside a target, in the target's folder.
std::wstring StagingNameOf(const std::wstring& Name) { return Name + L".kestrune-new"; }

// The installation folder, held open without the sharing that renaming or removing it takes.
// Every look, create, rename and removal in it is made relative to its handle, by a bare
// name, and never follows a link in it; that its path still leads to it is checked before
// each as well. A named lock keeps every other update of the same folder out.
class WindowsHeldFolder final : public HeldFolder {
public:
    WindowsHeldFolder(HANDLE Handle, HANDLE Lock, std::string FolderText, const BY_HANDLE_FILE_INFORMATION& Info)
        : Folder(Handle), UpdateLock(Lock), Shown(std::move(FolderText)), Identity(Info) {}
    ~WindowsHeldFolder() override {
        for (auto& [Name, Copy] : Staged) Drop(Copy);
        if (UpdateLock != nullptr) {
            ReleaseSemaphore(UpdateLock, 1, nullptr);
            CloseHandle(UpdateLock);
        }
    }

    bool HasFile(const std::string& Name) override {
        StillHere();
        const std::optional<std::wstring> Wide = BareName(Name);
        if (!Wide) return false;
        // Asking for the attributes alone opens a file that another program holds without
        // sharing, so a database in use still counts.
        FileHandle File(OpenInFolder(Folder.Get(), *Wide, FILE_READ_ATTRIBUTES, ShareAll, Disposition::OpenExisting));
        if (!File.Valid()) {
            OperationError Failure = LastSystemError();
            if (MeansNotFound(Failure)) return false;
            throw Failure;
        }
        constexpr DWORD NotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
        return (InfoOf(File.Get()).dwFileAttributes & NotOrdinary) == 0 && GetFileType(File.Get()) == FILE_TYPE_DISK;
    }

    std::optional<std::string> Stage(OpenedFile& From, const std::string& Name) override {
        auto& Source = dynamic_cast<WindowsOpenedFile&>(From);
        const std::optional<std::wstring> Wide = BareName(Name);
        if (!Wide) throw OperationError(ErrorNumber::BadFileName, "The target names no file");
        Discard(Name);
        StillHere();
        std::optional<std::vector<BYTE>> OldOwner;
        {
            const OldFile Old = OpenReplaceable(Folder.Get(), *Wide, Shown + Name);
            if (Old.File.Valid() && Old.SecurityReadable) OldOwner = OwnerOf(Old.File.Get());
        }
        RemoveLeftovers(*Wide, OldOwner);

        // A name of this run's own, made exclusively: a name that someone else left (a file,
        // a folder, a link) is passed over, never opened.
        StagedFile Copy;
        for (int Attempt = 0;; ++Attempt) {
            Copy.Name = StagingName(*Wide, Attempt);
            Copy.File.Reset(CreateStaging(Folder.Get(), Copy.Name));
            if (Copy.File.Valid()) break;
            const DWORD Code = GetLastError();
            if (!NameTaken(Copy.Name, Code) || Attempt >= 16) FailWith(Code);
        }
        try {
            const std::uint64_t Size =
                (static_cast<std::uint64_t>(Source.Info.nFileSizeHigh) << 32) | Source.Info.nFileSizeLow;
            LARGE_INTEGER Start{};
            if (!SetFilePointerEx(Source.File.Get(), Start, nullptr, FILE_BEGIN)) FailWithLastError();
            Fill(Source.File.Get(), Copy.File.Get(), Size, Source.Info.ftLastWriteTime);
            std::string Sum = SumOf(Copy.File.Get(), Size);
            Staged.emplace(Name, std::move(Copy));
            return Sum;
        } catch (...) {
            Drop(Copy);
            throw;
        }
    }

    void Commit(const std::string& Name) override {
        const auto Found = Staged.find(Name);
        if (Found == Staged.end()) throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
        StillHere();
        // The rename goes through the staged file's own handle: whatever its name came to
        // name meanwhile, the file that takes Name's place is the one this run wrote.
        Install(Folder.Get(), Found->second.File.Get(), *BareName(Name), Shown + Name);
        Staged.erase(Found);
    }

    void Discard(const std::string& Name) noexcept override {
        const auto Found = Staged.find(Name);
        if (Found == Staged.end()) return;
        Drop(Found->second);
        Staged.erase(Found);
    }

private:
    struct StagedFile {
        FileHandle File{INVALID_HANDLE_VALUE};
        std::wstring Name;
    };

    static std::optional<std::wstring> BareName(const std::string& Name) {
        try {
            std::wstring Wide = Widen(Name);
            if (Narrow(Wide) != Name || !IsBareName(Wide)) return std::nullopt;
            return Wide;
        } catch (const OperationError&) {
            return std::nullopt;
        }
    }

    // The first choice is one fixed name per target, so that a run that was cut off leaves at
    // most that one, which the next run removes; taken by someone else, a name of chance.
    static std::wstring StagingName(const std::wstring& Name, int Attempt) {
        std::wstring Text = StagingNameOf(Name);
        if (Attempt == 0) return Text;
        unsigned char Bytes[6] = {};
        bool Random = false;
        try {
            using RandomFunction = BOOLEAN(WINAPI*)(PVOID, ULONG);
            Random = SystemFunction<RandomFunction>(L"advapi32.dll", "SystemFunction036")(Bytes, sizeof Bytes) != FALSE;
        } catch (const OperationError&) {
        }
        if (!Random) {
            const ULONGLONG Seed = GetTickCount64() * 2654435761u + GetCurrentProcessId() * 40503u + Attempt * 7919u;
            for (std::size_t Index = 0; Index < sizeof Bytes; ++Index) Bytes[Index] = static_cast<unsigned char>(Seed >> (8 * Index));
        }
        static const wchar_t Hex[] = L"0123456789abcdef";
        Text += L'-';
        for (unsigned char Byte : Bytes) {
            Text += Hex[Byte >> 4];
            Text += Hex[Byte & 0xf];
        }
        return Text;
    }

    // Whether a create of Name that failed with Code did so because something has that name:
    // a name taken, or one that refuses access although something is there.
    bool NameTaken(const std::wstring& Name, DWORD Code) {
        if (Code == ERROR_ALREADY_EXISTS) return true;
        if (Code != ERROR_ACCESS_DENIED) return false;
        FileHandle There(OpenInFolder(Folder.Get(), Name, FILE_READ_ATTRIBUTES, ShareAll, Disposition::OpenExisting));
        return There.Valid() || GetLastError() != ERROR_FILE_NOT_FOUND;
    }

    // A staging file that an earlier, cut-off run of the update left for Name: this update
    // holds the folder alone, so no other run is using one. A run's staging file belongs to
    // this user until, just before its rename, it is given the owner of the file it replaces
    // (OldOwner, when that exists). Files of other users, with other names (hard links), or
    // that are no plain files are not the update's to remove.
    void RemoveLeftovers(const std::wstring& Name, const std::optional<std::vector<BYTE>>& OldOwner) {
        const std::wstring Prefix = StagingNameOf(Name);
        std::vector<std::wstring> Found;
        std::vector<std::max_align_t> Buffer(64 * 1024 / sizeof(std::max_align_t));
        for (FILE_INFO_BY_HANDLE_CLASS Class = FileIdBothDirectoryRestartInfo;; Class = FileIdBothDirectoryInfo) {
            if (!GetFileInformationByHandleEx(Folder.Get(), Class, Buffer.data(),
                                              static_cast<DWORD>(Buffer.size() * sizeof(std::max_align_t)))) {
                break;
            }
            const auto* Bytes = reinterpret_cast<const BYTE*>(Buffer.data());
            for (;;) {
                const auto* Each = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(Bytes);
                const std::wstring_view Named(Each->FileName, Each->FileNameLength / sizeof(wchar_t));
                if (Named.size() >= Prefix.size() && SameName(Named.substr(0, Prefix.size()), Prefix)) {
                    Found.emplace_back(Named);
                }
                if (Each->NextEntryOffset == 0) break;
                Bytes += Each->NextEntryOffset;
            }
        }
        for (const std::wstring& Left : Found) {
            FileHandle File(OpenInFolder(Folder.Get(), Left, DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                         0, Disposition::OpenExisting));
            BY_HANDLE_FILE_INFORMATION Info{};
            if (!File.Valid() || !GetFileInformationByHandle(File.Get(), &Info)) continue;
            constexpr DWORD NotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
            if ((Info.dwFileAttributes & NotPlain) != 0 || Info.nNumberOfLinks != 1) continue;
            if (IsOtherThanEntry(Folder.Get(), File.Get(), Left)) continue;
            std::optional<std::vector<BYTE>> Owner = OwnerOf(File.Get());
            if (!Owner) continue;
            const bool Own = IsOwnSid(Owner->data()) ||
                             (OldOwner && EqualSid(Owner->data(), const_cast<BYTE*>(OldOwner->data())));
            if (Own) RemoveThroughHandle(File.Get());
        }
    }

    // The staged file goes, through its own handle.
    static void Drop(StagedFile& Copy) noexcept {
        if (Copy.File.Valid()) RemoveThroughHandle(Copy.File.Get());
        Copy.File.Close();
    }

    void StillHere() {
        const std::optional<BY_HANDLE_FILE_INFORMATION> Now = IdentityOf(SystemPath(Shown.empty() ? "." : Shown));
        if (!Now || !SameIdentity(*Now, Identity) || (Now->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            throw OperationError(ErrorNumber::PathAccessError,
                                 (Shown.empty() ? std::string("The current folder") : Shown) +
                                     " is no longer the folder that was checked, so the update does not write there");
        }
    }

    FileHandle Folder;
    HANDLE UpdateLock;
    std::string Shown;
    BY_HANDLE_FILE_INFORMATION Identity;
    std::map<std::string, StagedFile> Staged;
};

}  // namespace

void StageCopyBeside(const std::string& Source, const std::string& Target) {
    const std::wstring From = SystemPath(Source);
    const Entry To = EntryOf(Target);
    OpenReplaceable(To.Folder.Get(), To.Name, Target);
    const std::wstring Staging = StagingNameOf(To.Name);

    // The replacement is opened as itself, never through a link, and must be a file on a disk.
    FileHandle Input(INVALID_HANDLE_VALUE);
    WithBriefRetry([&] {
        Input.Reset(CreateFileW(From.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
        return Input.Valid();
    });
    if (GetFileType(Input.Get()) != FILE_TYPE_DISK) FailNotRegular(Source, "a device");
    const BY_HANDLE_FILE_INFORMATION Info = InfoOf(Input.Get());
    RefuseIrregular(Info.dwFileAttributes, Source);
    const std::uint64_t Size = (static_cast<std::uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;

    // Whatever an earlier run left under the staging name goes first, whatever its marks; a
    // folder of that name is nobody's staging file.
    FileHandle Left(OpenInFolder(To.Folder.Get(), Staging, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll,
                                 Disposition::OpenExisting));
    if (Left.Valid()) {
        if (InfoOf(Left.Get()).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FailNotRegular(StagingNameFor(Target), "a folder");
        if (IsOtherThanEntry(To.Folder.Get(), Left.Get(), Staging)) FailNotRegular(StagingNameFor(Target), "a link");
        if (!RemoveThroughHandle(Left.Get())) FailWithLastError();
        Left.Close();
    } else if (OperationError Failure = LastSystemError(); !MeansNotFound(Failure)) {
        throw Failure;
    }
    // A fresh file with ordinary attributes: the installed copy must not inherit a read-only
    // mark from the file shipped beside the updater.
    FileHandle Output(CreateStaging(To.Folder.Get(), Staging));
    if (!Output.Valid()) FailWithLastError();
    try {
        Fill(Input.Get(), Output.Get(), Size, Info.ftLastWriteTime);
    } catch (...) {
        RemoveThroughHandle(Output.Get());
        throw;
    }
}

void CommitStagedCopy(const std::string& Target) {
    const Entry To = EntryOf(Target);
    FileHandle Staged(INVALID_HANDLE_VALUE);
    WithBriefRetry([&] {
        Staged.Reset(OpenInFolder(To.Folder.Get(), StagingNameOf(To.Name),
                                  GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                                  Disposition::OpenExisting));
        if (Staged.Valid()) return true;
        if (GetLastError() == ERROR_FILE_NOT_FOUND) throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
        return false;
    });
    RefuseIrregular(InfoOf(Staged.Get()).dwFileAttributes, StagingNameFor(Target));
    if (IsOtherThanEntry(To.Folder.Get(), Staged.Get(), StagingNameOf(To.Name))) FailNotRegular(StagingNameFor(Target), "a link");
    Install(To.Folder.Get(), Staged.Get(), To.Name, Target);
}

void DiscardStagedCopy(const std::string& Target) noexcept {
    try {
        const Entry To = EntryOf(Target);
        FileHandle Staged(OpenInFolder(To.Folder.Get(), StagingNameOf(To.Name),
                                       DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll,
                                       Disposition::OpenExisting));
        if (Staged.Valid() && (InfoOf(Staged.Get()).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            !IsOtherThanEntry(To.Folder.Get(), Staged.Get(), StagingNameOf(To.Name))) {
            RemoveThroughHandle(Staged.Get());
        }
    } catch (...) {
    }
}

void RemoveFileByPath(const std::string& Path) {
    const std::wstring Name = SystemPath(Path);
    const DWORD Attributes = GetFileAttributesW(Name.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) FailWithLastError();
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) FailWith(ERROR_FILE_NOT_FOUND);
    // The mark alone does not keep the updater's own file; where the mark cannot be cleared
    // (a write-protected medium) that refusal is the answer.
    const bool Marked = (Attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const auto Refused = [&] {
        const DWORD Code = GetLastError();
        const Entry Named = EntryOf(Path);
        SetLastError(Code);
        FailOnFile(Named.Folder.Get(), Named.Name);
    };
    if (Marked && !SetFileAttributesW(Name.c_str(), Attributes & ~FILE_ATTRIBUTE_READONLY)) Refused();
    try {
        WithBriefRetry([&] {
            if (DeleteFileW(Name.c_str())) return true;
            if (LastCallWasDenied()) Refused();
            return false;
        });
    } catch (...) {
        if (Marked) SetFileAttributesW(Name.c_str(), Attributes);
        throw;
    }
}

std::unique_ptr<HeldFolder> HoldInstallationFolder(const std::string& Folder, bool ElevatedStep) {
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
    FileHandle Handle(CreateFileW(Name.c_str(), FolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Handle.Valid()) FailWithLastError();
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!GetFileInformationByHandle(Handle.Get(), &Info)) FailWithLastError();
    if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw OperationError(ErrorNumber::PathAccessError, Shown + " is not a plain folder, so the update does not write there");
    }
    if (ElevatedStep) RefuseFolderOthersMayChange(Handle.Get(), Shown);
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
    return std::make_unique<WindowsHeldFolder>(Handle.Release(), Lock, Shown, Info);
}

std::unique_ptr<OpenedFile> OpenReplacementFile(const std::string& Path) {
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

std::optional<std::string> RemoveOpenedReplacement(OpenedFile& File) {
    auto& Opened = dynamic_cast<WindowsOpenedFile&>(File);
    if (!Opened.File.Valid()) FailWith(ERROR_FILE_NOT_FOUND);
    if (!Opened.Removable) {
        Opened.File.Close();
        return Opened.Path;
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
    return std::nullopt;
}

}  // namespace kestrune::win32
