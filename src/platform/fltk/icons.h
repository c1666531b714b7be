// Linux window: the program's icon and the message boxes' icons, drawn rather than shipped.
#pragma once

#include <memory>
#include <string>

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>

namespace kestrune::fltk {

/// The program's own icon: a blue database drum with a green arrow into it.
std::unique_ptr<Fl_RGB_Image> MakeAppIcon();

/// A folder for the folder list, closed or open, Size pixels square.
std::unique_ptr<Fl_RGB_Image> MakeFolderIcon(bool Open, int Size);

/// Text drawn as it is: no symbols ('@'), no shortcut marks ('&'), as a path or a message may
/// hold them. Wraps at word boundaries when the alignment asks for it.
class TextBox : public Fl_Widget {
public:
    TextBox(int X, int Y, int W, int H) : Fl_Widget(X, Y, W, H) { box(FL_FLAT_BOX); }
    void SetText(const std::string& Value) {
        Text = Value;
        redraw();
    }
    /// Whether Value, drawn in this box's font and alignment, shows whole inside it.
    bool ShowsWhole(const std::string& Value) const;
    void draw() override;
    /// What the box draws: the text, or as much of it as fits and an ellipsis: at the end,
    /// or with CutMiddle in the middle, so that the text's end stays in sight.
    std::string Shown() const;
    void CutMiddle(bool Middle) { Middle_ = Middle; }
    /// Takes the pointer, so that the box's tool tip shows.
    int handle(int Event) override { return Event == FL_ENTER || Event == FL_LEAVE ? 1 : 0; }

private:
    std::string Text;
    bool Middle_ = false;
};

enum class IconKind { NoIcon, Question, Information, Critical, Exclamation };

/// A message box's icon in the system's manner: a round sign with a white mark, or for a
/// warning a yellow triangle with a black one.
class MessageIcon : public Fl_Widget {
public:
    MessageIcon(int X, int Y, int Size, IconKind Shape) : Fl_Widget(X, Y, Size, Size), Kind(Shape) {}
    void draw() override;

private:
    IconKind Kind;
};

}  // namespace kestrune::fltk
