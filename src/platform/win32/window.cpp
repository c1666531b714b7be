// Windows window: only Windows API calls here.
#include "platform/win32/window.h"

#include <commctrl.h>
#include <winnetwk.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/errors.h"
#include "platform/shared/folder_picker.h"
#include "platform/services.h"
#include "platform/shared/text_fit.h"
#include "platform/win32/resource.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

// The screen follows a label at most this often; a scan that changes it for every folder
// would otherwise spend its time drawing.
constexpr ULONGLONG TextPaceMs = 40;
constexpr UINT_PTR TextTimer = 1;

constexpr DWORD FormStyle = WS_CAPTION | WS_CLIPCHILDREN;  // no control menu: no close button
constexpr DWORD FormExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

// The font the layout was drawn for, used where the table names none.
constexpr FontSpec StandardFont{"MS Sans Serif", 8.25, false};

int ControlIdOf(ControlId Id) {
    switch (Id) {
        case ControlId::ExpertButton: return IDC_EXPERTBUTTON;
        case ControlId::AbortButton: return IDC_ABORTBUTTON;
        case ControlId::DriveBox: return IDC_DRIVEBOX;
        case ControlId::LocationList: return IDC_LOCATIONLIST;
        case ControlId::SearchLabel: return IDC_SEARCHLABEL;
        case ControlId::StatusLabel: return IDC_STATUSLABEL;
        case ControlId::DirectoryBox: return IDC_DIRECTORYBOX;
        case ControlId::DirectoryFindBox: return 0;
    }
    return 0;
}

// Per-monitor DPI functions exist from Windows 10 on; earlier systems have one DPI.
template <class Function>
Function UserFunction(const char* Name) {
    HMODULE User = GetModuleHandleW(L"user32.dll");
    return User == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(User, Name)));
}

int SystemDpi() {
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    if (auto GetDpi = UserFunction<GetDpiForSystemFunction>("GetDpiForSystem")) {
        return static_cast<int>(GetDpi());
    }
    HDC Screen = GetDC(nullptr);
    int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);
    return Dpi > 0 ? Dpi : 96;
}

int WindowDpi(HWND Window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    if (auto GetDpi = UserFunction<GetDpiForWindowFunction>("GetDpiForWindow")) {
        UINT Dpi = GetDpi(Window);
        if (Dpi != 0) return static_cast<int>(Dpi);
    }
    return SystemDpi();
}

RECT OuterRect(int ClientWidth, int ClientHeight, int Dpi) {
    RECT Rect{0, 0, ClientWidth, ClientHeight};
    using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto Adjust = UserFunction<AdjustFunction>("AdjustWindowRectExForDpi")) {
        Adjust(&Rect, FormStyle, FALSE, FormExStyle, static_cast<UINT>(Dpi));
    } else {
        AdjustWindowRectEx(&Rect, FormStyle, FALSE, FormExStyle);
    }
    return Rect;
}

std::string DriveEntry(const std::wstring& Root) {
    std::wstring Letter = Root.substr(0, 2);
    CharLowerBuffW(Letter.data(), static_cast<DWORD>(Letter.size()));
    std::wstring Detail;
    const UINT Type = GetDriveTypeW(Root.c_str());
    if (Type == DRIVE_REMOTE) {
        wchar_t Share[MAX_PATH + 1];
        DWORD Length = MAX_PATH;
        // mpr is no known DLL: loaded with the exe, it would be looked for beside the exe.
        static const auto GetConnection =
            SystemFunction<decltype(&WNetGetConnectionW)>(L"mpr.dll", "WNetGetConnectionW");
        if (GetConnection(Letter.c_str(), Share, &Length) == NO_ERROR) Detail = Share;
    } else if (Type == DRIVE_FIXED || Type == DRIVE_RAMDISK) {
        // Removable and optical drives are left alone: asking them for a label would wait
        // for a disk.
        wchar_t Label[MAX_PATH + 1];
        if (GetVolumeInformationW(Root.c_str(), Label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                  nullptr, 0)) {
            Detail = Label;
        }
    }
    return DriveEntryText(static_cast<char>(Letter[0]), Narrow(Detail));
}

