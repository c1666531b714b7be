// Benchmark driver of the Windows machine: the core's folder search over a folder tree through
// the real Windows services and the search's lister (HiddenFolderList), controls that draw
// nothing. Prints the folders counted, the installations found and the search's own time.
//   scan_bench.exe [--no-read-ahead] TREE [SETNAME]   TREE as a Windows path ("z:\tmp\tree")
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    void CopyOver(const std::string&, const std::string&) override {}
    void RemoveFile(const std::string&) override {}
    bool IsSameFolder(const std::string&, const std::string&) override { return false; }
    std::string ProgramFolder() override { return ""; }
    unsigned GetDriveTypeA(const std::string& Root) override { return Real.GetDriveTypeA(Root); }
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        return Answer::Cancel;
    }
    void YieldToUi() override {}
    DateTime CurrentTime() override { return Real.CurrentTime(); }
    [[noreturn]] void EndProgram() override { Real.EndProgram(); }
    win32::WindowsServices Real;
};

struct NoWindow : Window {
    void Hide() override {}
    void Show() override {}
    void Move(int, int) override {}
    void Repaint() override {}
    WindowState State() override { return WindowState::Normal; }
    double Width() override { return 0; }
    double Height() override { return 0; }
    void SetTitle(const std::string&) override {}
    double ScreenWidth() override { return 0; }
    double ScreenHeight() override { return 0; }
};
struct NoLabel : Label {
    void SetText(const std::string&) override {}
};
struct NoButton : Button {
    std::string Text = "Stop Search";
    std::string Caption() override { return Text; }
    void SetCaption(const std::string& Caption) override { Text = Caption; }
};
struct Entries : ListBox {
    std::vector<std::string> Items;
    void AddItem(const std::string& Entry) override { Items.push_back(Entry); }
    int ListCount() override { return static_cast<int>(Items.size()); }
    std::string List(int Index) override { return Items.at(static_cast<std::size_t>(Index)); }
    bool Visible() override { return true; }
    void SetVisible(bool) override {}
    int ListIndex() override { return -1; }
    void SetListIndex(int) override {}
    std::string Text() override { return ""; }
    void SetText(const std::string&) override {}
};
struct OneDrive : DriveList {
    int ListCount() override { return 1; }
    std::string List(int) override { return "c:"; }
    std::string Drive() override { return "c:"; }
    void SetVisible(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
    bool ReadAhead = true;
    if (argc >= 2 && std::strcmp(argv[1], "--no-read-ahead") == 0) {
        ReadAhead = false;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench.exe [--no-read-ahead] TREE [SETNAME]\n");
        return 2;
    }
    QuietServices Machine;
    win32::HiddenFolderList Finder, Picker;
    Finder.UseReadAhead(ReadAhead);
    NoWindow Form;
    NoButton Expert, Abort;
    OneDrive Drives;
    Entries Found;
    NoLabel Search, Status;
    FindForm App(Machine, FormControls{Form, Finder, Picker, Expert, Abort, Drives, Found, Search, Status});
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
    std::printf("%d folders, %d found, scan_ms=%.3f\n", static_cast<int>(App.DirectoryCount), Found.ListCount(), Took);
    std::printf("read_ahead_listed=%ld\n", Finder.ReadAhead().Helpers().Listed());
    std::fflush(stdout);
    return 0;
}
