// Windows elevation: only Windows API calls here.
#include "platform/win32/elevation.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/errors.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "platform/win32/windows_services.h"

namespace kestrune::win32 {
namespace {

constexpr std::wstring_view Marker = L"/kestrune-elevated-update ";

// Opening with an access right asks the system's own access check for that right and changes
// nothing. Full sharing keeps another program's hold out of the answer.
enum class Access { Granted, Denied, Failed };
Access TryOpen(const std::wstring& Name, DWORD Right, DWORD Flags) {
    HANDLE Handle = CreateFileW(Name.c_str(), Right, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, Flags, nullptr);
    if (Handle != INVALID_HANDLE_VALUE) {
        CloseHandle(Handle);
        return Access::Granted;
    }
    return LastCallWasDenied() ? Access::Denied : Access::Failed;
}

[[noreturn]] void Malformed(const char* Why) {
    throw OperationError(ErrorNumber::BadFileName, std::string("The updater's internal argument is malformed: ") + Why + ".");
}

bool IsSeparator(wchar_t C) { return C == L'\\'; }

// A full path as the updater itself forms one: "x:\" or "\\server\share\", then names
// separated by single backslashes, none of them "." or "..", no device or stream syntax.
bool IsPlainFullPath(std::wstring_view Path) {
    std::size_t At = 0;
    if (Path.size() >= 3 && ((Path[0] | 0x20) >= L'a' && (Path[0] | 0x20) <= L'z') && Path[1] == L':' &&
        IsSeparator(Path[2])) {
        At = 3;
    } else if (Path.size() >= 5 && IsSeparator(Path[0]) && IsSeparator(Path[1])) {
        At = 2;
        if (Path[2] == L'?' || Path[2] == L'.') return false;  // \\?\ and \\.\ name devices
    } else {
        return false;
    }
    std::size_t Names = 0;
    while (At < Path.size()) {
        std::size_t End = Path.find(L'\\', At);
        if (End == std::wstring_view::npos) End = Path.size();
        const std::wstring_view Name = Path.substr(At, End - At);
        if (Name.empty() || Name == L"." || Name == L"..") return false;
        for (wchar_t C : Name) {
            if (C < 0x20 || C == L'/' || C == L':' || C == L'*' || C == L'?' || C == L'"' || C == L'<' ||
                C == L'>' || C == L'|') {
                return false;
            }
        }
        ++Names;
        At = End + 1;
    }
    // A share is a server and a share name at the least.
    return Path[1] == L':' || Names >= 2;
}

}  // namespace

bool UserMayReplace(const std::wstring& FullName) {
    const std::size_t Slash = FullName.find_last_of(L'\\');
    if (Slash == std::wstring::npos) throw OperationError(ErrorNumber::BadFileName, "Bad file name (not a full path)");
    // A drive's root keeps its backslash: "c:" alone would be the drive's current folder.
    const std::wstring Folder = FullName.substr(0, Slash == 2 ? 3 : Slash);
    switch (TryOpen(Folder, FILE_ADD_FILE, FILE_FLAG_BACKUP_SEMANTICS)) {
        case Access::Granted: break;
        case Access::Denied: return false;
        case Access::Failed: FailWithLastError();
    }
    // Replacing a file takes its place, for which its own DELETE right is needed. Any other
    // answer than a refusal (there is no such file, another program holds it) is not a matter
    // of rights.
    return TryOpen(FullName, DELETE, 0) != Access::Denied;
}

void HoldOwnProgram() {
    const std::wstring Name = OwnProgram();
    // Reading is what makes the sharing count; the handle is never closed.
    HANDLE Held = CreateFileW(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Held == INVALID_HANDLE_VALUE) {
        throw OperationError(ErrorNumber::PathAccessError, "The updater cannot hold its own program " + Narrow(Name) +
                                                               " (" + LastSystemError().Description +
                                                               "), so the update does not run with administrator rights");
    }
}

std::optional<unsigned long> RunElevated(const std::wstring& Program, const std::wstring& Arguments, void* Owner) {
    SHELLEXECUTEINFOW Info{};
    Info.cbSize = sizeof(Info);
    // The updater tells of a failure itself; the shell's own box would come on top of it.
    Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    Info.hwnd = static_cast<HWND>(Owner);
    Info.lpVerb = L"runas";
    Info.lpFile = Program.c_str();
    Info.lpParameters = Arguments.c_str();
    Info.nShow = SW_SHOWNORMAL;

    // The shell may hand the start to a component of its own, which needs COM on this thread.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The step's message boxes come to the front although the system, not the updater, starts it.
    AllowSetForegroundWindow(ASFW_ANY);
    const BOOL Started = ShellExecuteExW(&Info);
    const bool Declined = !Started && LastCallWasDeclined();
    const OperationError Failure = Started ? OperationError(0, "") : LastSystemError();
    if (SUCCEEDED(Com)) CoUninitialize();
    if (Declined) return std::nullopt;
    if (!Started) throw Failure;
    if (Info.hProcess == nullptr) {
        throw OperationError(ErrorNumber::InternalError, "Windows started no program for the update with administrator rights.");
    }

    // Paint and sent messages only: the window stays drawn, and no click reaches the logic,
    // which waits here in the middle of the update.
    for (;;) {
        const DWORD Woken = MsgWaitForMultipleObjects(1, &Info.hProcess, FALSE, INFINITE, QS_PAINT | QS_SENDMESSAGE);
        if (Woken == WAIT_OBJECT_0) break;
        if (Woken != WAIT_OBJECT_0 + 1) {
            const OperationError Lost = LastSystemError();
            CloseHandle(Info.hProcess);
            throw Lost;
        }
        MSG Message;
        while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
            DispatchMessageW(&Message);
        }
    }
    DWORD Code = 0;
    const BOOL Read = GetExitCodeProcess(Info.hProcess, &Code);
    const OperationError Unread = Read ? OperationError(0, "") : LastSystemError();
    CloseHandle(Info.hProcess);
    if (!Read) throw Unread;
    return Code;
}

