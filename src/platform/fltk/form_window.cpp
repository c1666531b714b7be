// Linux window: FindForm's window and controls in FLTK, built from the layout table.
#include "platform/fltk/form_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/fltk/icons.h"
#include "platform/shared/folder_picker.h"
#include "ui/layout.h"

namespace kestrune::fltk {

int Scale::Pixels(int Twips) const { return static_cast<int>(std::lround(Twips * PixelsPerTwip)); }
int Scale::FontPixels(double Points) const {
    return static_cast<int>(std::lround(Points * PixelsPerTwip * 20.0));
}
double Scale::Twips(int Pixels) const { return Pixels / PixelsPerTwip; }

Scale Scale::OfScreen() {
    fl_open_display();
    float Horizontal = 96, Vertical = 96;
    Fl::screen_dpi(Horizontal, Vertical);
    double Dpi = static_cast<double>(std::lround(Horizontal));
    // A server that reports no sensible size gets the common desktop resolution.
    if (!(Dpi >= 72 && Dpi <= 400)) Dpi = 96;
    Scale Result;
    Result.PixelsPerTwip = Dpi / 1440.0;
    return Result;
}

namespace {

// The controls' own font where the table names none: the toolkit's sans at 8.25 points.
void ApplyFont(Fl_Widget& Widget, const FontSpec& Font, const Scale& Sizing, bool Label) {
    double Points = Font.Points > 0 ? Font.Points : 8.25;
    Fl_Font Face = Font.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
    if (Label) {
        Widget.labelfont(Face);
        Widget.labelsize(Sizing.FontPixels(Points));
    }
}

// Menu texts treat '/', '\\', '&' and '_' specially; a drive entry shows them as they are.
std::string MenuText(const std::string& Text) {
    std::string Out;
    for (char C : Text) {
        if (C == '/' || C == '\\' || C == '_') Out += '\\';
        if (C == '&') Out += '&';
        Out += C;
    }
    return Out;
}

// The title bar of a window that offers no control menu: no close, minimise or maximise.
void RemoveControlBox(Fl_Window& Window) {
    // Flags: functions and decorations given; functions: move only; decorations: border, title.
    long Hints[5] = {1 | 2, 4, 2 | 8, 0, 0};
    Atom Property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(&Window), Property, Property, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(Hints), 5);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class FltkLabel : public Label {
public:
    FltkLabel(TextBox* Box, std::vector<FltkLabel*>& Pending) : Widget(Box), Waiting(Pending) {}
    void SetText(const std::string& Text) override {
        Latest = Text;
        if (!Dirty) {
            Dirty = true;
            Waiting.push_back(this);
            Arm();
        }
    }
    void Flush() {
        if (!Dirty) return;
        Dirty = false;
        Widget->SetText(Latest);
        // A text that the label cuts off is there whole under the pointer.
        Widget->copy_tooltip(Widget->ShowsWhole(Latest) ? nullptr : Latest.c_str());
    }
    bool ShowsWhole(const std::string& Text) const { return Widget->ShowsWhole(Text); }
    static void Arm();

private:
    TextBox* Widget;
    std::vector<FltkLabel*>& Waiting;
    std::string Latest;
    bool Dirty = false;
};

// Labels repaint at the display's pace: a set only notes the text, the timer paints it.
namespace {
std::vector<FltkLabel*>* PendingLabels = nullptr;
bool TimerArmed = false;
constexpr double LabelInterval = 1.0 / 30;

void PaintLabels(void*) {
    TimerArmed = false;
    if (PendingLabels == nullptr) return;
    std::vector<FltkLabel*> Now;
    Now.swap(*PendingLabels);
    for (FltkLabel* Each : Now) Each->Flush();
}
}  // namespace

void FltkLabel::Arm() {
    if (!TimerArmed) {
        TimerArmed = true;
        Fl::add_timeout(LabelInterval, PaintLabels);
    }
}

class FltkButton : public Button {
public:
    explicit FltkButton(Fl_Button* Control) : Widget(Control), DesignSize(Control->labelsize()) {}
    std::string Caption() override { return Text; }
    void SetCaption(const std::string& Caption) override {
        Text = Caption;
        Widget->copy_label(Text.c_str());
        FitCaption();
        Widget->redraw();
    }

private:
    // The layout's positions and sizes stay; the frame and then the font give way, so that a
    // caption shows whole at any resolution, a clear pixel between it and the frame all round.
    void FitCaption() {
        auto Fits = [&](Fl_Boxtype Box, int Size) {
            fl_font(Widget->labelfont(), Size);
            int Width = 0, Height = 0;
            fl_measure(Text.c_str(), Width, Height, 0);
            return Height + 2 * Fl::box_dy(Box) + 2 <= Widget->h() && Width + 2 * Fl::box_dx(Box) + 2 <= Widget->w();
        };
        int Size = DesignSize;
        Fl_Boxtype Box = FL_UP_BOX;
        for (; Size > 6; --Size) {
            if (Fits(FL_UP_BOX, Size)) break;
            if (Fits(FL_THIN_UP_BOX, Size)) {
                Box = FL_THIN_UP_BOX;
                break;
            }
        }
        Widget->box(Box);
        Widget->down_box(Box == FL_UP_BOX ? FL_DOWN_BOX : FL_THIN_DOWN_BOX);
        Widget->labelsize(Size);
    }

