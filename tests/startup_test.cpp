// The start-up: the set name from the command line, the offer for the stored folder, the
// standalone guard, the window's title and place, and clicks during its yields.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

const std::string Title = "Kestrune ABC 3 ver. 3 Updater";

struct Scripted {
    std::string Text;
    MessageStyle Style;
    std::string Title;
    Answer Reply;
};

void Script(Machine& m, const std::vector<Scripted>& Boxes) {
    for (const auto& B : Boxes) m.answer(B.Text, B.Style, B.Title, B.Reply);
}

const Scripted NotFoundBox{NotFound, MessageStyle::OkCritical, "Kestrune", Answer::OK};
const Scripted StandaloneBox{Standalone, MessageStyle::OkInformation, "Kestrune", Answer::OK};

bool Searched(const Machine& m) {
    const auto Status = m.labelHistory(Which::Status);
    return std::any_of(Status.begin(), Status.end(), [](const std::string& S) { return S.rfind("Searching on", 0) == 0; });
}

TEST(StartUp, SetNameIsTheFirstWordWhenASpaceFollows) {
    const struct {
        std::string CommandLine;
        std::string SetName;
    } Cases[] = {
        {"ABC 3", "ABC"},
        {"ABC   X", "ABC"},
        {"ABC 3 and more", "ABC"},
        {"ABC-2.x 3", "ABC-2.x"},
        {"ABC", ""},
        {"", ""},
        {" ABC 3", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE("command line \"" + Case.CommandLine + "\"");
        Machine m;
        m.commandLine(Case.CommandLine).drive("c:", DriveType::Fixed);
        if (Case.SetName.empty()) {
            Script(m, {StandaloneBox});
        } else {
            Script(m, {{"Kestrune " + Case.SetName + " set was not found!", MessageStyle::OkCritical, "Kestrune", Answer::OK}});
        }
        const Outcome Result = m.run();
        EXPECT_EQ(m.form().SetName, Case.SetName);
        if (Case.SetName.empty()) {
            // The window is placed before the guard, but never titled.
            EXPECT_EQ(Result, Outcome::Ended);
            EXPECT_EQ(m.title(), "");
            EXPECT_EQ(m.left(), 4260);
            EXPECT_FALSE(Searched(m));
        } else {
            EXPECT_EQ(Result, Outcome::Waiting);
            EXPECT_EQ(m.title(), "Kestrune " + Case.CommandLine + " ver. 3 Updater");
        }
    }
}

// A set name that would lead a path out of the folder it is joined to is refused before
// anything is read.
TEST(StartUp, SetNameThatChangesWhichFolderAPathNamesIsRefused) {
    for (const std::string& Name : std::vector<std::string>{"a\\b", "a/b", "c:", "a:b", ".", "..", "..\\..\\x", "a<b", "a>b", "a\"b", "a|b", "a?b",
                                   "a*b", "a\tb", std::string("a\x01") + "b"}) {
        SCOPED_TRACE("set name \"" + Name + "\"");
        Machine m;
        m.commandLine(Name + " 3").drive("c:", DriveType::Fixed).setting("Kestrune", Name, "ProgramPath", "c:\\x\\");
        m.answer("\"" + Name + "\" is not a valid Kestrune set name, so no installation can be updated for it.  Exiting.",
                 MessageStyle::OkCritical, "Kestrune", Answer::OK);
        EXPECT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.calls(Op::ReadSetting), 0);
        EXPECT_EQ(m.calls(Op::ProbeFile), 0);
        EXPECT_EQ(m.title(), "");
    }
}

