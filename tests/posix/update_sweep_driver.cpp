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

#include "platform/posix/hidden_folder_list.h"
#include "platform/posix/posix_services.h"
#include "sweep_driver.h"

namespace {

using namespace kestrune;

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
        const Answer Reply = User.Choose(Text, Style);
        Say(sweep::BoxLine(Text, Style, Title, Reply));
        ForgetFileSystem();
        return Reply;
    }
    // As the window's pump does when no event is pending.
    void YieldToUi() override { Reader().ForgetListing(); }

private:
    sweep::ScriptedUser User;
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
    return sweep::RunForm(Machine, Finder, Picker, Say);
}