    Fl_Button* Widget;
    int DesignSize;
    std::string Text;
};

// A list whose user changes of selection reach the logic once each; the program's own
// changes raise nothing.
class SelectBrowser : public Fl_Hold_Browser {
public:
    SelectBrowser(int X, int Y, int W, int H) : Fl_Hold_Browser(X, Y, W, H) {
        when(FL_WHEN_NEVER);
        format_char(0);
        column_char(0);
    }
    int handle(int Event) override {
        int Used = Fl_Hold_Browser::handle(Event);
        if ((Event == FL_RELEASE || Event == FL_KEYBOARD) && value() != Known) {
            Known = value();
            if (OnChange) OnChange();
        }
        return Used;
    }
    void Select(int Line) {
        if (Line <= 0) {
            deselect();
            Known = 0;
        } else {
            select(Line);
            Known = Line;
        }
    }
    std::function<void()> OnChange;
    int Known = 0;
};

class FltkListBox : public ListBox {
public:
    explicit FltkListBox(SelectBrowser* Control) : Widget(Control) {}
    void AddItem(const std::string& Entry) override {
        Items.push_back(Entry);
        Widget->add(Entry.c_str());
    }
    int ListCount() override { return static_cast<int>(Items.size()); }
    std::string List(int Index) override {
        return Index >= 0 && Index < ListCount() ? Items[static_cast<std::size_t>(Index)] : "";
    }
    bool Visible() override { return Widget->Fl_Widget::visible() != 0; }
    void SetVisible(bool Show) override {
        if (Show) Widget->show(); else Widget->hide();
    }
    int ListIndex() override { return Widget->value() - 1; }
    void SetListIndex(int Index) override { Widget->Select(Index >= 0 && Index < ListCount() ? Index + 1 : 0); }
    std::string Text() override { return List(ListIndex()); }
    void SetText(const std::string& Text) override {
        auto Found = std::find(Items.begin(), Items.end(), Text);
        if (Found != Items.end()) Widget->Select(static_cast<int>(Found - Items.begin()) + 1);
    }

private:
    SelectBrowser* Widget;
    std::vector<std::string> Items;
};

class FltkDriveList : public DriveList {
public:
    FltkDriveList(Fl_Choice* Control, const posix::DriveTable& Drives) : Widget(Control) {
        for (const posix::Drive& D : Drives.Drives()) {
            Entries.push_back(D.Entry);
            Widget->add(MenuText(D.Entry).c_str());
        }
        if (!Entries.empty()) Widget->value(0);
    }
    int ListCount() override { return static_cast<int>(Entries.size()); }
    std::string List(int Index) override {
        return Index >= 0 && Index < ListCount() ? Entries[static_cast<std::size_t>(Index)] : "";
    }
    std::string Drive() override { return List(Widget->value()); }
    void SetVisible(bool Show) override {
        if (Show) Widget->show(); else Widget->hide();
    }

private:
    Fl_Choice* Widget;
    std::vector<std::string> Entries;
};

// The folder picker: the open folder's chain, then its subfolders one step further in. A
// double-click or Enter asks the logic to open the selected row.
class PickerFolderList : public FolderList {
public:
    PickerFolderList(SelectBrowser* Control, const posix::DriveTable& Drives, posix::FolderReader& Reader)
        : Widget(Control), Model(Drives, Reader) {}

