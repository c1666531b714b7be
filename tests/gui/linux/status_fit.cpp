// Measures, in the Linux window's own fonts at the display's resolution, whether the status
// line that names each drive entry stays within StatusLabel's two lines.
//
//   kestrune-status-fit SETNAME [MOUNTINFO]
//
// The drive table is the environment's (KESTRUNE_DRIVES, else this machine's mount table), or
// the one that the file MOUNTINFO describes in the form of /proc/self/mountinfo, each of its
// disks carrying a label of the longest kind. Prints each line with "fits" or "CUT"; exits
// with 0 when every line fits, 1 when one does not, 2 when it cannot measure.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/fltk/form_window.h"
#include "platform/posix/folder_reader.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kestrune-status-fit SETNAME [MOUNTINFO]\n");
        return 2;
    }
    const std::string SetName = argv[1];
    posix::DriveTable Drives;
    try {
        if (argc == 3) {
            std::ifstream In(argv[2]);
            std::ostringstream Text;
            Text << In.rdbuf();
            Drives = posix::DriveTable::FromMountInfo(
                Text.str(), [](unsigned, unsigned) { return std::string("Family photos and videos 2024"); });
        } else {
            Drives = posix::DriveTable::FromEnvironment();
        }
    } catch (const std::invalid_argument& Failure) {
        std::fprintf(stderr, "%s\n", Failure.what());
        return 2;
    }
    if (std::string Problem = fltk::OpenDisplay(); !Problem.empty()) {
        std::fprintf(stderr, "%s\n", Problem.c_str());
        return 2;
    }
    fltk::UseLayoutLook();
    posix::FolderReader Reader(Drives);
    fltk::FormWindow Window(Drives, Reader, [](FormEvent) {});
    int Cut = 0;
    for (const posix::Drive& D : Drives.Drives()) {
        for (const char* Where : {"local", "network"}) {
            const std::string Line = std::string("Searching on ") + Where + " drive " + D.Entry + " for " + SetName;
            const bool Fits = Window.LabelShowsWhole(ControlId::StatusLabel, Line);
            std::printf("%s  %s\n", Fits ? "fits" : "CUT ", Line.c_str());
            Cut += Fits ? 0 : 1;
        }
    }
    return Cut == 0 ? 0 : 1;
}
