// Program entry on Linux: the POSIX services, the FLTK window and FindForm, then the events.
#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fltk/fltk_machine.h"
#include "platform/fltk/message_box.h"
#include "ui/find_form.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    std::vector<std::string> Arguments(argv + 1, argv + argc);

    posix::DriveTable Drives;
    std::string DriveProblem;
    try {
        Drives = posix::DriveTable::FromEnvironment();
    } catch (const std::invalid_argument& Failure) {
        DriveProblem = Failure.what();
        std::fprintf(stderr, "kestrune-updater: %s\n", DriveProblem.c_str());
    }
    // The toolkit would end with a terse message of its own.
    if (std::string Problem = fltk::OpenDisplay(); !Problem.empty()) {
        std::fprintf(stderr, "kestrune-updater: %s\n", Problem.c_str());
        return static_cast<int>(ExitStatus::Failed);
    }

    fltk::UseLayoutLook();
    // Whoever started the updater from a desktop sees no standard error.
    if (!DriveProblem.empty()) {
        fltk::RunMessageBox("The updater cannot start: " + DriveProblem, MessageStyle::OkCritical, "Kestrune",
                            nullptr, fltk::Scale::OfScreen().PixelsPerTwip * 20.0);
        return static_cast<int>(ExitStatus::Failed);
    }
    // The logic and the events run guarded by the machine; this guards the building of it.
    RunOrEndAfterFault(
        [&] {
            fltk::FltkMachine Machine(std::move(Drives), std::move(Arguments));
            FindForm Form(Machine, Machine.Controls());
            Machine.Attach(Form);
            Machine.ShowWindow();
            Machine.Guarded(std::function<void()>([&] { Form.Activate(); }));
            // The program ends only through its own commands, never because a window closed.
            for (;;) Fl::wait(1e6);
        },
        [](const std::string& Text) {
            fltk::EndAfterFault(Text, nullptr, fltk::Scale::OfScreen().PixelsPerTwip * 20.0);
        });
}
