// Windows window: FindForm's native window and its standard controls, built from the layout
// table; only Windows API calls here.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/win32/folder_reader.h"
#include "platform/win32/search_read_ahead.h"
#include "ui/layout.h"

namespace kestrune::win32 {

class NativeFindForm;

class NativeLabel final : public Label {
public:
    void SetText(const std::string& Text) override;
    /// Puts the latest text on screen when it differs from the one shown; without Force only
    /// when the last change on screen is long enough ago. A text that the label cuts off
    /// becomes its tool tip.
    void Flush(bool Force);
    /// Whether Text, in the label's font, shows whole inside it.
    bool ShowsWhole(const std::string& Text) const;
    /// The tool tip's text: empty while the label shows its text whole.
    std::string ToolTip() const;

    HWND Handle = nullptr;
    HWND Tip = nullptr;  // the window's tool tip control
    NativeFindForm* Owner = nullptr;

private:
    std::string Latest;
    std::string Shown;
    ULONGLONG ShownAt = 0;
};

class NativeButton final : public Button {
public:
    std::string Caption() override { return Text; }
    void SetCaption(const std::string& Caption) override;

    HWND Handle = nullptr;
    std::string Text;
};

class NativeListBox final : public ListBox {
public:
    void AddItem(const std::string& Entry) override;
    int ListCount() override { return static_cast<int>(Items.size()); }
    std::string List(int Index) override;
    bool Visible() override;
    void SetVisible(bool Visible) override;
    int ListIndex() override;
    void SetListIndex(int Index) override;
    std::string Text() override;
    void SetText(const std::string& Text) override;

    HWND Handle = nullptr;

private:
    std::vector<std::string> Items;
};

class NativeDriveList final : public DriveList {
public:
    int ListCount() override { return static_cast<int>(Entries.size()); }
    std::string List(int Index) override;
    std::string Drive() override;
    void SetVisible(bool Visible) override;

    /// Fills the list from the system's drives and selects the one that holds Folder.
    void Fill(const std::string& Folder);
    /// Takes the user's choice; true when it names another drive than before.
    bool Commit();

    HWND Handle = nullptr;

private:
    std::vector<std::string> Entries;
    int Chosen = -1;
};

/// DirectoryBox: the open folder's ancestors, then its subfolders, one row each.
class PickerFolderList final : public FolderList {
public:
    std::string Path() override { return Lister.Path(); }
    void SetPath(const std::string& Folder) override;
    int ListCount() override { return static_cast<int>(Lister.SubFolders().size()); }
    std::string List(int Index) override;
    void SetVisible(bool Visible) override;

    std::string SelectedFolder() override;

    HWND Handle = nullptr;

private:
    void ShowRows();

    FolderReader Lister;
    std::vector<std::string> RowFolders;
};

/// DirectoryFindBox: the search's lister; it is never shown, so it has no control.
class HiddenFolderList final : public FolderList {
public:
    std::string Path() override { return Lister.Path(); }
    void SetPath(const std::string& Folder) override {
        if (Ahead == nullptr) {
            Lister.Open(Folder);
            return;
        }
        const std::int64_t Started = SearchReadAhead::Now();
        if (Lister.Open(Folder)) Ahead->Walked(Lister.Path(), Lister.SubFolders(), Started);
    }
    int ListCount() override { return static_cast<int>(Lister.SubFolders().size()); }
    std::string List(int Index) override;
    SubFolderList KeepSubFolders() override { return SubFolderList(Lister.SharedSubFolders(), {}); }
    void SetVisible(bool) override {}

    /// Tells every folder this list reads to Helpers, which read ahead of the search; null
    /// for none.
    void ReadAheadWith(SearchReadAhead* Helpers) { Ahead = Helpers; }

private:
    FolderReader Lister;
    SearchReadAhead* Ahead = nullptr;
};

class NativeWindow final : public Window {
public:
    void Hide() override;
    void Show() override;
    void Move(int Left, int Top) override;
    void Repaint() override;
    WindowState State() override;
    double Width() override;
    double Height() override;
    void SetTitle(const std::string& Title) override;
    double ScreenWidth() override;
    double ScreenHeight() override;

    NativeFindForm* Owner = nullptr;
};

/// Tells of a fault (FaultText) in a critical box under the default title, then ends the
/// program with a failure status. Owner may be null.
[[noreturn]] void EndAfterFault(HWND Owner, const std::string& Text);

class NativeFindForm {
public:
    /// Creates the window and its controls, hidden.
    explicit NativeFindForm(HINSTANCE Instance);
    NativeFindForm(const NativeFindForm&) = delete;
    NativeFindForm& operator=(const NativeFindForm&) = delete;

    FormControls Controls();
    /// Where user events go from now on.
    void SetSink(EventSink& Sink) { Sink_ = &Sink; }
    /// The services' read-ahead, which the search's lister feeds and every event stops; null
    /// for none.
    void ReadAheadWith(SearchReadAhead* Helpers) {
        ReadAhead = Helpers;
        DirectoryFindBox.ReadAheadWith(Helpers);
    }

    HWND Handle() const { return Window_; }
    /// Shows the window for the first time, as the program was asked to start.
    void ShowFirst(int Show);
    /// Hands out every pending message, keyboard navigation included.
    void PumpPending();
    /// The idle loop after the logic has handed control back; returns only on WM_QUIT.
    int RunMessageLoop();
    /// Puts every label's latest text on screen now.
    void ShowPendingTexts();
    /// Makes a label's latest text reach the screen soon, even if nothing else happens.
    void ScheduleTextFlush();

    int ToPixels(double Twips) const;
    double ToTwips(int Pixels) const;

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L);
    static LRESULT CALLBACK PickerProcedure(HWND Window, UINT Message, WPARAM W, LPARAM L);
    LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
    void CreateControls(HINSTANCE Instance);
    void Layout();
    void CreateToolTips(HINSTANCE Instance);
    HFONT FontFor(const FontSpec& Spec);
    void Deliver(MSG& Message);
    void OnCommand(int Id, int Code);
    void Raise(FormEvent Event);

    HWND Window_ = nullptr;
    HWND Tip = nullptr;
    EventSink* Sink_ = nullptr;
    SearchReadAhead* ReadAhead = nullptr;
    int Dpi = 96;
    bool TextTimerSet = false;
    HWND FocusBeforeDeactivation = nullptr;
    WNDPROC ListBoxProcedure = nullptr;
    std::array<HWND, FindFormLayout.size()> Handles{};
    std::vector<std::pair<FontSpec, HFONT>> Fonts;

    NativeWindow Form;
    HiddenFolderList DirectoryFindBox;
    PickerFolderList DirectoryBox;
    NativeButton ExpertButton;
    NativeButton AbortButton;
    NativeDriveList DriveBox;
    NativeListBox LocationList;
    NativeLabel SearchLabel;
    NativeLabel StatusLabel;
};

}  // namespace kestrune::win32
