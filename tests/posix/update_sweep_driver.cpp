// The Linux program without its window, for the update's fault and kill sweeps: the real core
// and the real POSIX services, with message boxes that write what they say to standard output
// and answer as a user who wants the update would. Everything the update does to files is the
// program's own code; only the drawing is left out, since the sweeps must read every box's
// text and the window's boxes cannot be read back from outside.
//   update_sweep_driver ABC 3     (as kestrune-updater: KESTRUNE_DRIVES, XDG_CONFIG_HOME)
// Each box is one line on standard output: "box STYLE TITLE | TEXT -> ANSWER". The exit status
// is the program's own. Left with the window after the search, the user presses Close; 3 means
// the program still did not end, which is a fault.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "headless_controls.h"
#include "platform/posix/hidden_folder_list.h"
#include "platform/posix/posix_services.h"
#include "ui/find_form.h"

namespace {

using namespace kestrune;

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

// Written at once and in one piece: the program ends with _exit, which flushes nothing.
void Say(const std::string& Line) {
    const std::string Whole = Line + "\n";
    for (std::size_t Done = 0; Done < Whole.size();) {
        const ssize_t Wrote = ::write(STDOUT_FILENO, Whole.data() + Done, Whole.size() - Done);
        if (Wrote <= 0) return;
        Done += static_cast<std::size_t>(Wrote);
    }
}

class ScriptedMachine : public posix::PosixServices {
public:
    using PosixServices::PosixServices;

    Answer ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& Title) override {
        ForgetFileSystem();
        const Answer Reply = Choose(Text, Style);
        Say("box " + std::to_string(static_cast<int>(Style)) + " " + Title.value_or(DefaultMessageTitle) + " | " +
            Text + " -> " + std::to_string(static_cast<int>(Reply)));
        ForgetFileSystem();
        return Reply;
    }
    // As the window's pump does when no event is pending.
    void YieldToUi() override { Reader().ForgetListing(); }

private:
    // A user who wants the update: takes every offer of it, searches no network drive, asks
    // for no other folder, and closes the program that holds a file a few times before
    // giving up.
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
    int InUseAsked = 0;
};

// The location list as a window's list behaves: a selection that the text picks.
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

}  // namespace

int main(int argc, char** argv) {
    posix::DriveTable Drives;
    try {
        Drives = posix::DriveTable::FromEnvironment();
    } catch (const std::invalid_argument& Failure) {
        std::fprintf(stderr, "update_sweep_driver: %s\n", Failure.what());
        return static_cast<int>(ExitStatus::Failed);
    }
    ScriptedMachine Machine(std::move(Drives), std::vector<std::string>(argv + 1, argv + argc));
    posix::HiddenFolderList Finder(Machine.Drives(), Machine.Reader());
    posix::HiddenFolderList Picker(Machine.Drives(), Machine.Reader());
    headless::Controls Screen;
    SelectableList Locations;
    FormControls WithList{Screen.Form,  Finder,          Picker,   Screen.Expert, Screen.Abort,
                          Screen.Drives, Locations, Screen.SearchLabel, Screen.StatusLabel};
    FindForm Form(Machine, WithList);
    try {
        Form.Activate();
        // Left with the window, the user presses Close.
        Say("close");
        Form.Dispatch(FormEvent::AbortButton_Click);
    } catch (const std::exception& Fault) {
        Say(std::string("fault ") + Fault.what());
        return 4;
    }
    Say("idle");
    return 3;
}
