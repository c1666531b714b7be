// Test driver: starts the updater, reads its window and message boxes through their standard
// controls, and presses their buttons as a user would, following a script of steps.
//
//   kestrune-driver.exe SCRIPT
//
// One step per line, fields separated by '|'; empty lines and lines starting with '#' are
// skipped. Every wait gives up after 30 seconds.
//   run|EXE|ARGUMENTS            start EXE in its own folder with that command line (the
//                                rest of the line, '|' included)
//   box|TITLE|TEXT|BUTTONS|ANSWER   wait for a message box exactly so (BUTTONS like OK,Cancel)
//                                and press ANSWER
//   seebox|TITLE|TEXT|BUTTONS    wait for such a box and leave it open
//   boxstarts|TITLE|TEXT|BUTTONS|ANSWER   as box, for a text that begins with TEXT
//   nobox|MS                     no message box comes up within MS milliseconds
//   title|TEXT                   wait until the window's title is TEXT
//   label|NAME|TEXT              wait until SearchLabel or StatusLabel shows TEXT
//   labelstarts|NAME|TEXT        ... shows a text that begins with TEXT
//   caption|NAME|TEXT            wait until AbortButton or ExpertButton reads TEXT
//   entries|A;B                  wait until LocationList holds exactly these entries
//   visible|NAME|0 or 1          wait until the control is hidden or shown
//   click|NAME                   press AbortButton or ExpertButton
//   key|Escape                   press Esc in the control that has the focus
//   drive|d:                     choose the DriveBox entry that begins with d:
//   open|NAME                    open the DirectoryBox row that reads NAME (case ignored)
//   hold|PATH / release          hold a file open as a running database program does
//   setting|SECTION|VALUE        store ProgramPath for the set in the current user's settings
//   nosetting|SECTION            remove the set's stored settings
//   tip|NAME|whole or none       put the pointer on the control and wait until its tool tip
//                                shows the control's whole text, or see none show for 2 s
//   centred                      the window lies centred on its monitor's work area
//   print|NAME                   write the control's text to the output
//   shot|FILE.bmp                save what the screen shows, for a person to look at
//   exit|CODE                    wait for the updater to end with that exit code
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/resource.h"
#include "platform/win32/text.h"

using kestrune::win32::Narrow;
using kestrune::win32::SameName;
using kestrune::win32::Widen;

namespace {

// How long a step waits for what it expects; a case over a large drive sets it longer.
DWORD WaitLimitMs = 30000;
constexpr DWORD PollMs = 20;

PROCESS_INFORMATION Updater{};
HANDLE Held = INVALID_HANDLE_VALUE;
std::vector<HWND> AnsweredBoxes;

struct StepFailed {
    std::string Why;
};

[[noreturn]] void Fail(const std::string& Why) { throw StepFailed{Why}; }

std::vector<std::string> Split(const std::string& Line, char Separator) {
    std::vector<std::string> Parts;
    std::string Part;
    std::istringstream In(Line);
    while (std::getline(In, Part, Separator)) Parts.push_back(Part);
    if (!Line.empty() && Line.back() == Separator) Parts.emplace_back();
    return Parts;
}

std::string TextOf(HWND Window) {
    // WM_GETTEXT with a time limit: a window that hangs must fail the step, not the driver.
    wchar_t Text[4096] = {};
    DWORD_PTR Length = 0;
    if (!SendMessageTimeoutW(Window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(Text), SMTO_ABORTIFHUNG, 5000,
                             &Length)) {
        return "<no answer>";
    }
    return Narrow(std::wstring_view(Text, static_cast<std::size_t>(Length)));
}

bool OwnedByUpdater(HWND Window) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    return Process == Updater.dwProcessId;
}