    std::string Path() override { return Model.Path(); }
    void SetPath(const std::string& Folder) override {
        Model.SetPath(Folder);
        Refill();
    }
    int ListCount() override { return Model.ListCount(); }
    std::string List(int Index) override { return Model.List(Index); }
    void SetVisible(bool Show) override {
        if (Show) Widget->show(); else Widget->hide();
    }
    std::string SelectedFolder() override {
        const int Line = Widget->value();
        if (Line <= 0 || Line > static_cast<int>(Targets.size())) return "";
        return Targets[static_cast<std::size_t>(Line - 1)];
    }

private:
    void Refill() {
        Widget->clear();
        Targets.clear();
        if (!OpenIcon) {
            int Size = Widget->textsize() + 3;
            OpenIcon = MakeFolderIcon(true, Size);
            ClosedIcon = MakeFolderIcon(false, Size);
        }
        std::vector<std::string> SubFolders;
        for (int Index = 0; Index < Model.ListCount(); ++Index) SubFolders.push_back(Model.List(Index));
        int OpenLine = 0;
        for (const PickerRow& Row : PickerRows(Model.Path(), SubFolders)) {
            Widget->add((std::string(Row.Depth * 4, ' ') + Row.Name).c_str());
            Widget->icon(Widget->size(), Row.OnChain ? OpenIcon.get() : ClosedIcon.get());
            if (Row.OnChain) OpenLine = Widget->size();
            Targets.push_back(Row.Folder);
        }
        Widget->Select(OpenLine);
    }

    SelectBrowser* Widget;
    std::unique_ptr<Fl_RGB_Image> OpenIcon, ClosedIcon;
    posix::HiddenFolderList Model;
    std::vector<std::string> Targets;
};

class FolderBrowser : public SelectBrowser {
public:
    using SelectBrowser::SelectBrowser;
    int handle(int Event) override {
        int Used = Fl_Hold_Browser::handle(Event);
        bool Open = (Event == FL_PUSH && Fl::event_clicks() > 0) ||
                    (Event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter));
        if (Open && OnOpen) {
            OnOpen();
            return 1;
        }
        return Used;
    }
    std::function<void()> OnOpen;
};

// The window ignores a close request and an Esc that no control took: the program ends only
// through its own commands.
class MainWindow : public Fl_Window {
public:
    MainWindow(int W, int H) : Fl_Window(W, H) {
        callback([](Fl_Widget*, void*) {});
    }
};

class FltkWindow : public Window {
public:
    FltkWindow(MainWindow* Control, const Scale& Sizes) : Widget(Control), Sizing(Sizes) {}
    void Hide() override { Widget->hide(); }
    void Show() override {
        Widget->show();
        // Hiding the window destroys the system's window and the hints with it: each showing
        // sets them again, so the window is the same every time it is shown.
        RemoveControlBox(*Widget);
    }
    void Move(int Left, int Top) override {
        // The frame's size only shows once the manager framed the window.
        int Border = std::max(0, (Widget->decorated_w() - Widget->w()) / 2);
        int Title = std::max(0, Widget->decorated_h() - Widget->h() - Border);
        const Area Screen = WorkArea();
        Widget->position(Screen.X + Sizing.Pixels(Left) + Border, Screen.Y + Sizing.Pixels(Top) + Title);
    }
    void Repaint() override {
        PaintLabels(nullptr);
        Widget->redraw();
        Fl::flush();
    }
    WindowState State() override {
        return Widget->shown() && !Widget->visible() && Iconified() ? WindowState::Minimised : WindowState::Normal;
    }
    double Width() override { return Sizing.Twips(Widget->shown() ? Widget->decorated_w() : Widget->w()); }
    double Height() override { return Sizing.Twips(Widget->shown() ? Widget->decorated_h() : Widget->h()); }
    void SetTitle(const std::string& Title) override { Widget->copy_label(Title.c_str()); }
    double ScreenWidth() override { return Sizing.Twips(WorkArea().W); }
    double ScreenHeight() override { return Sizing.Twips(WorkArea().H); }

private:
    struct Area {
        int X = 0, Y = 0, W = 0, H = 0;
    };
    // The screen is the one that holds the window, less the desktop's panels.
    Area WorkArea() const {
        Area Screen;
        const int Number = Fl::screen_num(Widget->x(), Widget->y(), Widget->w(), Widget->h());
        Fl::screen_work_area(Screen.X, Screen.Y, Screen.W, Screen.H, Number);
        return Screen;
    }
    bool Iconified() {
        Atom State = XInternAtom(fl_display, "WM_STATE", True);
        if (State == None) return false;
        Atom Type;
        int Format;
        unsigned long Count, After;
        unsigned char* Data = nullptr;
        bool Result = false;
        if (XGetWindowProperty(fl_display, fl_xid(Widget), State, 0, 2, False, State, &Type, &Format,
                               &Count, &After, &Data) == Success && Data != nullptr && Count > 0) {
            Result = reinterpret_cast<long*>(Data)[0] == IconicState;
        }
        if (Data != nullptr) XFree(Data);
        return Result;
    }
    MainWindow* Widget;
    const Scale& Sizing;
};

// The window's parts, and one builder per kind of control; each builder makes the widget at
// the table's place and the control that the logic sees, and connects the user's actions.
struct FormWindow::Parts {
    Parts(const Scale& Sizes, const posix::DriveTable& DriveTable, posix::FolderReader& FolderRead,
          EventHandler Handler)
        : Sizing(Sizes), Drives(DriveTable), Reader(FolderRead), OnEvent(std::move(Handler)) {}

