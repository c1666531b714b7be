// Benchmark driver: the core's folder search over a folder tree through the real Linux
// services, either with controls that draw nothing or in the real window (--window), and
// CopyOver of one file (--copy). Prints the folders counted and the installations found, so a
// run can be checked against the tree's manifest, and the time the search itself took.
//   scan_bench TREE [SETNAME]            the search without a window
//   scan_bench --no-read-ahead TREE ...  the same with the lister's read-ahead switched off
//   scan_bench --window TREE [SETNAME]   the same search in the program's window
//   scan_bench --copy SOURCE TARGET      CopyOver, flushed
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless_controls.h"
#include "platform/posix/posix_services.h"
#include "ui/find_form.h"
#ifdef KESTRUNE_BENCH_WINDOW
#include <FL/Fl.H>

#include "platform/fltk/fltk_machine.h"
#endif

namespace {

using namespace kestrune;

class QuietServices : public posix::PosixServices {
public:
    using PosixServices::PosixServices;
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        return Answer::Cancel;
    }
    // As the window's pump does when no event is pending.
    void YieldToUi() override { Reader().ForgetListing(); }
};

}  // namespace

double Milliseconds(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Since).count();
}

// The process's peak resident memory since its exec; a parent's own memory, which a fork
// lends the child until the exec, does not count here (ru_maxrss counts it).
void PrintPeakMemory() {
    std::FILE* Status = std::fopen("/proc/self/status", "r");
    if (Status == nullptr) return;
    char Line[256];
    while (std::fgets(Line, sizeof Line, Status) != nullptr) {
        if (std::strncmp(Line, "VmHWM:", 6) == 0) std::printf("peak_kib=%ld\n", std::strtol(Line + 6, nullptr, 10));
    }
    std::fclose(Status);
}

int RunSearch(FindForm& App, Services&, const std::string& SetName, ListBox& Found) {
    App.SetName = SetName;
    auto Start = std::chrono::steady_clock::now();
    try {
        App.FindFile("c:\\");
    } catch (const OperationError& Failure) {
        std::fprintf(stderr, "search ended: %d %s\n", Failure.Number, Failure.Description.c_str());
    }
    double Took = Milliseconds(Start);
    // The search's own thread: the time it ran, and the blocks it read itself (the rest of
    // Took it waited, for the device or for the processors).
    struct rusage Own {};
    ::getrusage(RUSAGE_THREAD, &Own);
    const double Ran = static_cast<double>(Own.ru_utime.tv_sec + Own.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(Own.ru_utime.tv_usec + Own.ru_stime.tv_usec) / 1e3;
    // The time it was ready to run but waited for a processor (the rest of its waiting was
    // for the device or a lock).
    double Queued = 0;
    if (std::FILE* Sched = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long OnCpu = 0, OnQueue = 0;
        if (std::fscanf(Sched, "%llu %llu", &OnCpu, &OnQueue) == 2) Queued = static_cast<double>(OnQueue) / 1e6;
        std::fclose(Sched);
    }
    std::printf("%d folders, %d found, scan_ms=%.3f search_thread_cpu_ms=%.0f search_thread_queued_ms=%.0f "
                "search_thread_blocks=%ld search_thread_waits=%ld search_thread_preempted=%ld\n",
                App.DirectoryCount, Found.ListCount(), Took, Ran, Queued, static_cast<long>(Own.ru_inblock),
                static_cast<long>(Own.ru_nvcsw), static_cast<long>(Own.ru_nivcsw));
    if (std::getenv("SCAN_BENCH_LIST") != nullptr) {
        for (int I = 0; I < Found.ListCount(); ++I) std::printf("%s\n", Found.List(I).c_str());
    }
    return 0;
}

int Run(int argc, char** argv) {
    bool ReadAhead = true;
    bool Eager = false;
    for (;;) {
        if (argc >= 2 && std::strcmp(argv[1], "--no-read-ahead") == 0) {
            ReadAhead = false;
        } else if (argc >= 2 && std::strcmp(argv[1], "--eager") == 0) {
            Eager = true;
        } else {
            break;
        }
        --argc;
        ++argv;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--copy") == 0) {
        QuietServices Machine(posix::DriveTable::FromSpec("c=/"), {});
        auto Start = std::chrono::steady_clock::now();
        try {
            Machine.CopyOver(argv[2], argv[3]);
        } catch (const OperationError& Failure) {
            std::fprintf(stderr, "copy failed: %d %s\n", Failure.Number, Failure.Description.c_str());
            return 1;
        }
        std::printf("copy_ms=%.3f\n", Milliseconds(Start));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--window") == 0) {
#ifdef KESTRUNE_BENCH_WINDOW
        if (std::string Problem = fltk::OpenDisplay(); !Problem.empty()) {
            std::fprintf(stderr, "%s\n", Problem.c_str());
            return 1;
        }
        fltk::FltkMachine Machine(posix::DriveTable::FromSpec(std::string("c=") + argv[2]), {});
        FindForm App(Machine, Machine.Controls());
        Machine.Attach(App);
        if (!ReadAhead) Machine.ReadAhead().Shutdown();
        Machine.ShowWindow();
        Machine.Controls().LocationList.SetVisible(true);
        return RunSearch(App, Machine, argc > 3 ? argv[3] : "ABC", Machine.Controls().LocationList);
#else
        std::fprintf(stderr, "built without the window\n");
        return 2;
#endif
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench [--no-read-ahead] TREE [SETNAME]   (TREE: an absolute folder)\n");
        return 2;
    }
    QuietServices Machine(posix::DriveTable::FromSpec(std::string("c=") + argv[1]), {});
    posix::HiddenFolderList Finder(Machine.Drives(), Machine.Reader());
    if (ReadAhead) Finder.ReadAheadWith(&Machine.ReadAhead());
    Machine.ReadAhead().SetEager(Eager);
    posix::HiddenFolderList Picker(Machine.Drives(), Machine.Reader());
    headless::Controls Screen;
    FindForm App(Machine, Screen.With(Finder, Picker));
    int Result = RunSearch(App, Machine, argc > 2 ? argv[2] : "ABC", Screen.Found);
    std::printf("read_ahead_listed=%ld taken=%ld\n", Machine.ReadAhead().Helpers().Listed(), Machine.Reader().Taken());
    PrintPeakMemory();
    return Result;
}

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& Failure) {
        // A tree given as a relative folder, say: the drive table takes absolute ones only.
        std::fprintf(stderr, "scan_bench: %s\n", Failure.what());
        return 2;
    }
}