struct WindowSearch {
    const wchar_t* Class;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectWindow(HWND Window, LPARAM Data) {
    auto* Into = reinterpret_cast<WindowSearch*>(Data);
    wchar_t Name[64];
    GetClassNameW(Window, Name, 64);
    if (OwnedByUpdater(Window) && SameName(Name, Into->Class)) Into->Found.push_back(Window);
    return TRUE;
}

std::vector<HWND> TopWindows(const wchar_t* Class) {
    WindowSearch State{Class, {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&State));
    return State.Found;
}

HWND Form() {
    for (HWND Window : TopWindows(KESTRUNE_WINDOW_CLASS)) return Window;
    return nullptr;
}

std::optional<HWND> OpenBox() {
    for (HWND Box : TopWindows(L"#32770")) {
        if (!IsWindowVisible(Box)) continue;
        bool Answered = false;
        for (HWND Old : AnsweredBoxes) Answered = Answered || Old == Box;
        if (!Answered) return Box;
    }
    return std::nullopt;
}

std::string BoxButtons(HWND Box);

std::string BoxText(HWND Box);

// Title, text and buttons, as a failing step reports them.
std::string BoxSummary(HWND Box) {
    std::string Summary = "\"";
    Summary += TextOf(Box);
    Summary += "\": \"";
    Summary += BoxText(Box);
    Summary += "\" [";
    Summary += BoxButtons(Box);
    Summary += "]";
    return Summary;
}

std::string BoxText(HWND Box) {
    std::string Longest;
    for (HWND Child = GetWindow(Box, GW_CHILD); Child != nullptr; Child = GetWindow(Child, GW_HWNDNEXT)) {
        wchar_t Class[32];
        GetClassNameW(Child, Class, 32);
        if (!SameName(Class, L"Static")) continue;
        std::string Text = TextOf(Child);
        if (Text.size() > Longest.size()) Longest = Text;
    }
    return Longest;
}

const std::map<std::string, int> Buttons{{"OK", IDOK}, {"Cancel", IDCANCEL}, {"Yes", IDYES}, {"No", IDNO}};

std::string BoxButtons(HWND Box) {
    std::string Names;
    for (const char* Name : {"OK", "Cancel", "Yes", "No"}) {
        HWND Button = GetDlgItem(Box, Buttons.at(Name));
        if (Button == nullptr || !IsWindowVisible(Button)) continue;
        if (!Names.empty()) Names += ',';
        Names += Name;
    }
    return Names;
}

std::string Describe() {
    std::string Seen;
    if (HWND Window = Form()) {
        Seen += "window \"" + TextOf(Window) + "\"";
        for (auto [Name, Id] : {std::pair{"StatusLabel", IDC_STATUSLABEL}, {"SearchLabel", IDC_SEARCHLABEL},
                                {"AbortButton", IDC_ABORTBUTTON}, {"ExpertButton", IDC_EXPERTBUTTON}}) {
            Seen += std::string("; ") + Name + " \"" + TextOf(GetDlgItem(Window, Id)) + "\"";
        }
    } else {
        Seen += "no window";
    }
    if (auto Box = OpenBox()) Seen += "; box " + BoxSummary(*Box);
    DWORD Code = 0;
    if (Updater.hProcess != nullptr && GetExitCodeProcess(Updater.hProcess, &Code) && Code != STILL_ACTIVE) {
        Seen += "; the updater ended with " + std::to_string(Code);
    }
    return Seen;
}

// Waits until Check holds; Check may fill Seen with what it found last.
template <class Condition>
void WaitFor(const std::string& What, Condition&& Check) {
    const ULONGLONG Until = GetTickCount64() + WaitLimitMs;
    for (;;) {
        if (Check()) return;
        DWORD Code = 0;
        if (GetExitCodeProcess(Updater.hProcess, &Code) && Code != STILL_ACTIVE) Fail(What + ": " + Describe());
        if (GetTickCount64() > Until) Fail("timed out waiting for " + What + ": " + Describe());
        Sleep(PollMs);
    }
}

int ControlId(const std::string& Name) {
    static const std::map<std::string, int> Ids{
        {"AbortButton", IDC_ABORTBUTTON},   {"ExpertButton", IDC_EXPERTBUTTON}, {"DriveBox", IDC_DRIVEBOX},
        {"LocationList", IDC_LOCATIONLIST}, {"SearchLabel", IDC_SEARCHLABEL},   {"StatusLabel", IDC_STATUSLABEL},
        {"DirectoryBox", IDC_DIRECTORYBOX}};
    auto Found = Ids.find(Name);
    if (Found == Ids.end()) Fail("no control named " + Name);
    return Found->second;
}

// The window shows before its controls are made: a slow start is caught in between.
HWND ControlOf(const std::string& Name) {
    HWND Control = nullptr;
    WaitFor("the updater's " + Name, [&] {
        HWND Window = Form();
        return Window != nullptr && (Control = GetDlgItem(Window, ControlId(Name))) != nullptr;
    });
    return Control;
}

std::vector<std::string> ListRows(HWND List, UINT CountMessage, UINT LengthMessage, UINT TextMessage) {
    std::vector<std::string> Rows;
    LRESULT Count = SendMessageW(List, CountMessage, 0, 0);
    for (LRESULT Row = 0; Row < Count; ++Row) {
        LRESULT Length = SendMessageW(List, LengthMessage, static_cast<WPARAM>(Row), 0);
        std::wstring Text(static_cast<std::size_t>(Length > 0 ? Length : 0) + 1, L'\0');
        SendMessageW(List, TextMessage, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(Text.data()));
        Text.resize(Text.find(L'\0'));
        Rows.push_back(Narrow(Text));
    }
    return Rows;
}

// A user's choice reaches the window as the control's notification through its queue.
void Notify(HWND Control, int Code) {
    PostMessageW(GetParent(Control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Control), Code),
                 reinterpret_cast<LPARAM>(Control));
}