    const Scale& Sizing;
    const posix::DriveTable& Drives;
    posix::FolderReader& Reader;
    EventHandler OnEvent;

    std::unique_ptr<MainWindow> Widget;
    std::unique_ptr<Fl_RGB_Image> Icon;
    std::vector<FltkLabel*> Pending;
    std::unique_ptr<FltkWindow> Form;
    std::unique_ptr<posix::HiddenFolderList> DirectoryFindBox;
    std::unique_ptr<PickerFolderList> DirectoryBox;
    std::unique_ptr<FltkButton> ExpertButton, AbortButton;
    std::unique_ptr<FltkDriveList> DriveBox;
    std::unique_ptr<FltkListBox> LocationList;
    std::unique_ptr<FltkLabel> SearchLabel, StatusLabel;
    std::vector<std::unique_ptr<std::function<void()>>> Calls;

    void Connect(Fl_Widget* Control, std::function<void()> Call) {
        Calls.push_back(std::make_unique<std::function<void()>>(std::move(Call)));
        Control->callback([](Fl_Widget*, void* Data) { (*static_cast<std::function<void()>*>(Data))(); },
                         Calls.back().get());
    }

    struct Place {
        int X, Y, W, H;
    };
    Place PlaceOf(const ControlSpec& Spec) const {
        return {Sizing.Pixels(Spec.Left), Sizing.Pixels(Spec.Top), Sizing.Pixels(Spec.Width),
                Sizing.Pixels(Spec.Height)};
    }

    void BuildMainWindow() {
        Widget = std::make_unique<MainWindow>(Sizing.Pixels(FindFormWindow.ClientWidth),
                                              Sizing.Pixels(FindFormWindow.ClientHeight));
        MainWindow& W = *Widget;
        W.position(Sizing.Pixels(FindFormWindow.Left), Sizing.Pixels(FindFormWindow.Top));
        W.size_range(W.w(), W.h(), W.w(), W.h());
        W.label("");
        W.xclass("kestrune-updater");
        Icon = MakeAppIcon();
        W.icon(Icon.get());
        Form = std::make_unique<FltkWindow>(&W, Sizing);
    }

    // The search's lister is never shown: it needs no widget.
    Fl_Widget* BuildFolderLister(const ControlSpec&) {
        DirectoryFindBox = std::make_unique<posix::HiddenFolderList>(Drives, Reader);
        return nullptr;
    }