// The stored folder: when it holds an installation the window hides and the update is
// offered; otherwise, or when the user wants to look elsewhere, the search runs.
TEST(StartUp, OfferForTheStoredFolder) {
    const std::string Stored = "d:\\kestrune\\";
    const struct {
        const char* Why;
        std::function<void(Machine&)> Setup;
        std::vector<Scripted> Boxes;
        Outcome Result;
        bool Offered, Searched;
        std::string UpdatedFolder;  // empty: nothing is updated
    } Cases[] = {
        {"an installation, OK",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored); },
         {{StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::OK},
          {Success, MessageStyle::OkInformation, "Kestrune", Answer::OK}},
         Outcome::Ended, true, false, Stored},
        {"Cancel, then scan elsewhere",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored); },
         {{StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::Cancel},
          {ScanElsewhere, MessageStyle::OkCancelQuestion, Title, Answer::OK},
          NotFoundBox},
         Outcome::Waiting, true, true, ""},
        {"Cancel on both questions",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored); },
         {{StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::Cancel},
          {ScanElsewhere, MessageStyle::OkCancelQuestion, Title, Answer::Cancel}},
         Outcome::Ended, true, false, ""},
        {"a stored folder without its backslash",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", "d:\\kestrune"); },
         {NotFoundBox}, Outcome::Waiting, false, true, ""},
        {"a database and a data file but no settings file",
         [&](Machine& m) {
             m.setting("Kestrune", "ABC", "ProgramPath", Stored).remove(Stored + "ABC.ini").file(Stored + "ABCdat.ktl", "d");
         },
         {{StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::OK},
          {Success, MessageStyle::OkInformation, "Kestrune", Answer::OK}},
         Outcome::Ended, true, false, Stored},
        {"settings without AttachedPath and no data file",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored).file(Stored + "ABC.ini", "[Run-Time Options]\r\n"); },
         {{StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::OK},
          {InvalidLocation(), MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK}},
         Outcome::Ended, true, false, ""},
        {"nothing stored, an installation in the current folder",
         [&](Machine& m) {
             m.currentFolder("c:\\work").file("c:\\work\\ABC.mdb", OldDatabase).file("c:\\work\\ABCdat.ktl", "d");
         },
         {{StoredOffer(""), MessageStyle::OkCancelQuestion, Title, Answer::OK},
          {Success, MessageStyle::OkInformation, "Kestrune", Answer::OK}},
         Outcome::Ended, true, false, "c:\\work\\"},
        {"the stored folder's drive is not ready",
         [&](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored).ready("d:", false); },
         {NotFoundBox}, Outcome::Waiting, false, true, ""},
        {"the settings store fails",
         [&](Machine& m) {
             m.setting("Kestrune", "ABC", "ProgramPath", Stored).fail(Op::ReadSetting, "", ErrorNumber::PathAccessError, "denied");
         },
         {NotFoundBox}, Outcome::Waiting, false, true, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
        m.file(Stored + "ABC.mdb", OldDatabase).file(Stored + "ABC.ini", AttachedProfile);
        Replacements(m);
        Case.Setup(m);
        Script(m, Case.Boxes);
        ASSERT_EQ(m.run(), Case.Result);
        ASSERT_EQ(m.boxes().size(), Case.Boxes.size());
        EXPECT_EQ(!m.boxes().empty() && m.boxes().front().Text.rfind("Do you wish to update", 0) == 0, Case.Offered);
        EXPECT_EQ(Searched(m), Case.Searched);
        EXPECT_EQ(m.contents(Stored + "ABC.mdb"), Case.UpdatedFolder == Stored ? NewDatabase : OldDatabase);
        if (!Case.UpdatedFolder.empty()) {
            EXPECT_EQ(m.contents(Case.UpdatedFolder + "ABC.mdb"), NewDatabase);
        }
        if (Case.Offered) {
            // The offer is made with the window hidden; it comes back only for the search.
            EXPECT_TRUE(InOrder(m.lines(Line::Kind::Window), {"window hidden"}));
            EXPECT_EQ(m.windowVisible(), Case.Searched);
        }
        if (Case.Result == Outcome::Ended && !Case.Searched) {
            EXPECT_EQ(m.title(), "");
        }
        if (Case.Searched) {
            EXPECT_EQ(m.title(), Title);
        }
    }
}