// The screen as a 24-bit bottom-up BMP file.
void SaveScreen(const std::string& Path) {
    const int Width = GetSystemMetrics(SM_CXSCREEN), Height = GetSystemMetrics(SM_CYSCREEN);
    HDC Screen = GetDC(nullptr);
    HDC Memory = CreateCompatibleDC(Screen);
    HBITMAP Picture = CreateCompatibleBitmap(Screen, Width, Height);
    HGDIOBJ Old = SelectObject(Memory, Picture);
    BitBlt(Memory, 0, 0, Width, Height, Screen, 0, 0, SRCCOPY);
    SelectObject(Memory, Old);

    BITMAPINFOHEADER Info{};
    Info.biSize = sizeof(Info);
    Info.biWidth = Width;
    Info.biHeight = Height;
    Info.biPlanes = 1;
    Info.biBitCount = 24;
    Info.biCompression = BI_RGB;
    const DWORD Stride = (static_cast<DWORD>(Width) * 3 + 3) & ~3u;
    std::vector<char> Pixels(static_cast<std::size_t>(Stride) * static_cast<std::size_t>(Height));
    GetDIBits(Memory, Picture, 0, static_cast<UINT>(Height), Pixels.data(), reinterpret_cast<BITMAPINFO*>(&Info),
              DIB_RGB_COLORS);
    DeleteObject(Picture);
    DeleteDC(Memory);
    ReleaseDC(nullptr, Screen);

    BITMAPFILEHEADER File{};
    File.bfType = 0x4D42;
    File.bfOffBits = sizeof(File) + sizeof(Info);
    File.bfSize = static_cast<DWORD>(File.bfOffBits + Pixels.size());
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(&File), sizeof(File));
    Out.write(reinterpret_cast<const char*>(&Info), sizeof(Info));
    Out.write(Pixels.data(), static_cast<std::streamsize>(Pixels.size()));
    if (!Out) Fail("cannot write " + Path);
}