    Fl_Widget* BuildFolderPicker(const ControlSpec& Spec) {
        const Place At = PlaceOf(Spec);
        auto* Browser = new FolderBrowser(At.X, At.Y, At.W, At.H);
        Browser->textsize(Sizing.FontPixels(8.25));
        DirectoryBox = std::make_unique<PickerFolderList>(Browser, Drives, Reader);
        Browser->OnOpen = [this] { OnEvent(FormEvent::DirectoryBox_Open); };
        return Browser;
    }

    Fl_Widget* BuildButton(const ControlSpec& Spec) {
        const Place At = PlaceOf(Spec);
        auto* Push = new Fl_Button(At.X, At.Y, At.W, At.H);
        const bool Abort = Spec.Id == ControlId::AbortButton;
        const FormEvent Event = Abort ? FormEvent::AbortButton_Click : FormEvent::ExpertButton_Click;
        Connect(Push, [this, Event] { OnEvent(Event); });
        if (Spec.Cancel) Push->shortcut(FL_Escape);
        ApplyFont(*Push, Spec.Font, Sizing, true);
        auto Control = std::make_unique<FltkButton>(Push);
        Control->SetCaption(Spec.Caption);
        (Abort ? AbortButton : ExpertButton) = std::move(Control);
        return Push;
    }

    Fl_Widget* BuildDriveBox(const ControlSpec& Spec) {
        const Place At = PlaceOf(Spec);
        auto* Choice = new Fl_Choice(At.X, At.Y, At.W, At.H);
        Choice->textsize(Sizing.FontPixels(8.25));
        DriveBox = std::make_unique<FltkDriveList>(Choice, Drives);
        Connect(Choice, [this] { OnEvent(FormEvent::DriveBox_Change); });
        Choice->when(FL_WHEN_CHANGED);
        return Choice;
    }

    Fl_Widget* BuildLocationList(const ControlSpec& Spec) {
        const Place At = PlaceOf(Spec);
        auto* Browser = new SelectBrowser(At.X, At.Y, At.W, At.H);
        Browser->textsize(Sizing.FontPixels(8.25));
        Browser->OnChange = [this] { OnEvent(FormEvent::LocationList_Click); };
        LocationList = std::make_unique<FltkListBox>(Browser);
        return Browser;
    }

    Fl_Widget* BuildLabel(const ControlSpec& Spec) {
        const Place At = PlaceOf(Spec);
        auto* Box = new TextBox(At.X, At.Y, At.W, At.H);
        Box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        ApplyFont(*Box, Spec.Font, Sizing, true);
        // The one-line label keeps the end of a long text in sight: the last folder's name,
        // the summary's elapsed time.
        Box->CutMiddle(Spec.Id == ControlId::SearchLabel);
        if (Spec.TextColour != DefaultColour) {
            Box->labelcolor(fl_rgb_color(static_cast<uchar>((Spec.TextColour >> 16) & 0xFF),
                                         static_cast<uchar>((Spec.TextColour >> 8) & 0xFF),
                                         static_cast<uchar>(Spec.TextColour & 0xFF)));
        }
        auto Control = std::make_unique<FltkLabel>(Box, Pending);
        (Spec.Id == ControlId::SearchLabel ? SearchLabel : StatusLabel) = std::move(Control);
        return Box;
    }

    Fl_Widget* Build(const ControlSpec& Spec) {
        switch (Spec.Id) {
        case ControlId::DirectoryFindBox: return BuildFolderLister(Spec);
        case ControlId::DirectoryBox: return BuildFolderPicker(Spec);
        case ControlId::ExpertButton:
        case ControlId::AbortButton: return BuildButton(Spec);
        case ControlId::DriveBox: return BuildDriveBox(Spec);
        case ControlId::LocationList: return BuildLocationList(Spec);
        case ControlId::SearchLabel:
        case ControlId::StatusLabel: return BuildLabel(Spec);
        }
        return nullptr;
    }