// The work area of the monitor that holds the window: the screen less the task bar.
RECT WorkArea(HWND Window) {
    MONITORINFO Info{};
    Info.cbSize = sizeof(Info);
    if (GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &Info)) return Info.rcWork;
    RECT Screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &Screen, 0);
    return Screen;
}

}  // namespace

// ---- Labels, buttons, lists -------------------------------------------------------------

void NativeLabel::SetText(const std::string& Text) {
    if (Text == Latest) return;
    Latest = Text;
    if (Latest == Shown) return;
    if (GetTickCount64() - ShownAt >= TextPaceMs) {
        Flush(true);
    } else if (Owner != nullptr) {
        Owner->ScheduleTextFlush();
    }
}

void NativeLabel::Flush(bool Force) {
    if (Latest == Shown) return;
    const ULONGLONG Now = GetTickCount64();
    if (!Force && Now - ShownAt < TextPaceMs) return;
    std::wstring Text = Widen(Latest);
    SetWindowTextW(Handle, Text.c_str());
    Shown = Latest;
    ShownAt = Now;
    if (Tip != nullptr) {
        // An empty tip never shows.
        if (ShowsWhole(Latest)) Text.clear();
        TOOLINFOW Tool{};
        Tool.cbSize = TTTOOLINFOW_V2_SIZE;
        Tool.hwnd = GetParent(Handle);
        Tool.uId = reinterpret_cast<UINT_PTR>(Handle);
        Tool.lpszText = Text.data();
        SendMessageW(Tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&Tool));
    }
}

