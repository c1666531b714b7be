// Windows services: only Windows API calls here.
#include "platform/win32/windows_services.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/file_handles.h"
#include "platform/win32/held_folder.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/search_read_ahead.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"

namespace kestrune::win32 {
namespace {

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
    StageCopyBeside(Source, Target);
}

void WindowsServices::CommitStaged(const std::string& Target) {
    Helpers.Stop();
    CommitStagedCopy(Target);
}

void WindowsServices::DiscardStaged(const std::string& Target) noexcept {
    try {
        Helpers.Stop();
        DiscardStagedCopy(Target);
    } catch (...) {
    }
}

void WindowsServices::RemoveFile(const std::string& Path) {
    Helpers.Stop();
    RemoveFileByPath(Path);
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
    return HoldInstallationFolder(Folder, ElevatedStep_);
}

std::unique_ptr<OpenedFile> WindowsServices::OpenReplacement(const std::string& Path) {
    Helpers.Stop();
    return OpenReplacementFile(Path);
}

void WindowsServices::RemoveReplacement(OpenedFile& File) {
    Helpers.Stop();
    // A replacement opened for reading alone is closed and then removed by its path.
    if (const std::optional<std::string> Path = RemoveOpenedReplacement(File)) RemoveFile(*Path);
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
