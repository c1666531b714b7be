// Benchmark driver: the core's folder search over a folder tree, through the real Linux
// services, with controls that draw nothing. Prints the folders counted and the installations
// found, so a run can be checked against the tree's manifest.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_services.h"
#include "ui/find_form.h"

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
    void SetText(const std::string& Text) override { Last = Text; }
    std::string Last;
};
struct NoButton : Button {
    std::string Text = "Stop Search";
    std::string Caption() override { return Text; }
    void SetCaption(const std::string& Caption) override { Text = Caption; }
};
struct Entries : ListBox {
    std::vector<std::string> Items;
    bool Shown = false;
    void AddItem(const std::string& Entry) override { Items.push_back(Entry); }
    int ListCount() override { return static_cast<int>(Items.size()); }
    std::string List(int Index) override { return Items.at(static_cast<std::size_t>(Index)); }
    bool Visible() override { return Shown; }
    void SetVisible(bool Visible) override { Shown = Visible; }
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench TREE [SETNAME]\n");
        return 2;
    }
    QuietServices Machine(posix::DriveTable::FromSpec(std::string("c=") + argv[1]), {});
    posix::PosixFolderList Finder(Machine.Drives(), Machine.Reader());
    posix::PosixFolderList Picker(Machine.Drives(), Machine.Reader());
    NoWindow Form;
    NoButton Expert, Abort;
    OneDrive Drives;
    Entries Found;
    NoLabel Search, Status;
    FindForm App(Machine, FormControls{Form, Finder, Picker, Expert, Abort, Drives, Found, Search, Status});
    App.SetName = argc > 2 ? argv[2] : "ABC";
    try {
        App.FindFile("c:\\");
    } catch (const OperationError& Failure) {
        std::fprintf(stderr, "search ended: %d %s\n", Failure.Number, Failure.Description.c_str());
    }
    std::printf("%d folders, %d found\n", App.DirectoryCount, static_cast<int>(Found.Items.size()));
    if (std::getenv("SCAN_BENCH_LIST") != nullptr) {
        for (const std::string& Item : Found.Items) std::printf("%s\n", Item.c_str());
    }
    return 0;
}