namespace {

// The label's own way of laying out its text: one line (the label that draws itself), or words
// wrapped to its width.
UINT LayoutOf(HWND Label) {
    const bool OneLine = (GetWindowLongPtrW(Label, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW;
    return DT_NOPREFIX | DT_EXPANDTABS | (OneLine ? DT_SINGLELINE : DT_WORDBREAK);
}

bool Fits(HDC Context, HWND Label, const RECT& Room, const std::string& Text) {
    RECT Needed{0, 0, Room.right - Room.left, 0};
    const std::wstring Wide = Widen(Text);
    DrawTextW(Context, Wide.c_str(), static_cast<int>(Wide.size()), &Needed, DT_CALCRECT | LayoutOf(Label));
    return Needed.right <= Room.right - Room.left && Needed.bottom <= Room.bottom - Room.top;
}

}  // namespace

bool NativeLabel::ShowsWhole(const std::string& Text) const {
    RECT Room{};
    GetClientRect(Handle, &Room);
    HDC Context = GetDC(Handle);
    HGDIOBJ Before = SelectObject(Context, reinterpret_cast<HFONT>(SendMessageW(Handle, WM_GETFONT, 0, 0)));
    const bool Whole = Fits(Context, Handle, Room, Text);
    SelectObject(Context, Before);
    ReleaseDC(Handle, Context);
    return Whole;
}

namespace {

// The one-line label keeps the end of a long text in sight, an ellipsis in its middle: the
// last folder's name, the summary's elapsed time. Its window text stays the whole text.
void DrawOneLine(const DRAWITEMSTRUCT& Item) {
    wchar_t Buffer[4096];
    const int Length = GetWindowTextW(Item.hwndItem, Buffer, 4096);
    const std::string Text = Narrow(std::wstring_view(Buffer, static_cast<std::size_t>(Length)));
    HDC Context = Item.hDC;
    FillRect(Context, &Item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ Before = SelectObject(Context, reinterpret_cast<HFONT>(SendMessageW(Item.hwndItem, WM_GETFONT, 0, 0)));
    const std::wstring Shown = Widen(CutToFit(Text, CutAt::Middle, [&](const std::string& Part) {
        return Fits(Context, Item.hwndItem, Item.rcItem, Part);
    }));
    SetBkMode(Context, TRANSPARENT);
    SetTextColor(Context, GetSysColor(IsWindowEnabled(Item.hwndItem) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT Room = Item.rcItem;
    DrawTextW(Context, Shown.c_str(), static_cast<int>(Shown.size()), &Room, LayoutOf(Item.hwndItem));
    SelectObject(Context, Before);
}

}  // namespace

std::string NativeLabel::ToolTip() const {
    if (Tip == nullptr) return {};
    wchar_t Text[4096] = {};
    TOOLINFOW Tool{};
    Tool.cbSize = TTTOOLINFOW_V2_SIZE;
    Tool.hwnd = GetParent(Handle);
    Tool.uId = reinterpret_cast<UINT_PTR>(Handle);
    Tool.lpszText = Text;
    SendMessageW(Tip, TTM_GETTEXTW, 4096, reinterpret_cast<LPARAM>(&Tool));
    return Narrow(Text);
}

void NativeButton::SetCaption(const std::string& Caption) {
    Text = Caption;
    SetWindowTextW(Handle, Widen(Caption).c_str());
}

void NativeListBox::AddItem(const std::string& Entry) {
    LRESULT At = SendMessageW(Handle, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(Widen(Entry).c_str()));
    if (At == LB_ERR || At == LB_ERRSPACE) {
        throw OperationError(ErrorNumber::OutOfMemory, "The list of folders is full");
    }
    Items.push_back(Entry);
}

std::string NativeListBox::List(int Index) {
    if (Index < 0 || Index >= ListCount()) return {};
    return Items[static_cast<std::size_t>(Index)];
}

bool NativeListBox::Visible() {
    return (GetWindowLongPtrW(Handle, GWL_STYLE) & WS_VISIBLE) != 0;
}

void NativeListBox::SetVisible(bool Visible) { ShowWindow(Handle, Visible ? SW_SHOW : SW_HIDE); }

int NativeListBox::ListIndex() {
    LRESULT Index = SendMessageW(Handle, LB_GETCURSEL, 0, 0);
    return Index == LB_ERR ? -1 : static_cast<int>(Index);
}

void NativeListBox::SetListIndex(int Index) {
    if (Index < -1 || Index >= ListCount()) Index = -1;
    SendMessageW(Handle, LB_SETCURSEL, static_cast<WPARAM>(Index), 0);
}

std::string NativeListBox::Text() { return List(ListIndex()); }

void NativeListBox::SetText(const std::string& Text) {
    auto Found = std::find(Items.begin(), Items.end(), Text);
    SetListIndex(Found == Items.end() ? -1 : static_cast<int>(Found - Items.begin()));
}

std::string NativeDriveList::List(int Index) {
    if (Index < 0 || Index >= ListCount()) return {};
    return Entries[static_cast<std::size_t>(Index)];
}

std::string NativeDriveList::Drive() {
    LRESULT Index = SendMessageW(Handle, CB_GETCURSEL, 0, 0);
    return Index == CB_ERR ? std::string{} : List(static_cast<int>(Index));
}

void NativeDriveList::SetVisible(bool Visible) { ShowWindow(Handle, Visible ? SW_SHOW : SW_HIDE); }

void NativeDriveList::Fill(const std::string& Folder) {
    std::wstring Roots(512, L'\0');
    DWORD Length = GetLogicalDriveStringsW(static_cast<DWORD>(Roots.size()), Roots.data());
    if (Length > Roots.size()) {
        Roots.resize(Length);
        Length = GetLogicalDriveStringsW(static_cast<DWORD>(Roots.size()), Roots.data());
    }
    Roots.resize(std::min<std::size_t>(Length, Roots.size()));
    for (std::size_t At = 0; At < Roots.size();) {
        std::size_t End = Roots.find(L'\0', At);
        if (End == std::wstring::npos) End = Roots.size();
        if (End > At) {
            std::string Entry = DriveEntry(Roots.substr(At, End - At));
            SendMessageW(Handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(Entry).c_str()));
            Entries.push_back(std::move(Entry));
        }
        At = End + 1;
    }
    Chosen = Entries.empty() ? -1 : 0;
    for (std::size_t Index = 0; Index < Entries.size(); ++Index) {
        if (Folder.size() >= 2 && SameName(Widen(Folder.substr(0, 2)), Widen(Entries[Index].substr(0, 2)))) {
            Chosen = static_cast<int>(Index);
        }
    }
    SendMessageW(Handle, CB_SETCURSEL, static_cast<WPARAM>(Chosen), 0);
}

bool NativeDriveList::Commit() {
    LRESULT Index = SendMessageW(Handle, CB_GETCURSEL, 0, 0);
    if (Index == CB_ERR || static_cast<int>(Index) == Chosen) return false;
    Chosen = static_cast<int>(Index);
    return true;
}

void PickerFolderList::SetPath(const std::string& Folder) {
    if (Lister.Open(Folder)) ShowRows();
}

std::string PickerFolderList::List(int Index) {
    const auto& Folders = Lister.SubFolders();
    if (Index < 0 || Index >= static_cast<int>(Folders.size())) return {};
    return Folders[static_cast<std::size_t>(Index)];
}

void PickerFolderList::SetVisible(bool Visible) { ShowWindow(Handle, Visible ? SW_SHOW : SW_HIDE); }

std::string PickerFolderList::SelectedFolder() {
    LRESULT Row = SendMessageW(Handle, LB_GETCURSEL, 0, 0);
    if (Row == LB_ERR || static_cast<std::size_t>(Row) >= RowFolders.size()) return {};
    return RowFolders[static_cast<std::size_t>(Row)];
}

// The open folder's chain is indented one step per level, its subfolders one step more,
// as a folder list has always shown them.
void PickerFolderList::ShowRows() {
    SendMessageW(Handle, WM_SETREDRAW, FALSE, 0);
    SendMessageW(Handle, LB_RESETCONTENT, 0, 0);
    RowFolders.clear();
    std::size_t OpenRow = 0;
    for (const PickerRow& Row : PickerRows(Lister.Path(), Lister.SubFolders())) {
        const std::wstring Text = std::wstring(Row.Depth * 2, L' ') + Widen(Row.Name);
        SendMessageW(Handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text.c_str()));
        if (Row.OnChain) OpenRow = RowFolders.size();
        RowFolders.push_back(Row.Folder);
    }
    if (!RowFolders.empty()) SendMessageW(Handle, LB_SETCURSEL, OpenRow, 0);
    SendMessageW(Handle, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Handle, nullptr, TRUE);
}

std::string HiddenFolderList::List(int Index) {
    const auto& Folders = Lister.SubFolders();
    if (Index < 0 || Index >= static_cast<int>(Folders.size())) return {};
    return Folders[static_cast<std::size_t>(Index)];
}

// ---- The window ---------------------------------------------------------------------------

void NativeWindow::Hide() {
    Owner->ShowPendingTexts();
    ShowWindow(Owner->Handle(), SW_HIDE);
}

void NativeWindow::Show() { ShowWindow(Owner->Handle(), SW_SHOW); }

void NativeWindow::Move(int Left, int Top) {
    const RECT Screen = WorkArea(Owner->Handle());
    SetWindowPos(Owner->Handle(), nullptr, Screen.left + Owner->ToPixels(Left), Screen.top + Owner->ToPixels(Top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::Repaint() {
    Owner->ShowPendingTexts();
    RedrawWindow(Owner->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

WindowState NativeWindow::State() {
    if (IsIconic(Owner->Handle())) return WindowState::Minimised;
    if (IsZoomed(Owner->Handle())) return WindowState::Maximised;
    return WindowState::Normal;
}

double NativeWindow::Width() {
    RECT Rect{};
    GetWindowRect(Owner->Handle(), &Rect);
    return Owner->ToTwips(Rect.right - Rect.left);
}

double NativeWindow::Height() {
    RECT Rect{};
    GetWindowRect(Owner->Handle(), &Rect);
    return Owner->ToTwips(Rect.bottom - Rect.top);
}

void NativeWindow::SetTitle(const std::string& Title) {
    SetWindowTextW(Owner->Handle(), Widen(Title).c_str());
}

double NativeWindow::ScreenWidth() {
    const RECT Screen = WorkArea(Owner->Handle());
    return Owner->ToTwips(Screen.right - Screen.left);
}

double NativeWindow::ScreenHeight() {
    const RECT Screen = WorkArea(Owner->Handle());
    return Owner->ToTwips(Screen.bottom - Screen.top);
}

NativeFindForm::NativeFindForm(HINSTANCE Instance) {
    INITCOMMONCONTROLSEX Common{sizeof(Common), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&Common);

    WNDCLASSEXW Class{};
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = &NativeFindForm::Procedure;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(IDI_KESTRUNE));
    Class.hIconSm = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(IDI_KESTRUNE), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0));
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = KESTRUNE_WINDOW_CLASS;
    RegisterClassExW(&Class);

    Dpi = SystemDpi();
    RECT Outer = OuterRect(ToPixels(kestrune::FindFormWindow.ClientWidth), ToPixels(kestrune::FindFormWindow.ClientHeight), Dpi);
    Window_ = CreateWindowExW(FormExStyle, KESTRUNE_WINDOW_CLASS, L"", FormStyle,
                              ToPixels(kestrune::FindFormWindow.Left), ToPixels(kestrune::FindFormWindow.Top),
                              Outer.right - Outer.left, Outer.bottom - Outer.top, nullptr, nullptr,
                              Instance, this);
    if (Window_ == nullptr) {
        throw OperationError(ErrorNumber::OutOfMemory, "The updater's window could not be created");
    }
    Form.Owner = this;
    SearchLabel.Owner = this;
    StatusLabel.Owner = this;
    CreateControls(Instance);
    CreateToolTips(Instance);

    int Now = WindowDpi(Window_);
    if (Now != Dpi) {
        Dpi = Now;
        Outer = OuterRect(ToPixels(kestrune::FindFormWindow.ClientWidth), ToPixels(kestrune::FindFormWindow.ClientHeight), Dpi);
        SetWindowPos(Window_, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Layout();

    wchar_t Current[MAX_PATH];
    DWORD Length = GetCurrentDirectoryW(MAX_PATH, Current);
    const std::string CurrentFolder = Length > 0 && Length < MAX_PATH ? Narrow(Current) : "c:\\";
    DriveBox.Fill(CurrentFolder);
    try {
        DirectoryBox.SetPath(CurrentFolder);
    } catch (const OperationError&) {
        // The picker then starts empty; choosing a drive fills it.
    }
}

void NativeFindForm::CreateControls(HINSTANCE Instance) {
    // Creation in keyboard order makes the window's child order the tab order.
    std::array<const ControlSpec*, FindFormLayout.size()> ByTab{};
    for (std::size_t Index = 0; Index < FindFormLayout.size(); ++Index) ByTab[Index] = &FindFormLayout[Index];
    std::sort(ByTab.begin(), ByTab.end(),
              [](const ControlSpec* A, const ControlSpec* B) { return A->TabIndex < B->TabIndex; });

    for (const ControlSpec* Spec : ByTab) {
        if (Spec->Id == ControlId::DirectoryFindBox) continue;
        const wchar_t* Class = L"STATIC";
        DWORD Style = WS_CHILD;
        DWORD ExStyle = 0;
        switch (Spec->Kind) {
            case ControlKind::PushButton:
                Class = L"BUTTON";
                Style |= WS_TABSTOP | BS_PUSHBUTTON;
                break;
            case ControlKind::Label:
                // Paths may hold '&', which must show as it is. The one-line label draws
                // itself (DrawOneLine). SS_NOTIFY lets the pointer reach a label, and with it the
                // label's tool tip.
                Style |= SS_NOPREFIX | SS_NOTIFY;
                if (Spec->Id == ControlId::SearchLabel) Style |= SS_OWNERDRAW;
                break;
            case ControlKind::ListBox:
            case ControlKind::FolderList:
                Class = L"LISTBOX";
                Style |= WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
                ExStyle |= WS_EX_CLIENTEDGE;
                break;
            case ControlKind::DriveList:
                Class = L"COMBOBOX";
                Style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
                break;
        }
        if (Spec->Visible) Style |= WS_VISIBLE;
        if (!Spec->Enabled) Style |= WS_DISABLED;
        HWND Control = CreateWindowExW(ExStyle, Class, Widen(Spec->Caption).c_str(), Style, 0, 0, 1, 1,
                                       Window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlIdOf(Spec->Id))),
                                       Instance, nullptr);
        if (Control == nullptr) {
            throw OperationError(ErrorNumber::OutOfMemory, "A control of the updater's window could not be created");
        }
        Handles[static_cast<std::size_t>(Spec->Id)] = Control;
        switch (Spec->Id) {
            case ControlId::DirectoryBox:
                DirectoryBox.Handle = Control;
                // The picker opens a folder on Enter itself, so the dialog manager must hand
                // it that key.
                SetWindowLongPtrW(Control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
                ListBoxProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                    Control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NativeFindForm::PickerProcedure)));
                break;
            case ControlId::ExpertButton: ExpertButton.Handle = Control; ExpertButton.Text = Spec->Caption; break;
            case ControlId::AbortButton: AbortButton.Handle = Control; AbortButton.Text = Spec->Caption; break;
            case ControlId::DriveBox: DriveBox.Handle = Control; break;
            case ControlId::LocationList: LocationList.Handle = Control; break;
            case ControlId::SearchLabel: SearchLabel.Handle = Control; break;
            case ControlId::StatusLabel: StatusLabel.Handle = Control; break;
            case ControlId::DirectoryFindBox: break;
        }
    }
}

// One tool tip control for the window, one tool per label; a label gives its tool a text only
// while it cuts its own.
void NativeFindForm::CreateToolTips(HINSTANCE Instance) {
    Tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Window_, nullptr, Instance,
                          nullptr);
    if (Tip == nullptr) return;  // the labels then do without
    for (NativeLabel* Each : {&SearchLabel, &StatusLabel}) {
        TOOLINFOW Tool{};
        Tool.cbSize = TTTOOLINFOW_V2_SIZE;
        Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        Tool.hwnd = Window_;
        Tool.uId = reinterpret_cast<UINT_PTR>(Each->Handle);
        Tool.lpszText = const_cast<wchar_t*>(L"");
        if (SendMessageW(Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool))) Each->Tip = Tip;
    }
}

HFONT NativeFindForm::FontFor(const FontSpec& Spec) {
    for (const auto& [Known, Font] : Fonts) {
        if (std::string_view(Known.Face) == Spec.Face && Known.Points == Spec.Points &&
            Known.Bold == Spec.Bold) {
            return Font;
        }
    }
    LOGFONTW Font{};
    Font.lfHeight = -static_cast<LONG>(std::lround(Spec.Points * Dpi / 72.0));
    Font.lfWeight = Spec.Bold ? FW_BOLD : FW_NORMAL;
    Font.lfCharSet = DEFAULT_CHARSET;
    Font.lfQuality = DEFAULT_QUALITY;
    std::wstring Face = Widen(Spec.Face);
    Face.resize(std::min<std::size_t>(Face.size(), LF_FACESIZE - 1));
    std::copy(Face.begin(), Face.end(), Font.lfFaceName);
    HFONT Created = CreateFontIndirectW(&Font);
    Fonts.emplace_back(Spec, Created);
    return Created;
}

// Positions, sizes and fonts for the window's present DPI.
void NativeFindForm::Layout() {
    std::vector<std::pair<FontSpec, HFONT>> Old;
    Old.swap(Fonts);
    for (const ControlSpec& Spec : FindFormLayout) {
        HWND Control = Handles[static_cast<std::size_t>(Spec.Id)];
        if (Control == nullptr) continue;
        int Height = ToPixels(Spec.Height);
        // A drop-down list's height is that of its open list; the closed box sizes itself
        // to its font.
        if (Spec.Kind == ControlKind::DriveList) Height = ToPixels(Spec.Height) * 8;
        SetWindowPos(Control, nullptr, ToPixels(Spec.Left), ToPixels(Spec.Top), ToPixels(Spec.Width),
                     Height, SWP_NOZORDER | SWP_NOACTIVATE);
        HFONT Font = FontFor(Spec.Font.Face != nullptr ? Spec.Font : StandardFont);
        SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    }
    for (const auto& Entry : Old) DeleteObject(Entry.second);
    // A long text wraps in its tip at about the width of the window.
    if (Tip != nullptr) SendMessageW(Tip, TTM_SETMAXTIPWIDTH, 0, ToPixels(kestrune::FindFormWindow.ClientWidth));
}

int NativeFindForm::ToPixels(double Twips) const {
    return static_cast<int>(std::lround(Twips * Dpi / 1440.0));
}

double NativeFindForm::ToTwips(int Pixels) const { return Pixels * 1440.0 / Dpi; }

FormControls NativeFindForm::Controls() {
    return FormControls{Form, DirectoryFindBox, DirectoryBox, ExpertButton, AbortButton,
                        DriveBox, LocationList, SearchLabel, StatusLabel};
}

void NativeFindForm::ShowFirst(int Show) {
    if (Show == SW_HIDE) Show = SW_SHOWNORMAL;
    ShowWindow(Window_, Show);
    UpdateWindow(Window_);
    SetFocus(AbortButton.Handle);
}

void NativeFindForm::Deliver(MSG& Message) {
    if (IsDialogMessageW(Window_, &Message)) return;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

void NativeFindForm::PumpPending() {
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        if (Message.message == WM_QUIT) {
            // The quit request belongs to the outermost loop.
            PostQuitMessage(static_cast<int>(Message.wParam));
            return;
        }
        Deliver(Message);
    }
}

int NativeFindForm::RunMessageLoop() {
    MSG Message;
    for (;;) {
        ShowPendingTexts();
        BOOL Got = GetMessageW(&Message, nullptr, 0, 0);
        if (Got == 0 || Got == -1) return static_cast<int>(Message.wParam);
        Deliver(Message);
    }
}

void NativeFindForm::ShowPendingTexts() {
    SearchLabel.Flush(true);
    StatusLabel.Flush(true);
}

void NativeFindForm::ScheduleTextFlush() {
    if (TextTimerSet) return;
    TextTimerSet = SetTimer(Window_, TextTimer, static_cast<UINT>(TextPaceMs), nullptr) != 0;
}

void EndAfterFault(HWND Owner, const std::string& Text) {
    MessageBoxW(Owner, Widen(Text).c_str(), Widen(DefaultMessageTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(ExitStatus::Failed));
}

void NativeFindForm::Raise(FormEvent Event) {
    if (Sink_ == nullptr) return;
    // An event comes after an unknown time.
    if (ReadAhead != nullptr) ReadAhead->Stop();
    // Dispatch contains every OperationError, so only a fault of the program gets out of it;
    // it must not unwind into the system's code that called the window procedure.
    RunOrEndAfterFault([&] { Sink_->Dispatch(Event); }, [this](const std::string& Text) { EndAfterFault(Window_, Text); });
}

void NativeFindForm::OnCommand(int Id, int Code) {
    switch (Id) {
        case IDC_ABORTBUTTON:
            if (Code == BN_CLICKED) Raise(FormEvent::AbortButton_Click);
            break;
        case IDC_EXPERTBUTTON:
            if (Code == BN_CLICKED) Raise(FormEvent::ExpertButton_Click);
            break;
        case IDC_LOCATIONLIST:
            if (Code == LBN_SELCHANGE) Raise(FormEvent::LocationList_Click);
            break;
        case IDC_DRIVEBOX: {
            // While the list is open the selection follows the pointer and the arrow keys;
            // the choice is made when it closes on an entry.
            const bool Open = SendMessageW(DriveBox.Handle, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
            if ((Code == CBN_SELENDOK || (Code == CBN_SELCHANGE && !Open)) && DriveBox.Commit()) {
                Raise(FormEvent::DriveBox_Change);
            }
            break;
        }
        case IDC_DIRECTORYBOX:
            if (Code == LBN_DBLCLK) Raise(FormEvent::DirectoryBox_Open);
            break;
        case IDOK:
            if (GetFocus() == DirectoryBox.Handle) Raise(FormEvent::DirectoryBox_Open);
            break;
        default:
            break;
    }
}

LRESULT CALLBACK NativeFindForm::Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTW*>(L);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Self = reinterpret_cast<NativeFindForm*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self == nullptr || Self->Window_ == nullptr) return DefWindowProcW(Window, Message, W, L);
    // Events reach the logic through Raise, which ends the program on a fault; this ends it on
    // a fault of the window's own work (out of memory), which must not unwind into Windows.
    return RunOrEndAfterFault([&] { return Self->Handle(Message, W, L); },
                              [Window](const std::string& Text) { EndAfterFault(Window, Text); });
}

LRESULT CALLBACK NativeFindForm::PickerProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    auto* Self = reinterpret_cast<NativeFindForm*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Message == WM_GETDLGCODE && W == VK_RETURN) {
        return CallWindowProcW(Self->ListBoxProcedure, Window, Message, W, L) | DLGC_WANTMESSAGE;
    }
    if (Message == WM_KEYDOWN && W == VK_RETURN) {
        Self->Raise(FormEvent::DirectoryBox_Open);
        return 0;
    }
    return CallWindowProcW(Self->ListBoxProcedure, Window, Message, W, L);
}