void Run(const std::vector<std::string>& Step) {
    const std::string& Verb = Step[0];
    auto Field = [&](std::size_t Index) -> const std::string& {
        if (Index >= Step.size()) Fail("step " + Verb + " needs field " + std::to_string(Index));
        return Step[Index];
    };

    if (Verb == "patience") {
        WaitLimitMs = static_cast<DWORD>(std::stoul(Field(1))) * 1000;
    } else if (Verb == "run") {
        std::wstring Exe = Widen(Field(1));
        std::wstring Folder = Exe.substr(0, Exe.find_last_of(L"\\/") + 1);
        // The arguments are the rest of the line: they may hold the field separator.
        std::string Arguments = Field(2);
        for (std::size_t Index = 3; Index < Step.size(); ++Index) Arguments += "|" + Step[Index];
        std::wstring Line = L"\"" + Exe + L"\" " + Widen(Arguments);
        STARTUPINFOW Start{};
        Start.cb = sizeof(Start);
        // Wine has refused a start with an internal error (the first case of a run, once), a
        // fault of its own: such a start is tried twice more. Any other refusal fails the case.
        for (int Try = 1; !CreateProcessW(Exe.c_str(), Line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          Folder.c_str(), &Start, &Updater);
             ++Try) {
            const DWORD Error = GetLastError();
            if (Error != ERROR_INTERNAL_ERROR || Try == 3) {
                Fail("cannot start " + Field(1) + " (" + std::to_string(Error) + ")");
            }
            Sleep(500);
        }
        WaitForInputIdle(Updater.hProcess, 10000);
    } else if (Verb == "box" || Verb == "seebox" || Verb == "boxstarts") {
        std::optional<HWND> Box;
        std::string Seen;
        WaitFor("box \"" + Field(2) + "\"", [&] {
            Box = OpenBox();
            if (!Box) return false;
            Seen = BoxSummary(*Box);
            // A box shows before its thread takes messages: a slow start is caught in between.
            return Seen.find("<no answer>") == std::string::npos;
        });
        const std::string Text = BoxText(*Box);
        const bool TextFits = Verb == "boxstarts" ? Text.starts_with(Field(2)) : Text == Field(2);
        if (TextOf(*Box) != Field(1) || !TextFits || BoxButtons(*Box) != Field(3)) {
            Fail("expected box \"" + Field(1) + "\": \"" + Field(2) + "\" [" + Field(3) + "], saw " + Seen);
        }
        if (Verb == "seebox") return;
        auto Answer = Buttons.find(Field(4));
        if (Answer == Buttons.end()) Fail("no button " + Field(4));
        AnsweredBoxes.push_back(*Box);
        PostMessageW(GetDlgItem(*Box, Answer->second), BM_CLICK, 0, 0);
        HWND Closing = *Box;
        WaitFor("the box to close", [&] { return !IsWindow(Closing) || !IsWindowVisible(Closing); });
    } else if (Verb == "nobox") {
        const ULONGLONG Until = GetTickCount64() + std::stoul(Field(1));
        while (GetTickCount64() < Until) {
            if (OpenBox()) Fail("unexpected box: " + Describe());
            Sleep(PollMs);
        }
    } else if (Verb == "title") {
        WaitFor("title \"" + Field(1) + "\"", [&] { HWND W = Form(); return W != nullptr && TextOf(W) == Field(1); });
    } else if (Verb == "label" || Verb == "caption") {
        HWND Control = ControlOf(Field(1));
        WaitFor(Field(1) + " \"" + Field(2) + "\"", [&] { return TextOf(Control) == Field(2); });
    } else if (Verb == "labelstarts") {
        HWND Control = ControlOf(Field(1));
        WaitFor(Field(1) + " starting \"" + Field(2) + "\"", [&] { return TextOf(Control).starts_with(Field(2)); });
    } else if (Verb == "entries") {
        HWND List = ControlOf("LocationList");
        std::vector<std::string> Expected = Split(Field(1), ';');
        WaitFor("entries " + Field(1), [&] {
            return ListRows(List, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT) == Expected;
        });
    } else if (Verb == "visible") {
        HWND Control = ControlOf(Field(1));
        const bool Shown = Field(2) == "1";
        WaitFor(Field(1) + (Shown ? " shown" : " hidden"), [&] { return (IsWindowVisible(Control) != FALSE) == Shown; });
    } else if (Verb == "click") {
        PostMessageW(ControlOf(Field(1)), BM_CLICK, 0, 0);
    } else if (Verb == "key") {
        if (Field(1) != "Escape") Fail("only the Escape key is known");
        ControlOf("AbortButton");
        GUITHREADINFO Thread{};
        Thread.cbSize = sizeof(Thread);
        GetGUIThreadInfo(Updater.dwThreadId, &Thread);
        HWND Target = Thread.hwndFocus != nullptr ? Thread.hwndFocus : Form();
        PostMessageW(Target, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageW(Target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
    } else if (Verb == "drive") {
        HWND Box = ControlOf("DriveBox");
        WaitFor("DriveBox shown", [&] { return IsWindowVisible(Box) != FALSE; });
        std::vector<std::string> Entries = ListRows(Box, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
        std::size_t Row = 0;
        while (Row < Entries.size() && !Entries[Row].starts_with(Field(1))) ++Row;
        if (Row == Entries.size()) Fail("no drive entry " + Field(1));
        SendMessageW(Box, CB_SETCURSEL, Row, 0);
        Notify(Box, CBN_SELENDOK);
    } else if (Verb == "open") {
        HWND Picker = ControlOf("DirectoryBox");
        std::size_t Row = 0;
        WaitFor("folder row " + Field(1), [&] {
            std::vector<std::string> Rows = ListRows(Picker, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
            for (Row = 0; Row < Rows.size(); ++Row) {
                std::string Name = Rows[Row].substr(Rows[Row].find_first_not_of(' '));
                if (SameName(Widen(Name), Widen(Field(1)))) return true;
            }
            return false;
        });
        SendMessageW(Picker, LB_SETCURSEL, Row, 0);
        Notify(Picker, LBN_DBLCLK);
    } else if (Verb == "hold") {
        Held = CreateFileW(Widen(Field(1)).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (Held == INVALID_HANDLE_VALUE) Fail("cannot hold " + Field(1));
    } else if (Verb == "release") {
        CloseHandle(Held);
        Held = INVALID_HANDLE_VALUE;
    } else if (Verb == "setting") {
        std::wstring Key = L"Software\\Kestrune\\" + Widen(Field(1));
        std::wstring Value = Widen(Field(2));
        if (RegSetKeyValueW(HKEY_CURRENT_USER, Key.c_str(), L"ProgramPath", REG_SZ, Value.c_str(),
                            static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
            Fail("cannot store the setting");
        }
    } else if (Verb == "nosetting") {
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Kestrune\\" + Widen(Field(1))).c_str());
    } else if (Verb == "shot") {
        // Painting catches up with the last changes first.
        Sleep(300);
        SaveScreen(Field(1));
    } else if (Verb == "tip") {
        HWND Control = ControlOf(Field(1));
        RECT Place{};
        GetWindowRect(Control, &Place);
        // The pointer comes to rest on the control as a hand brings it there.
        SetCursorPos(Place.left + 10, (Place.top + Place.bottom) / 2);
        Sleep(100);
        SetCursorPos(Place.left + 20, (Place.top + Place.bottom) / 2);
        auto Shown = [&]() -> std::optional<std::string> {
            for (HWND Tip : TopWindows(L"tooltips_class32")) {
                if (IsWindowVisible(Tip)) return TextOf(Tip);
            }
            return std::nullopt;
        };
        if (Field(2) == "none") {
            const ULONGLONG Until = GetTickCount64() + 2000;
            while (GetTickCount64() < Until) {
                if (auto Text = Shown()) Fail("a tool tip on " + Field(1) + ": \"" + *Text + "\"");
                Sleep(PollMs);
            }
        } else {
            const std::string Whole = TextOf(Control);
            std::string Seen = "none";
            WaitFor(Field(1) + "'s tool tip \"" + Whole + "\"", [&] {
                auto Text = Shown();
                if (Text) Seen = *Text;
                return Text && *Text == Whole;
            });
        }
    } else if (Verb == "centred") {
        HWND Window = Form();
        if (Window == nullptr) Fail("no window: " + Describe());
        RECT Outer{};
        GetWindowRect(Window, &Outer);
        MONITORINFO Monitor{};
        Monitor.cbSize = sizeof(Monitor);
        GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &Monitor);
        const RECT& Work = Monitor.rcWork;
        const long Left = Outer.left - Work.left, Right = Work.right - Outer.right;
        const long Top = Outer.top - Work.top, Bottom = Work.bottom - Outer.bottom;
        std::printf("centred: %ld | %ld across, %ld | %ld down\n", Left, Right, Top, Bottom);
        if (Left - Right > 1 || Right - Left > 1 || Top - Bottom > 1 || Bottom - Top > 1) {
            Fail("not centred on the work area: " + std::to_string(Left) + " | " + std::to_string(Right) + " across, " +
                 std::to_string(Top) + " | " + std::to_string(Bottom) + " down");
        }
    } else if (Verb == "print") {
        std::printf("%s=%s\n", Field(1).c_str(), TextOf(ControlOf(Field(1))).c_str());
    } else if (Verb == "exit") {
        if (WaitForSingleObject(Updater.hProcess, WaitLimitMs) != WAIT_OBJECT_0) Fail("the updater did not end: " + Describe());
        DWORD Code = 0;
        GetExitCodeProcess(Updater.hProcess, &Code);
        if (Code != std::stoul(Field(1))) Fail("the updater ended with " + std::to_string(Code));
    } else {
        Fail("unknown step " + Verb);
    }
}

}  // namespace

int wmain(int Count, wchar_t** Arguments) {
    if (Count != 2) {
        std::fprintf(stderr, "usage: kestrune-driver SCRIPT\n");
        return 2;
    }
    std::ifstream Script(Arguments[1]);
    if (!Script) {
        std::fprintf(stderr, "cannot read %s\n", Narrow(Arguments[1]).c_str());
        return 2;
    }
    std::string Line;
    int Number = 0;
    try {
        while (std::getline(Script, Line)) {
            ++Number;
            if (!Line.empty() && Line.back() == '\r') Line.pop_back();
            if (Line.empty() || Line[0] == '#') continue;
            Run(Split(Line, '|'));
        }
    } catch (const StepFailed& Failure) {
        std::fprintf(stderr, "line %d: %s\n  %s\n", Number, Line.c_str(), Failure.Why.c_str());
        if (Updater.hProcess != nullptr) TerminateProcess(Updater.hProcess, 99);
        return 1;
    } catch (const std::exception& Failure) {
        std::fprintf(stderr, "line %d: %s\n  %s\n", Number, Line.c_str(), Failure.what());
        if (Updater.hProcess != nullptr) TerminateProcess(Updater.hProcess, 99);
        return 1;
    }
    return 0;
}
