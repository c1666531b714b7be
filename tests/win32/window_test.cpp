// Tests of the native window: layout, keyboard, events from the user only, paced labels, texts
// that fit their labels.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/shared/folder_picker.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "ui/layout.h"

namespace kestrune::win32 {
namespace {

class Recorder final : public EventSink {
public:
    void Dispatch(FormEvent Event) override { Events.push_back(Event); }
    std::vector<FormEvent> Events;
};

std::string TextOf(HWND Window) {
    wchar_t Text[1024];
    int Length = GetWindowTextW(Window, Text, 1024);
    return Narrow(std::wstring_view(Text, static_cast<std::size_t>(Length)));
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            Form = std::make_unique<NativeFindForm>(GetModuleHandleW(nullptr));
        } catch (const std::exception& Failure) {
            GTEST_SKIP() << "no window can be made here: " << Failure.what();
        }
        Form->SetSink(Events);
        Form->ShowFirst(SW_SHOWNORMAL);
        Form->PumpPending();
    }
    void TearDown() override {
        if (Form) DestroyWindow(Form->Handle());
    }
    HWND Control(int Id) { return GetDlgItem(Form->Handle(), Id); }
    // As a user's action arrives: through the window's own queue and the pump.
    void Notify(int Id, int Code) {
        PostMessageW(Form->Handle(), WM_COMMAND, MAKEWPARAM(Id, Code), reinterpret_cast<LPARAM>(Control(Id)));
        Form->PumpPending();
    }

    Recorder Events;
    std::unique_ptr<NativeFindForm> Form;
};

TEST_F(WindowTest, BuiltFromTheLayoutTable) {
    RECT Client{};
    GetClientRect(Form->Handle(), &Client);
    EXPECT_EQ(Client.right, Form->ToPixels(FindFormWindow.ClientWidth));
    EXPECT_EQ(Client.bottom, Form->ToPixels(FindFormWindow.ClientHeight));
    // No control menu, so no close button; nor minimise or maximise.
    const LONG_PTR Style = GetWindowLongPtrW(Form->Handle(), GWL_STYLE);
    EXPECT_EQ(Style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

    RECT Abort{};
    GetWindowRect(Control(IDC_ABORTBUTTON), &Abort);
    MapWindowPoints(nullptr, Form->Handle(), reinterpret_cast<POINT*>(&Abort), 2);
    EXPECT_EQ(Abort.left, Form->ToPixels(5160));
    EXPECT_EQ(Abort.top, Form->ToPixels(80));
    EXPECT_EQ(Abort.right - Abort.left, Form->ToPixels(1455));
    EXPECT_EQ(TextOf(Control(IDC_ABORTBUTTON)), "Stop Search");
    EXPECT_EQ(TextOf(Control(IDC_EXPERTBUTTON)), "Expert Mode");

    LOGFONTW Font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control(IDC_STATUSLABEL), WM_GETFONT, 0, 0)), sizeof Font, &Font);
    EXPECT_EQ(Font.lfWeight, FW_BOLD);
    for (int Hidden : {IDC_DRIVEBOX, IDC_LOCATIONLIST, IDC_DIRECTORYBOX}) EXPECT_FALSE(IsWindowVisible(Control(Hidden)));
}

TEST_F(WindowTest, TabOrderFollowsTheTable) {
    FormControls Controls = Form->Controls();
    Controls.LocationList.SetVisible(true);
    Controls.DriveBox.SetVisible(true);
    Controls.DirectoryBox.SetVisible(true);
    // DriveBox 0, AbortButton 1, LocationList 4, ExpertButton 5, DirectoryBox 6; labels take
    // no focus.
    const int Expected[] = {IDC_DRIVEBOX, IDC_ABORTBUTTON, IDC_LOCATIONLIST, IDC_EXPERTBUTTON, IDC_DIRECTORYBOX};
    HWND At = Control(IDC_DIRECTORYBOX);
    for (int Id : Expected) {
        At = GetNextDlgTabItem(Form->Handle(), At, FALSE);
        EXPECT_EQ(GetDlgCtrlID(At), Id);
    }
}

TEST_F(WindowTest, ProgramChangesRaiseNoEventAndUserActionsDo) {
    FormControls Controls = Form->Controls();
    Controls.LocationList.AddItem("c:\\one\\");
    Controls.LocationList.AddItem("c:\\two\\");
    Controls.LocationList.SetText("c:\\two\\");
    Controls.LocationList.SetListIndex(-1);
    Controls.DirectoryBox.SetPath("c:\\");
    Controls.StatusLabel.SetText("x");
    Controls.AbortButton.SetCaption("Close");
    Form->PumpPending();
    EXPECT_TRUE(Events.Events.empty());
    EXPECT_EQ(Controls.LocationList.ListIndex(), -1);

    SendMessageW(Control(IDC_LOCATIONLIST), LB_SETCURSEL, 1, 0);
    Notify(IDC_LOCATIONLIST, LBN_SELCHANGE);
    Notify(IDC_ABORTBUTTON, BN_CLICKED);
    Notify(IDC_EXPERTBUTTON, BN_CLICKED);
    EXPECT_EQ(Controls.LocationList.Text(), "c:\\two\\");
    EXPECT_EQ(Events.Events, (std::vector<FormEvent>{FormEvent::LocationList_Click, FormEvent::AbortButton_Click,
                                                     FormEvent::ExpertButton_Click}));
}