    // Children are added in keyboard order, so the toolkit's focus moves as the table says.
    void BuildControls() {
        std::vector<const ControlSpec*> Order;
        for (const ControlSpec& Spec : FindFormLayout) Order.push_back(&Spec);
        std::sort(Order.begin(), Order.end(),
                  [](const ControlSpec* A, const ControlSpec* B) { return A->TabIndex < B->TabIndex; });
        Widget->begin();
        for (const ControlSpec* Spec : Order) {
            Fl_Widget* Made = Build(*Spec);
            if (Made == nullptr) continue;
            if (!Spec->Visible) Made->hide();
            if (!Spec->Enabled) Made->deactivate();
        }
        Widget->end();
    }

    // The picker starts at the first drive's root; a drive that cannot be read leaves it empty.
    void OpenFirstDrive() {
        if (Drives.Drives().empty()) return;
        try {
            DirectoryBox->SetPath(std::string(1, Drives.Drives().front().Letter) + ":\\");
        } catch (const OperationError&) {
        }
    }
};

FormWindow::FormWindow(const posix::DriveTable& Drives, posix::FolderReader& Reader, EventHandler OnEvent)
    : Sizing(Scale::OfScreen()), Impl(std::make_unique<Parts>(Sizing, Drives, Reader, std::move(OnEvent))) {
    PendingLabels = &Impl->Pending;
    // A tool tip reads a little larger than the labels it stands in for, at any resolution.
    Fl_Tooltip::size(Sizing.FontPixels(9.75));
    Impl->BuildMainWindow();
    Impl->BuildControls();
    Impl->OpenFirstDrive();
}

FormWindow::~FormWindow() { PendingLabels = nullptr; }

FormControls FormWindow::Controls() {
    Parts& P = *Impl;
    return FormControls{*P.Form, *P.DirectoryFindBox, *P.DirectoryBox, *P.ExpertButton, *P.AbortButton,
                        *P.DriveBox, *P.LocationList, *P.SearchLabel, *P.StatusLabel};
}

posix::HiddenFolderList& FormWindow::SearchLister() { return *Impl->DirectoryFindBox; }

void FormWindow::ShowFirst() {
    Parts& P = *Impl;
    P.Form->Show();
    while (!P.Widget->visible()) Fl::wait(0.05);
    Fl::flush();
    XSync(fl_display, False);
    // AbortButton holds the focus: DriveBox, first in the keyboard order, is hidden.
    for (int I = 0; I < P.Widget->children(); ++I) {
        if (auto* Push = dynamic_cast<Fl_Button*>(P.Widget->child(I)); Push != nullptr && Push->shortcut() == FL_Escape) {
            Push->take_focus();
        }
    }
}

Fl_Window* FormWindow::Shown() {
    return Impl->Widget->shown() && Impl->Widget->visible() ? Impl->Widget.get() : nullptr;
}

void FormWindow::FlushLabels() { PaintLabels(nullptr); }

bool FormWindow::LabelShowsWhole(ControlId Label, const std::string& Text) const {
    return (Label == ControlId::SearchLabel ? Impl->SearchLabel : Impl->StatusLabel)->ShowsWhole(Text);
}

void UseLayoutLook() {
    Fl::scheme("gtk+");
    // The layout was drawn for a compact sans: the condensed face keeps the texts inside
    // their controls (where it is missing, fontconfig falls back to the plain sans).
    Fl::set_font(FL_HELVETICA, " DejaVu Sans Condensed,sans");
    Fl::set_font(FL_HELVETICA_BOLD, "BDejaVu Sans Condensed,sans");
}

bool InputQueued() { return XQLength(fl_display) > 0; }

bool InputWaiting() {
    if (InputQueued()) return true;
    pollfd Socket{ConnectionNumber(fl_display), POLLIN, 0};
    return ::poll(&Socket, 1, 0) > 0;
}

std::string OpenDisplay() {
    // The connection stays open and becomes the toolkit's: a server that resets when its last
    // client leaves would refuse a second connection made right after closing the first.
    Display* Connection = XOpenDisplay(nullptr);
    if (Connection != nullptr) {
        fl_open_display(Connection);
        return "";
    }
    const char* Name = std::getenv("DISPLAY");
    return std::string("cannot open the display \"") + (Name != nullptr ? Name : "") +
           "\"; run it on a desktop or under Xvfb";
}

}  // namespace kestrune::fltk
