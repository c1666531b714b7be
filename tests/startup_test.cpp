// The start-up: the set name from the command line, the offer for the stored folder, the
// standalone guard, the window's title and place, and clicks during its yields.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

const std::string Title = "Kestrune ABC 3 ver. 3 Updater";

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
            m.answer(Standalone, MessageStyle::OkInformation, "Kestrune", Answer::OK);
        } else {
            m.answer("Kestrune " + Case.SetName + " set was not found!", MessageStyle::OkCritical, "Kestrune", Answer::OK);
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

// A set name that would lead a path out of the folder it is joined to, or that Windows takes
// for a device or spells otherwise, is refused before anything is read, on every machine.
TEST(StartUp, SetNameThatChangesWhichFolderAPathNamesIsRefused) {
    for (const std::string& Name : std::vector<std::string>{
             "a\\b", "a/b", "c:", "a:b", ".", "..", "..\\..\\x", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\tb",
             std::string("a\x01") + "b", "a\x7f" "b", "\x7f", "ABC.", "ABC..", "ABC\xc2\xa0.",
             // devices, in any case, with or without an extension
             "CON", "con", "Con", "PRN", "AUX", "NUL", "nul.tar", "CON.x", "COM0", "COM9", "com1",
             "LPT0", "lpt9.abc", "COM\xc2\xb9", "COM\xc2\xb2", "LPT\xc2\xb3", "lpt\xc2\xb9.x", "CONIN$", "conout$",
             "CONOUT$.x"}) {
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

// A command line cannot give a set name with a blank in it, yet the rule holds for one.
TEST(StartUp, SetNameWithBlanksBeforeItsEndOrExtension) {
    for (const char* Name : {"ABC ", "ABC\xc2\xa0 ", "CON .x", "nul  .mdb", "COM1 "}) {
        EXPECT_FALSE(IsSafeSetName(Name)) << Name;
    }
    EXPECT_TRUE(IsSafeSetName("A B"));
    EXPECT_TRUE(IsSafeSetName("CON X.mdb"));
}

// Names that only resemble a device or end near a dot are ordinary set names.
TEST(StartUp, SetNameThatOnlyResemblesADeviceIsAccepted) {
    for (const std::string& Name : std::vector<std::string>{"CONSOLE", "CO", "NULL", "AUXdat", "xCON", "CON-1", "CON$",
                                                            "CONIN", "COM", "COM10", "LPT1x", "COMx", "COM\xe2\x81\xb4",
                                                            "COM\xc2\xb9x", ".ABC", "A.B", "ABC.x", "\xc2\xa0"}) {
        SCOPED_TRACE("set name \"" + Name + "\"");
        Machine m;
        m.commandLine(Name + " 3").drive("c:", DriveType::Fixed);
        m.answer("Kestrune " + Name + " set was not found!", MessageStyle::OkCritical, "Kestrune", Answer::OK);
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.form().SetName, Name);
    }
}

// The stored folder: when it holds an installation the window hides and the update is
// offered; otherwise, or when the user wants to look elsewhere, the search runs.
const std::string Stored = "d:\\kestrune\\";

void StoredFolder(Machine& m) {
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
    m.file(Stored + "ABC.mdb", OldDatabase).file(Stored + "ABC.ini", AttachedProfile);
    Replacements(m);
}

// The offer is made with the window hidden, and an update accepted there ends the program
// before the window is titled or shown again.
TEST(StartUp, OfferAcceptedUpdatesTheOfferedFolder) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Setup;
        std::string Offered;  // as the question names it
        std::string Updated;
    } Cases[] = {
        {"the stored folder holds the database and its settings",
         [](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored); }, Stored, Stored},
        {"the stored folder holds the database and a data file but no settings file",
         [](Machine& m) {
             m.setting("Kestrune", "ABC", "ProgramPath", Stored).remove(Stored + "ABC.ini").file(Stored + "ABCdat.ktl", "d");
         },
         Stored, Stored},
        {"nothing stored, an installation in the current folder",
         [](Machine& m) { m.currentFolder("c:\\work").file("c:\\work\\ABC.mdb", OldDatabase).file("c:\\work\\ABCdat.ktl", "d"); },
         "", "c:\\work\\"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        StoredFolder(m);
        Case.Setup(m);
        m.answer(StoredOffer(Case.Offered), MessageStyle::OkCancelQuestion, Title, Answer::OK);
        AnswerSuccess(m);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.contents(Case.Updated + "ABC.mdb"), NewDatabase);
        EXPECT_TRUE(InOrder(m.lines(Line::Kind::Window), {"window hidden"}));
        EXPECT_FALSE(m.windowVisible());
        EXPECT_EQ(m.title(), "");
        EXPECT_FALSE(Searched(m));
    }
}

