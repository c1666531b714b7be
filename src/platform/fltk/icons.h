// Linux window: the program's icon and the message boxes' icons, drawn rather than shipped.
#pragma once

#include <memory>

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>

namespace kestrune::fltk {

/// The program's own icon: a blue database drum with a green arrow into it.
std::unique_ptr<Fl_RGB_Image> MakeAppIcon();

/// A folder for the folder list, closed or open, Size pixels square.
std::unique_ptr<Fl_RGB_Image> MakeFolderIcon(bool Open, int Size);

enum class IconKind { NoIcon, Question, Information, Critical };

/// A message box's icon in the system's manner: a round sign with a white mark.
class MessageIcon : public Fl_Widget {
public:
    MessageIcon(int X, int Y, int Size, IconKind Shape) : Fl_Widget(X, Y, Size, Size), Kind(Shape) {}
    void draw() override;

private:
    IconKind Kind;
};

}  // namespace kestrune::fltk
