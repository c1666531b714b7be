// Linux window: modal message boxes with the buttons, icon and keys of their style.
#include "platform/fltk/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/fltk/icons.h"

namespace kestrune::fltk {

namespace {

struct Choice {
    const char* Caption;
    Answer Value;
};

// The order matters to RunMessageBox: the first choice is the default and the last is what Escape
// or closing the window answers. For a Yes/No question Escape thus means No, and a lone OK serves
// as both.
std::vector<Choice> ChoicesOf(MessageStyle Style) {
    switch (Style) {
    case MessageStyle::OkCancelQuestion:
    case MessageStyle::OkCancelInformation:
        return {{"OK", Answer::OK}, {"Cancel", Answer::Cancel}};
    case MessageStyle::YesNoQuestion:
        return {{"Yes", Answer::Yes}, {"No", Answer::No}};
    case MessageStyle::OkOnly:
    case MessageStyle::OkCritical:
    case MessageStyle::OkExclamation:
    case MessageStyle::OkInformation:
        break;
    }
    return {{"OK", Answer::OK}};
}

IconKind IconOf(MessageStyle Style) {
    switch (Style) {
    case MessageStyle::OkCancelQuestion:
    case MessageStyle::YesNoQuestion:
        return IconKind::Question;
    case MessageStyle::OkInformation:
    case MessageStyle::OkCancelInformation:
        return IconKind::Information;
    case MessageStyle::OkCritical:
        return IconKind::Critical;
    case MessageStyle::OkExclamation:
        return IconKind::Exclamation;
    case MessageStyle::OkOnly:
        break;
    }
    return IconKind::NoIcon;
}

// Holds the state of one open box. The keys, the buttons' callbacks and the window's close
// callback all just set Answered, and the loop in RunMessageBox ends once it has a value.
class BoxWindow : public Fl_Double_Window {
public:
    BoxWindow(int W, int H, const char* Title) : Fl_Double_Window(W, H, Title) {}
    int handle(int Event) override {
        if (Event == FL_SHORTCUT || Event == FL_KEYBOARD) {
            int Key = Fl::event_key();
            if (Key == FL_Escape) {
                Answered = EscapeAnswer;
                return 1;
            }
            if (Key == FL_Enter || Key == FL_KP_Enter) {
                Answered = DefaultAnswer;
                // Enter follows the focus: with No focused it answers No, and the default counts
                // only when none of the buttons has the focus.
                for (std::size_t I = 0; I < Buttons.size(); ++I) {
                    if (Fl::focus() == Buttons[I]) Answered = Values[I];
                }
                return 1;
            }
        }
        return Fl_Double_Window::handle(Event);
    }
    std::optional<Answer> Answered;
    Answer DefaultAnswer = Answer::OK;
    Answer EscapeAnswer = Answer::OK;
    // Buttons and Values run in parallel, so the same index must give a button and its answer. The
    // window owns the buttons as its children; these pointers only refer to them.
    std::vector<Fl_Button*> Buttons;
    std::vector<Answer> Values;
};

}  // namespace

// Blocks until the user answers, but runs the toolkit's events meanwhile, so timers and other
// callbacks can run before it returns. The display must already be open.
Answer RunMessageBox(const std::string& Text, MessageStyle Style, const std::string& Title,
                     Fl_Window* Owner, double PixelsPerPoint) {
    const std::vector<Choice> Choices = ChoicesOf(Style);
    const IconKind Icon = IconOf(Style);
    // At 96 pixels per inch a point is 1.333 pixels, so the 9 point margin becomes 12 pixels, the
    // icon 32 and a button 75 by 23.
    auto Px = [&](double Points) { return static_cast<int>(std::lround(Points * PixelsPerPoint)); };
    const int FontSize = Px(9);
    const int Margin = Px(9), IconSize = Px(24), Gap = Px(6);
    const int ButtonW = Px(56), ButtonH = Px(17);

    // Measuring uses the current font, so this must match the font and size given to Message
    // below, or the text would be cut or wrapped differently.
    fl_font(FL_HELVETICA, FontSize);
    int TextW = Px(320), TextH = 0;
    {
        int W = TextW, H = 0;
        fl_measure(Text.c_str(), W, H, 0);
        // Short text narrows the box. The minimum of 1 matters for empty text, as a width of 0
        // would turn wrapping off in the second measurement.
        if (W < TextW) TextW = std::max(W, 1);
        W = TextW;
        fl_measure(Text.c_str(), W, H, 0);
        H = std::max(H, FontSize);
        TextW = W;
        TextH = H;
    }
    const int TextX = Margin + (Icon == IconKind::NoIcon ? 0 : IconSize + Margin);
    const int Body = std::max(TextH, Icon == IconKind::NoIcon ? 0 : IconSize);
    const int Row = static_cast<int>(Choices.size()) * ButtonW + (static_cast<int>(Choices.size()) - 1) * Gap;
    // The extra Px(6) matches the slack added to the text box's width. The button row sets the
    // least width: two buttons take 75 + 8 + 75 = 158 pixels, plus 24 for the margins.
    const int W = std::max(TextX + TextW + Margin + Px(6), Row + 2 * Margin);
    const int H = Margin + Body + Margin + ButtonH + Margin;

    BoxWindow Dialog(W, H, Title.c_str());
    // Widgets created between begin and end become children of Dialog, which deletes them when it
    // goes out of scope.
    Dialog.begin();
    if (Icon != IconKind::NoIcon) new MessageIcon(Margin, Margin, IconSize, Icon);
    // Whichever of icon and text is lower gets centred: text 16 pixels high beside a 32 pixel icon
    // starts 8 pixels down.
    auto* Message = new TextBox(TextX, Margin + (Body - TextH) / 2, TextW + Px(6), TextH);
    Message->SetText(Text);
    Message->labelfont(FL_HELVETICA);
    Message->labelsize(FontSize);
    Message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    int X = (W - Row) / 2;
    for (const Choice& Each : Choices) {
        auto* Push = new Fl_Button(X, H - Margin - ButtonH, ButtonW, ButtonH, Each.Caption);
        Push->labelsize(FontSize);
        // The lambda captures nothing, as the toolkit takes a plain function pointer, so the
        // answer travels inside the user data pointer.
        Push->callback([](Fl_Widget* Self, void* Value) {
            auto* Box = static_cast<BoxWindow*>(Self->window());
            Box->Answered = static_cast<Answer>(reinterpret_cast<std::intptr_t>(Value));
        }, reinterpret_cast<void*>(static_cast<std::intptr_t>(Each.Value)));
        Dialog.Buttons.push_back(Push);
        Dialog.Values.push_back(Each.Value);
        X += ButtonW + Gap;
    }
    Dialog.end();
    Dialog.DefaultAnswer = Choices.front().Value;
    Dialog.EscapeAnswer = Choices.back().Value;
    // Replaces the toolkit's default of hiding the window, so that closing it records an answer.
    Dialog.callback([](Fl_Widget* Self, void*) {
        auto* Box = static_cast<BoxWindow*>(Self);
        Box->Answered = Box->EscapeAnswer;
    });
    // Must come before show, since the window's modality is fixed when it is mapped.
    Dialog.set_modal();
    // Tests and window managers tell the boxes from the main window by their class.
    Dialog.xclass("kestrune-message");
    if (Owner != nullptr) {
        Dialog.position(Owner->x() + (Owner->w() - W) / 2, Owner->y() + (Owner->h() - H) / 2);
    } else {
        int Sx, Sy, Sw, Sh;
        Fl::screen_work_area(Sx, Sy, Sw, Sh);
        Dialog.position(Sx + (Sw - W) / 2, Sy + (Sh - H) / 2);
    }
    Dialog.show();
    Dialog.Buttons.front()->take_focus();
    while (!Dialog.Answered && Dialog.shown()) Fl::wait();
    Dialog.hide();
    // Takes the box off the screen now, as the caller may work for a while before events are
    // handled again.
    Fl::flush();
    // The loop also ends if the window was hidden without an answer, which then counts as Escape.
    return Dialog.Answered.value_or(Dialog.EscapeAnswer);
}

// Doesn't return. The text goes to standard error first, so it is out even if the box can't be
// shown, and _Exit then skips destructors and exit handlers, which could trip over the state the
// fault left.
void EndAfterFault(const std::string& Text, Fl_Window* Owner, double PixelsPerPoint) {
    std::fprintf(stderr, "kestrune-updater: %s\n", Text.c_str());
    RunMessageBox(Text, MessageStyle::OkCritical, DefaultMessageTitle, Owner, PixelsPerPoint);
    std::_Exit(static_cast<int>(ExitStatus::Failed));
}

}  // namespace kestrune::fltk