TEST(StartUp, WindowIsCentredInItsNormalState) {
    const struct {
        const char* Why;
        WindowState State;
        double Width, Height, ScreenWidth, ScreenHeight;
        int Left, Top;
    } Cases[] = {
        {"on a larger screen", WindowState::Normal, 6840, 3180, 15360, 11520, 4260, 4170},
        {"odd room: halving drops the remainder", WindowState::Normal, 6840, 3180, 15361, 11523, 4260, 4171},
        {"fractional sizes: the room is rounded, then halved", WindowState::Normal, 6840.4, 3180.6, 15360, 11520, 4260, 4169},
        {"larger than the screen", WindowState::Normal, 20000, 14000, 15360, 11520, -2320, -1240},
        {"larger by an odd amount: towards zero", WindowState::Normal, 20001, 14001, 15360, 11520, -2320, -1240},
        {"minimised: left where it was", WindowState::Minimised, 6840, 3180, 15360, 11520, 1800, 1545},
        {"maximised: left where it was", WindowState::Maximised, 6840, 3180, 15360, 11520, 1800, 1545},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).windowState(Case.State);
        m.windowSize(Case.Width, Case.Height).screenSize(Case.ScreenWidth, Case.ScreenHeight);
        Script(m, {NotFoundBox});
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.left(), Case.Left);
        EXPECT_EQ(m.top(), Case.Top);
    }
}

// A window operation that fails is skipped: the start-up goes on to the title and the scan.
TEST(StartUp, FailingWindowOperationsAreSkipped) {
    for (const Op What : {Op::WindowState, Op::WindowSize, Op::ScreenSize, Op::Move, Op::Repaint, Op::SetTitle}) {
        SCOPED_TRACE(static_cast<int>(What));
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).fail(What, "", ErrorNumber::DeviceIoError, "window gone");
        Script(m, {NotFoundBox});
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_TRUE(Searched(m));
        EXPECT_EQ(m.title(), What == Op::SetTitle ? "" : Title);
    }
}

// The title is set only after the start-up's yields, just before the scan.
TEST(StartUp, TitleFollowsTheYields) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    std::vector<std::string> TitleAtYield;
    for (int N = 1; N <= 3; ++N) m.atYield(N, Do([&] { TitleAtYield.push_back(m.title()); }));
    Script(m, {NotFoundBox});
    EXPECT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(TitleAtYield, (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(InOrder(m.lines(Line::Kind::Window), {"window moved to 4260, 4170", "window repainted", "window title \"" + Title + "\""}));
}

// The three yields of the start-up deliver clicks before the scan begins. "Stop Search" and
// Esc only stop (the button does not read "Close" yet); the scan then visits nothing.
TEST(StartUp, StopDuringTheStartUpYields) {
    for (int N = 1; N <= 3; ++N) {
        for (const UserAction& Stop : {Click::Abort, PressEsc}) {
            SCOPED_TRACE("yield " + std::to_string(N) + (Stop.What == UserAction::Kind::Esc ? ", Esc" : ", click"));
            Machine m;
            m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("n:", DriveType::Remote, "\\\\srv\\share");
            RuntimeInstallation(m, "c:\\a\\kestrune\\");
            m.atYield(N, Stop);
            Script(m, {NotFoundBox});
            EXPECT_EQ(m.run(), Outcome::Waiting);
            EXPECT_EQ(m.form().DirectoryCount, 0);
            EXPECT_TRUE(m.locations().empty());
            EXPECT_TRUE(InOrder(m.labelHistory(Which::Search), {"Local drive search cancelled.", "Network drive search cancelled.",
                                                                "0 copies of Kestrune ver. 3 ABC were found in 0 directories 0:00:00"}));
            EXPECT_EQ(m.abortCaption(), "Close");
        }
    }
}

// Expert mode entered before the scan: no folder is searched, the well-known folders are
// still checked (and their finds stay hidden), no network question, and the window waits
// for a folder picked by hand.
TEST(StartUp, ExpertModeBeforeTheScan) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("n:", DriveType::Remote, "\\\\srv\\share");
    RuntimeInstallation(m, "c:\\a\\kestrune\\");
    m.file("c:\\kestrune\\ABC.mdb", OldDatabase).file("c:\\kestrune\\ABCdat.ktl", "d");
    m.atYield(3, Click::Expert);
    m.answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes);
    EXPECT_EQ(m.run(), Outcome::Waiting);
    EXPECT_TRUE(m.form().ExpertMode);
    EXPECT_EQ(m.form().DirectoryCount, 0);
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\kestrune\\"});
    EXPECT_FALSE(m.locationsVisible());
    EXPECT_TRUE(m.pickersVisible());
    EXPECT_EQ(m.expertCaption(), "Auto Mode");
    EXPECT_EQ(m.label(Which::Status), "Find Kestrune folder (location of file ABC.mdb)");
}

}  // namespace
}  // namespace kestrune::sim
