// Linux window: FindForm's window and controls in FLTK, built from the layout table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/posix/hidden_folder_list.h"
#include "ui/layout.h"

class Fl_Window;
class Fl_Widget;

namespace kestrune::fltk {

/// Where the controls send what the user does.
using EventHandler = std::function<void(FormEvent)>;

/// Whether the toolkit holds input it has read but not handled yet (no system call).
bool InputQueued();
/// Whether the display has sent anything that the toolkit has not handled yet.
bool InputWaiting();

/// Opens the display for the toolkit; returns why it cannot be opened, or empty.
std::string OpenDisplay();

/// The toolkit's scheme and the fonts that the layout was drawn for; before any window.
void UseLayoutLook();

/// Twips to pixels at the screen's resolution, and points to pixels for fonts.
struct Scale {
    double PixelsPerTwip = 96.0 / 1440.0;
    int Pixels(int Twips) const;
    int FontPixels(double Points) const;
    double Twips(int Pixels) const;
    static Scale OfScreen();
};

class FormWindow {
public:
    FormWindow(const posix::DriveTable& Drives, posix::FolderReader& Reader, EventHandler OnEvent);
    ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    FormControls Controls();
    /// The search's lister, DirectoryFindBox.
    posix::HiddenFolderList& SearchLister();

    /// Shows the window for the first time and waits until it is on the screen.
    void ShowFirst();
    /// The window as an owner of message boxes, when it is on the screen.
    Fl_Window* Shown();
    /// Puts the labels' latest texts on the screen.
    void FlushLabels();
    /// Whether SearchLabel or StatusLabel (Label) shows Text whole, without its tool tip.
    bool LabelShowsWhole(ControlId Label, const std::string& Text) const;

    const Scale& Sizes() const { return Sizing; }

    struct Parts;

private:
    Scale Sizing;
    std::unique_ptr<Parts> Impl;
};

}  // namespace kestrune::fltk