LRESULT NativeFindForm::Handle(UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        case WM_COMMAND:
            OnCommand(LOWORD(W), HIWORD(W));
            return 0;
        case WM_DRAWITEM: {
            const auto* Item = reinterpret_cast<const DRAWITEMSTRUCT*>(L);
            if (Item->CtlType == ODT_STATIC && Item->hwndItem == SearchLabel.Handle) {
                DrawOneLine(*Item);
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            HDC Context = reinterpret_cast<HDC>(W);
            HWND Control = reinterpret_cast<HWND>(L);
            for (const ControlSpec& Spec : FindFormLayout) {
                if (Handles[static_cast<std::size_t>(Spec.Id)] != Control || Spec.TextColour == DefaultColour) {
                    continue;
                }
                const auto Colour = static_cast<std::uint32_t>(Spec.TextColour);
                SetTextColor(Context, RGB((Colour >> 16) & 0xFF, (Colour >> 8) & 0xFF, Colour & 0xFF));
                SetBkColor(Context, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        }
        case WM_TIMER:
            if (W == TextTimer) {
                KillTimer(Window_, TextTimer);
                TextTimerSet = false;
                ShowPendingTexts();
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // The keyboard focus comes back to the control that had it before a message box.
            if (LOWORD(W) == WA_INACTIVE) {
                FocusBeforeDeactivation = GetFocus();
            } else if (FocusBeforeDeactivation != nullptr && IsWindow(FocusBeforeDeactivation)) {
                SetFocus(FocusBeforeDeactivation);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            Dpi = HIWORD(W);
            const RECT* Suggested = reinterpret_cast<const RECT*>(L);
            SetWindowPos(Window_, nullptr, Suggested->left, Suggested->top,
                         Suggested->right - Suggested->left, Suggested->bottom - Suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_CLOSE:
            // Only the updater's own answers end it; a close request from outside is ignored.
            return 0;
        default:
            break;
    }
    return DefWindowProcW(Window_, Message, W, L);
}

}  // namespace kestrune::win32
