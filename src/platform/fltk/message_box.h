// Linux window: modal message boxes with the buttons, icon and keys of their style.
#pragma once

#include <string>

#include "platform/services.h"

class Fl_Window;

namespace kestrune::fltk {

/// Shows a modal box centred on Owner (on the screen when Owner is null) and waits for its
/// answer. Enter answers with the focused button (the first one unless the user moved the
/// focus); Esc and a close request answer Cancel or No, or OK when that is the only button.
Answer RunMessageBox(const std::string& Text, MessageStyle Style, const std::string& Title,
                     Fl_Window* Owner, double PixelsPerPoint);

/// Tells of a fault (FaultText) in a critical box under the default title, then ends the
/// program with a failure status. The text goes to the standard error first, so that it is
/// kept even where no box can be shown.
[[noreturn]] void EndAfterFault(const std::string& Text, Fl_Window* Owner, double PixelsPerPoint);

}  // namespace kestrune::fltk
