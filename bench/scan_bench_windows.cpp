// Benchmark driver of the Windows machine: the core's folder search over a folder tree through
// the real Windows services and the search's lister (HiddenFolderList), controls that draw
// nothing. Prints the folders counted, the installations found and the search's own time.
//   scan_bench.exe [--no-read-ahead | --eager] TREE [SETNAME]   TREE as a Windows path ("z:\tmp\tree")
// --eager keeps the helpers awake whether or not the search waits, so that what the plan met
// of the search can be counted (under Wine the helpers otherwise rest nearly all the time).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless_controls.h"
#include "platform/win32/window.h"
#include "platform/win32/windows_services.h"
#include "ui/find_form.h"

namespace {

using namespace kestrune;

// The services with nothing to ask and no window to pump.
class QuietServices final : public Services {
public:
    std::string CommandLine() override { return ""; }
    std::string ReadSetting(const std::string&, const std::string&, const std::string&) override { return ""; }
    bool ProbeFile(const std::string& Path) override { return Real.ProbeFile(Path); }
    std::uint32_t GetPrivateProfileStringA(const std::string& S, const std::string& K, const std::string& D, char* B,
                                           std::uint32_t N, const std::string& F) override {
        return Real.GetPrivateProfileStringA(S, K, D, B, N, F);
    }
    void StageCopy(const std::string&, const std::string&) override {}
    void CommitStaged(const std::string&) override {}
    void DiscardStaged(const std::string&) noexcept override {}
    void RemoveFile(const std::string&) override {}
    std::unique_ptr<HeldFolder> HoldFolder(const std::string&) override { return nullptr; }
    std::unique_ptr<OpenedFile> OpenReplacement(const std::string&) override { return nullptr; }
    void RemoveReplacement(OpenedFile&) override {}
    std::optional<std::string> ReadKitFile(const std::string&) override { return std::nullopt; }
    FolderSeen SeeFolder(const std::string&) override { return {FolderSeen::Kind::NoFolder, {}}; }
    std::optional<std::string> ResolvedName(const std::string&) override { return std::nullopt; }
    std::string ProgramFolder() override { return ""; }
    std::optional<std::string> RedirectedPath(const std::string&) override { return std::nullopt; }
    bool NeedsElevation(const std::string&) override { return false; }
    std::optional<ExitStatus> UpdateElevated(const std::string&, const std::string&) override { return std::nullopt; }
    unsigned GetDriveTypeA(const std::string& Root) override { return Real.GetDriveTypeA(Root); }
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        return Answer::Cancel;
    }
    void YieldToUi() override {}
    DateTime CurrentTime() override { return Real.CurrentTime(); }
    [[noreturn]] void EndProgram(ExitStatus How) override { Real.EndProgram(How); }
    win32::WindowsServices Real;
};

}  // namespace

int main(int argc, char** argv) {
    bool ReadAhead = true;
    bool Eager = false;
    if (argc >= 2 && std::strcmp(argv[1], "--no-read-ahead") == 0) {
        ReadAhead = false;
        --argc;
        ++argv;
    } else if (argc >= 2 && std::strcmp(argv[1], "--eager") == 0) {
        Eager = true;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench.exe [--no-read-ahead | --eager] TREE [SETNAME]\n");
        return 2;
    }
    QuietServices Machine;
    win32::HiddenFolderList Finder, Picker;
    if (ReadAhead) Finder.ReadAheadWith(&Machine.Real.ReadAhead());
    Machine.Real.ReadAhead().SetEager(Eager);
    headless::Controls Screen;
    FindForm App(Machine, Screen.With(Finder, Picker));
    App.SetName = argc > 2 ? argv[2] : "ABC";
    std::string Top = argv[1];
    if (Top.back() != '\\') Top += '\\';
    auto Start = std::chrono::steady_clock::now();
    try {
        App.FindFile(Top);
    } catch (const OperationError& Failure) {
        std::fprintf(stderr, "search ended: %d %s\n", Failure.Number, Failure.Description.c_str());
    }
    const double Took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    std::printf("%d folders, %d found, scan_ms=%.3f\n", static_cast<int>(App.DirectoryCount), Screen.Found.ListCount(), Took);
    const FolderReadAhead::Meetings Met = Machine.Real.ReadAhead().Helpers().Met();
    std::printf("read_ahead_listed=%ld told=%ld planned=%ld listed_and_planned=%ld\n",
                Machine.Real.ReadAhead().Helpers().Listed(), Met.Told, Met.Planned, Met.Listed);
    std::fflush(stdout);
    return 0;
}
