// What the update's sweep drivers of both machines share: the user they script, the line each
// box writes, the location list that keeps a selection, and the run of the window's form
// without the window. Each driver brings its machine, its folder lists and its Say, which
// writes one line to standard output at once and in one piece.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "headless_controls.h"
#include "platform/services.h"
#include "ui/find_form.h"

namespace kestrune::sweep {

inline bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

/// A user who wants the update: takes every offer of it, searches no network drive, asks for
/// no other folder, and closes the program that holds a file a few times before giving up.
class ScriptedUser {
public:
    Answer Choose(const std::string& Text, MessageStyle Style) {
        if (StartsWith(Text, "Do you wish to update") || StartsWith(Text, "Update Kestrune in")) {
            return Style == MessageStyle::YesNoQuestion ? Answer::Yes : Answer::OK;
        }
        if (StartsWith(Text, "Please close all running copies")) return ++InUseAsked <= 3 ? Answer::OK : Answer::Cancel;
        switch (Style) {
        case MessageStyle::OkCancelQuestion:
        case MessageStyle::OkCancelInformation:
            return Answer::Cancel;
        case MessageStyle::YesNoQuestion:
            return Answer::No;
        default:
            return Answer::OK;
        }
    }

private:
    int InUseAsked = 0;
};

/// "box STYLE TITLE | TEXT -> ANSWER"
inline std::string BoxLine(const std::string& Text, MessageStyle Style, const std::optional<std::string>& Title,
                           Answer Reply) {
    return "box " + std::to_string(static_cast<int>(Style)) + " " + Title.value_or(DefaultMessageTitle) + " | " +
           Text + " -> " + std::to_string(static_cast<int>(Reply));
}

/// The location list as a window's list behaves: a selection that the text picks.
struct SelectableList : headless::LoggedList {
    int Selected = -1;
    int ListIndex() override { return Selected; }
    void SetListIndex(int Index) override { Selected = Index; }
    std::string Text() override { return Selected < 0 ? std::string() : Items.at(static_cast<std::size_t>(Selected)); }
    void SetText(const std::string& Entry) override {
        for (std::size_t Index = 0; Index < Items.size(); ++Index) {
            if (Items[Index] == Entry) {
                Selected = static_cast<int>(Index);
                return;
            }
        }
    }
};

/// The program's run: the form's activation, then, left with the window, the user presses
/// Close. Returns 4 after a fault, 3 when the program did not end (both faults of the driver);
/// otherwise the program ends with its own exit status.
template <typename SayLine>
int RunForm(Services& Machine, FolderList& Finder, FolderList& Picker, SayLine Say) {
    headless::Controls Screen;
    SelectableList Locations;
    FormControls WithList{Screen.Form,   Finder,    Picker,             Screen.Expert,     Screen.Abort,
                          Screen.Drives, Locations, Screen.SearchLabel, Screen.StatusLabel};
    FindForm Form(Machine, WithList);
    try {
        Form.Activate();
        Say("close");
        Form.Dispatch(FormEvent::AbortButton_Click);
    } catch (const std::exception& Fault) {
        Say(std::string("fault ") + Fault.what());
        return 4;
    }
    Say("idle");
    return 3;
}

}  // namespace kestrune::sweep