TEST_F(WindowTest, EscPressesAbortButton) {
    SetForegroundWindow(Form->Handle());
    SetFocus(Control(IDC_EXPERTBUTTON));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    Form->PumpPending();
    EXPECT_EQ(Events.Events, (std::vector<FormEvent>{FormEvent::AbortButton_Click}));
}

// The picker only asks: the logic opens the row's folder, so that a folder that cannot be
// read is told the same way on every machine.
TEST_F(WindowTest, OpeningARowOfThePickerAsksTheLogicAndOpensNothingItself) {
    FormControls Controls = Form->Controls();
    Controls.DirectoryBox.SetVisible(true);
    Controls.DirectoryBox.SetPath("c:\\");
    ASSERT_GT(Controls.DirectoryBox.ListCount(), 0);
    const std::string First = Controls.DirectoryBox.List(0);
    HWND Picker = Control(IDC_DIRECTORYBOX);
    // Row 0 is the root that is open; row 1 its first subfolder.
    SendMessageW(Picker, LB_SETCURSEL, 0, 0);
    Notify(IDC_DIRECTORYBOX, LBN_DBLCLK);
    EXPECT_EQ(Controls.DirectoryBox.SelectedFolder(), "c:\\");
    SendMessageW(Picker, LB_SETCURSEL, 1, 0);
    SetFocus(Picker);
    PostMessageW(Picker, WM_KEYDOWN, VK_RETURN, 0);
    Form->PumpPending();
    EXPECT_EQ(Controls.DirectoryBox.SelectedFolder(), First);
    EXPECT_EQ(Controls.DirectoryBox.Path(), "c:\\");
    EXPECT_EQ(Events.Events, (std::vector<FormEvent>{FormEvent::DirectoryBox_Open, FormEvent::DirectoryBox_Open}));
}

TEST_F(WindowTest, LabelsKeepUpCheaplyAndAlwaysEndOnTheLastText) {
    FormControls Controls = Form->Controls();
    const auto Start = std::chrono::steady_clock::now();
    for (int Folder = 0; Folder < 50000; ++Folder) {
        Controls.SearchLabel.SetText("c:\\folder " + std::to_string(Folder));
        if (Folder % 100 == 0) Form->PumpPending();
    }
    const auto Spent = std::chrono::steady_clock::now() - Start;
    EXPECT_LT(Spent, std::chrono::seconds(3));

    // Only pumping follows: no further call flushes it, and the last text must still arrive.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < Until) {
        Form->PumpPending();
        Sleep(5);
    }
    EXPECT_EQ(TextOf(Control(IDC_SEARCHLABEL)), "c:\\folder 49999");
}

// The status line names a drive entry between "Searching on network drive " and " for ABC":
// for every drive of this machine, and for the longest descriptions that drives have (volume
// labels of 32 characters, in capitals too, a share deep in a server's name, twenty of the
// widest letter), it stays within StatusLabel's two lines.
TEST_F(WindowTest, EveryDriveEntryLeavesTheStatusLineWithinTwoLines) {
    FormControls Controls = Form->Controls();
    auto& Status = dynamic_cast<NativeLabel&>(Controls.StatusLabel);
    std::vector<std::string> Entries;
    for (int Index = 0; Index < Controls.DriveBox.ListCount(); ++Index) Entries.push_back(Controls.DriveBox.List(Index));
    ASSERT_FALSE(Entries.empty());
    for (const char* Detail : {"Family Photos And Videos Of 2024", "\\\\fileserver.example.org\\departments",
                               "\\\\srv\\kestrune", "MEDIA BACKUP DISK NUMBER 2 2024", "WWWWWWWWWWWWWWWWWWWW"}) {
        Entries.push_back(DriveEntryText('z', Detail));
    }
    for (const std::string& Entry : Entries) {
        for (const char* Where : {"local", "network"}) {
            const std::string Line = std::string("Searching on ") + Where + " drive " + Entry + " for ABC";
            EXPECT_TRUE(Status.ShowsWhole(Line)) << Line;
        }
    }
    // The measure tells a line that needs a third.
    EXPECT_FALSE(Status.ShowsWhole("Searching on network drive z: [\\\\fileserver.example.org\\departments\\kestrune] for ABC"));
}

// A text that the label cuts off is there whole as its tool tip; one that fits has none.
TEST_F(WindowTest, ACutTextIsTheLabelsToolTip) {
    FormControls Controls = Form->Controls();
    auto& Search = dynamic_cast<NativeLabel&>(Controls.SearchLabel);
    const std::string Long = "0 copies of Kestrune ver. 3 ABCDEFGHIJKLMNOP were found in 32767 directories 59m 59s";
    Search.SetText(Long);
    Form->ShowPendingTexts();
    EXPECT_FALSE(Search.ShowsWhole(Long));
    EXPECT_EQ(Search.ToolTip(), Long);
    Search.SetText("Local drive search complete.");
    Form->ShowPendingTexts();
    EXPECT_EQ(Search.ToolTip(), "");
}

}  // namespace
}  // namespace kestrune::win32