std::wstring ElevatedArguments(std::wstring_view SetName, std::wstring_view Folder) {
    return std::wstring(Marker).append(SetName).append(L"|").append(Folder);
}

std::optional<ElevatedRequest> ElevatedRequestIn(std::wstring_view Arguments) {
    if (!Arguments.starts_with(Marker.substr(0, Marker.size() - 1))) return std::nullopt;
    if (!Arguments.starts_with(Marker)) Malformed("no set name follows it");
    Arguments.remove_prefix(Marker.size());
    const std::size_t Bar = Arguments.find(L'|');
    if (Bar == std::wstring_view::npos) Malformed("it names no folder");
    const std::wstring_view Set = Arguments.substr(0, Bar), Folder = Arguments.substr(Bar + 1);
    if (Set.empty() || Set.size() > 255) Malformed("the set name is empty or too long");
    for (wchar_t C : Set) {
        if (C < 0x20) Malformed("the set name holds a control character");
    }
    if (Folder.size() > 32000 || !IsPlainFullPath(Folder)) Malformed("the folder is not a plain full path");
    std::optional<std::string> SetName = NarrowExact(Set), FolderName = NarrowExact(Folder);
    if (!SetName || !FolderName) Malformed("it is not text");
    return ElevatedRequest{std::move(*SetName), std::move(*FolderName)};
}

std::optional<ElevatedRequest> StartElevatedStep(std::wstring_view Arguments, bool SystemDllsOnly,
                                                 const std::function<void()>& Hold, WindowsServices& System) {
    std::optional<ElevatedRequest> Request = ElevatedRequestIn(Arguments);
    if (!Request) return std::nullopt;
    if (!SystemDllsOnly) {
        throw OperationError(ErrorNumber::PathAccessError,
                             "This Windows cannot keep programs from loading DLLs from outside System32 "
                             "(SetDefaultDllDirectories is missing), so the update does not run "
                             "with administrator rights");
    }
    // Nobody may swap the step's own program while it runs with those rights.
    Hold();
    System.RunAsElevatedStep();
    return Request;
}

namespace {

// The plain form of a full path: the elevated step takes no \\?\ form, and makes one itself
// where a path needs it.
std::wstring Plain(std::wstring Full) {
    if (Full.starts_with(L"\\\\?\\UNC\\")) return L"\\" + Full.substr(7);
    if (Full.starts_with(L"\\\\?\\")) return Full.substr(4);
    return Full;
}

}  // namespace

bool WindowsServices::NeedsElevation(const std::string& Path) {
    return !UserMayReplace(FullPath(SystemPath(Path)));
}

std::optional<ExitStatus> WindowsServices::UpdateElevated(const std::string& Folder, const std::string& SetName) {
    // The step starts in another current folder: it is given the full path that the set's
    // file names begin with, resolved here, where the user chose it.
    const std::wstring Name = SystemPath(SetName + ".mdb");
    const std::wstring Database = Plain(FullPath(SystemPath(Folder + SetName + ".mdb")));
    if (!Database.ends_with(Name)) throw OperationError(ErrorNumber::BadFileName, "Bad file name: " + Folder + SetName + ".mdb");
    // An elevated process sees neither the user's drive letters nor gains any right on a
    // share: only whoever manages the share can give the right to change the folder.
    const bool Share = Database.starts_with(L"\\\\");
    if (Share || (Database.size() > 2 && Database[1] == L':' &&
                  GetDriveTypeW(Database.substr(0, 2).append(L"\\").c_str()) == DRIVE_REMOTE)) {
        throw OperationError(ErrorNumber::PathAccessError,
                             Folder + " is on a network drive, where administrator rights give no right to change it; "
                                      "the update needs a user who may write that folder");
    }
    HWND Owner = nullptr;
    if (Window_ != nullptr) {
        Window_->ShowPendingTexts();
        Owner = Window_->Handle();
    }
    const std::optional<unsigned long> Code =
        RunElevated(OwnProgram(), ElevatedArguments(SystemPath(SetName), Database.substr(0, Database.size() - Name.size())), Owner);
    if (!Code) return std::nullopt;
    for (ExitStatus How : {ExitStatus::Updated, ExitStatus::NotUpdated, ExitStatus::Failed}) {
        if (*Code == static_cast<unsigned long>(How)) return How;
    }
    throw OperationError(ErrorNumber::InternalError, "The step ended without telling its outcome (exit code " +
                                                         std::to_string(*Code) + ")");
}

}  // namespace kestrune::win32