TEST(StartUp, OfferCancelledThenScanElsewhereSearches) {
    Machine m;
    StoredFolder(m);
    m.setting("Kestrune", "ABC", "ProgramPath", Stored);
    m.answer(StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::Cancel)
        .answer(ScanElsewhere, MessageStyle::OkCancelQuestion, Title, Answer::OK);
    AnswerNotFound(m);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_TRUE(InOrder(m.lines(Line::Kind::Window), {"window hidden", "window shown"}));
    EXPECT_TRUE(m.windowVisible());
    EXPECT_TRUE(Searched(m));
    EXPECT_EQ(m.title(), Title);
    EXPECT_TRUE(m.changes().empty());
}

TEST(StartUp, OfferAndScanElsewhereBothCancelledEnd) {
    Machine m;
    StoredFolder(m);
    m.setting("Kestrune", "ABC", "ProgramPath", Stored);
    m.answer(StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::Cancel)
        .answer(ScanElsewhere, MessageStyle::OkCancelQuestion, Title, Answer::Cancel);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_FALSE(m.windowVisible());
    EXPECT_FALSE(Searched(m));
    EXPECT_EQ(m.title(), "");
    EXPECT_TRUE(m.changes().empty());
}

// An offered folder that turns out to hold no data file the settings name is refused.
TEST(StartUp, OfferedFolderWithoutItsDataIsRefused) {
    Machine m;
    StoredFolder(m);
    m.setting("Kestrune", "ABC", "ProgramPath", Stored).file(Stored + "ABC.ini", "[Run-Time Options]\r\n");
    m.answer(StoredOffer(Stored), MessageStyle::OkCancelQuestion, Title, Answer::OK)
        .answer(InvalidLocation(), MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.contents(Stored + "ABC.mdb"), OldDatabase);
    EXPECT_TRUE(m.changes().empty());
    EXPECT_EQ(m.title(), "");
    EXPECT_FALSE(Searched(m));
}

// A stored folder that cannot be used is not offered: the window stays and the search runs.
TEST(StartUp, StoredFolderThatCannotBeUsedLeadsToTheSearch) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Setup;
    } Cases[] = {
        {"stored without its backslash", [](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", "d:\\kestrune"); }},
        {"its drive is not ready", [](Machine& m) { m.setting("Kestrune", "ABC", "ProgramPath", Stored).ready("d:", false); }},
        {"the settings store fails",
         [](Machine& m) {
             m.setting("Kestrune", "ABC", "ProgramPath", Stored).fail(Op::ReadSetting, "", ErrorNumber::PathAccessError, "denied");
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        StoredFolder(m);
        Case.Setup(m);
        AnswerNotFound(m);
        ASSERT_EQ(m.run(), Outcome::Waiting);
        ASSERT_EQ(m.boxes().size(), 1u);
        EXPECT_TRUE(Searched(m));
        EXPECT_EQ(m.title(), Title);
        EXPECT_EQ(m.contents(Stored + "ABC.mdb"), OldDatabase);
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
        AnswerNotFound(m);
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
        AnswerNotFound(m);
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
    AnswerNotFound(m);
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
            AnswerNotFound(m);
            EXPECT_EQ(m.run(), Outcome::Waiting);
            EXPECT_EQ(m.form().DirectoryCount, 0);
            EXPECT_TRUE(m.locations().empty());
            EXPECT_TRUE(InOrder(m.labelHistory(Which::Search), {"Local drive search cancelled.", "Network drive search cancelled.",
                                                                "0 copies of Kestrune ver. 3 ABC were found in 0 directories 0s"}));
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
