// The window's commands: stop and close, expert mode in and out (also re-entered during its
// own yield), a pick in the list, a folder picked by hand, and a drive that is not ready.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

const std::string FindFolder = "Find Kestrune folder (location of file ABC.mdb)";
const std::string Pick = "Pick which location you would like Kestrune to update, or press Close to exit.";

// c:\ holds c:\a\ (an installation with another one below it) and c:\z\sub\; the search
// yields after c:\z\, then after c:\a\, then after c:\. d:\k\ is an installation on the next
// drive.
void TwoDrives(Machine& m) {
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed).drive("n:", DriveType::Remote);
    RuntimeInstallation(m, "c:\\a\\");
    RuntimeInstallation(m, "c:\\a\\deep\\");
    m.folder("c:\\z\\sub");
    RuntimeInstallation(m, "d:\\k\\");
}

TEST(Commands, StopDuringTheLocalPass) {
    Machine m;
    TwoDrives(m);
    m.when(Finished(m, "c:\\z\\"), Click::Abort);
    m.answer(UpdateQuestion("c:\\a\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    // The remaining drives are named but not searched, and no network question is asked.
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\a\\"});
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Status), {"Searching on local drive d: for ABC", "Searching on local drive n: for ABC",
                                                        "Finished local drive search.", "Finished network drive search.", ""}));
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search), {"Local drive search cancelled.", "Network drive search cancelled.",
                                                        "1 copy of Kestrune ver. 3 ABC was found in 3 directories 0s"}));
    EXPECT_EQ(m.form().DirectoryCount, 3);
    EXPECT_EQ(m.abortCaption(), "Close");
}

TEST(Commands, CloseAndEscEndTheProgramAfterTheScan) {
    for (const UserAction& Close : {Click::Abort, PressEsc}) {
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
        AnswerNotFound(m);
        ASSERT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.user(Close), Outcome::Ended);
    }
}

// The button reads "Close" at the scan's last yield already: a click there ends the program
// before the window tells the user anything.
TEST(Commands, CloseAtTheLastYieldOfTheScan) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    m.when([&m] { return m.abortCaption() == "Close"; }, PressEsc);
    EXPECT_EQ(m.run(), Outcome::Ended);
    EXPECT_TRUE(m.boxes().empty());
    EXPECT_EQ(m.label(Which::Status), "Finished network drive search.");
}

// "Expert Mode" clicked while the scan runs. Answered No, nothing changes. Answered Yes, then
// left for auto mode again: what the stop skipped stays skipped, the drives not yet reached
// are searched in full. Either way the scan ends in auto mode with its finds listed.
TEST(Commands, ExpertModeDuringTheScan) {
    const struct {
        const char* Why;
        Answer Reply;
        const char* AutoModeAfter;  // the folder after whose search "Auto Mode" is clicked, if any
        int LocalFinds;
        std::vector<std::string> Locations;
    } Cases[] = {
        {"answered No", Answer::No, nullptr, 3, {"c:\\a\\", "c:\\a\\deep\\", "d:\\k\\"}},
        {"answered Yes, then auto mode", Answer::Yes, "c:\\", 2, {"c:\\a\\", "d:\\k\\"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        TwoDrives(m);
        m.when(Finished(m, "c:\\z\\"), Click::Expert).answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Case.Reply);
        if (Case.AutoModeAfter) m.when(Finished(m, Case.AutoModeAfter), Click::Expert);
        AnswerNetworkQuestion(m, Case.LocalFinds);
        ASSERT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.locations(), Case.Locations);
        EXPECT_TRUE(m.locationsVisible());
        EXPECT_FALSE(m.pickersVisible());
        EXPECT_EQ(m.expertCaption(), "Expert Mode");
        EXPECT_FALSE(m.form().ExpertMode);
        EXPECT_EQ(m.label(Which::Status), Pick);
    }
}

TEST(Commands, ExpertModeAfterTheScanAndBack) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    AnswerNotFound(m);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    const int Visited = m.form().DirectoryCount;

    ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);  // no question after the scan
    EXPECT_TRUE(m.pickersVisible());
    EXPECT_FALSE(m.locationsVisible());
    EXPECT_EQ(m.expertCaption(), "Auto Mode");
    EXPECT_EQ(m.label(Which::Status), FindFolder);
    EXPECT_TRUE(m.form().ExpertMode);

    ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);
    EXPECT_FALSE(m.pickersVisible());
    EXPECT_TRUE(m.locationsVisible()) << "shown even when empty";
    EXPECT_EQ(m.expertCaption(), "Expert Mode");
    EXPECT_EQ(m.label(Which::Status), FindFolder);
    EXPECT_FALSE(m.form().ExpertMode);
    EXPECT_FALSE(m.form().StopSearch);
    EXPECT_EQ(m.form().DirectoryCount, Visited) << "an ended scan is not started again";
}

// A click on "Expert Mode" handled during the handler's own yield runs the expert branch
// again; the outer call still finishes, leaving the list hidden and the caption "Auto Mode".
TEST(Commands, ExpertModeReenteredDuringItsOwnYield) {
    const struct {
        const char* Why;
        bool DuringScan;
        Answer Inner;
    } Cases[] = {
        {"during the scan, both answered Yes", true, Answer::Yes},
        {"during the scan, the second answered No", true, Answer::No},
        {"after the scan, no questions", false, Answer::Yes},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        TwoDrives(m);
        if (Case.DuringScan) {
            m.when(Finished(m, "c:\\z\\"), Click::Expert).when(EnteringExpertMode(m), Click::Expert);
            m.answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes)
                .answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Case.Inner);
            ASSERT_EQ(m.run(), Outcome::Waiting);
            EXPECT_EQ(m.label(Which::Status), FindFolder);
        } else {
            AnswerNetworkQuestion(m, 3);
            ASSERT_EQ(m.run(), Outcome::Waiting);
            m.when(EnteringExpertMode(m), Click::Expert);
            ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);
        }
        EXPECT_EQ(m.expertCaption(), "Auto Mode");
        EXPECT_FALSE(m.locationsVisible());
        EXPECT_TRUE(m.pickersVisible());
        EXPECT_TRUE(m.form().ExpertMode);
    }
}

// A third click in the same yield, once the second has switched to expert mode, returns to
// auto mode; the outer call then hides the list and sets "Auto Mode" all the same. The scan,
// no longer stopped, searches the rest in full, and its next find shows the list again.
TEST(Commands, AutoModeInsideTheExpertModeYield) {
    Machine m;
    TwoDrives(m);
    m.when(Finished(m, "c:\\z\\"), Click::Expert).when(EnteringExpertMode(m), Click::Expert);
    m.when([&m] { return m.expertCaption() == "Auto Mode"; }, Click::Expert);
    m.answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes)
        .answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes);
    AnswerNetworkQuestion(m, 3);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(m.expertCaption(), "Auto Mode");
    EXPECT_FALSE(m.form().ExpertMode);
    EXPECT_TRUE(InOrder(m.lines(Line::Kind::Control), {"LocationList shown", "ExpertButton caption \"Expert Mode\"",
                                                        "ExpertButton caption \"Auto Mode\"", "LocationList hidden",
                                                        "LocationList shown"}));
    EXPECT_FALSE(m.pickersVisible());
    EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\a\\", "c:\\a\\deep\\", "d:\\k\\"}));
    EXPECT_EQ(m.label(Which::Status), Pick);
}

TEST(Commands, PickInTheList) {
    Machine m;
    TwoDrives(m);
    Replacements(m);
    AnswerNetworkQuestion(m, 3);
    ASSERT_EQ(m.run(), Outcome::Waiting);

    ASSERT_EQ(m.user(ClearSelection()), Outcome::Waiting);  // nothing selected: nothing asked

    m.answer(UpdateQuestion("c:\\a\\deep\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    ASSERT_EQ(m.user(Select(1)), Outcome::Waiting);
    EXPECT_EQ(m.selection(), -1);
    EXPECT_TRUE(m.form().StopSearch);
    EXPECT_TRUE(m.windowVisible());

    m.answer(UpdateQuestion("d:\\k\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::OK);
    AnswerSuccess(m);
    ASSERT_EQ(m.user(Select("d:\\k\\")), Outcome::Ended);
    EXPECT_FALSE(m.windowVisible());
    EXPECT_EQ(m.contents("d:\\k\\ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\a\\deep\\ABC.mdb"), OldDatabase);
}

// A click in the list while the search runs, answered Cancel, stops the search as "Stop
// Search" does.
TEST(Commands, PickDuringTheSearchAnsweredCancelStopsIt) {
    Machine m;
    TwoDrives(m);
    m.when(Finished(m, "c:\\a\\"), Select(0)).answer(UpdateQuestion("c:\\a\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\a\\", "c:\\a\\deep\\"}));
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search), {"Local drive search cancelled.", "Network drive search cancelled."}));
    EXPECT_EQ(m.selection(), -1);
}

// The folders a user may pick by hand, each holding the database and the settings file; the
// offered folder ends with exactly one backslash.
const struct {
    const char* Why;
    UserAction Action;
    std::string Offered;
} PickedByHand[] = {
    {"a folder opened", OpenFolder("c:\\p"), "c:\\p\\"},
    {"a drive root", ChooseDrive("d:"), "d:\\"},
    {"a drive opens on its own current folder", ChooseDrive("e:"), "e:\\work\\"},
};

// The scan has found nothing and the user has switched to expert mode.
void PickersOpen(Machine& m) {
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Removable).drive("e:", DriveType::Removable);
    m.file("c:\\p\\ABC.mdb", OldDatabase).file("c:\\p\\ABC.ini", AttachedProfile).file("c:\\q\\ABC.mdb", OldDatabase);
    m.file("d:\\ABC.mdb", OldDatabase).file("d:\\ABC.ini", AttachedProfile);
    m.file("e:\\work\\ABC.mdb", OldDatabase).file("e:\\work\\ABC.ini", AttachedProfile).driveFolder("e:", "e:\\work");
    Replacements(m);
    AnswerNotFound(m);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);
}

// The window stays visible while a folder picked by hand is updated.
TEST(Commands, FolderPickedByHandAndAcceptedIsUpdated) {
    for (const auto& Case : PickedByHand) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        ASSERT_NO_FATAL_FAILURE(PickersOpen(m));
        m.answer(PickedQuestion(Case.Offered), MessageStyle::YesNoQuestion, "Kestrune Updater", Answer::Yes);
        AnswerSuccess(m);
        ASSERT_EQ(m.user(Case.Action), Outcome::Ended);
        EXPECT_TRUE(m.windowVisible());
        EXPECT_EQ(m.contents(Case.Offered + "ABC.mdb"), NewDatabase);
    }
}

TEST(Commands, FolderPickedByHandAndDeclinedChangesNothing) {
    for (const auto& Case : PickedByHand) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        ASSERT_NO_FATAL_FAILURE(PickersOpen(m));
        m.answer(PickedQuestion(Case.Offered), MessageStyle::YesNoQuestion, "Kestrune Updater", Answer::No);
        ASSERT_EQ(m.user(Case.Action), Outcome::Waiting);
        EXPECT_TRUE(m.windowVisible());
        EXPECT_TRUE(m.changes().empty());
        EXPECT_TRUE(m.pickersVisible()) << "the user may pick another folder";
    }
}

// A folder with the database but no settings file is not an installation: nothing is asked.
TEST(Commands, FolderPickedByHandWithoutSettingsIsNotOffered) {
    Machine m;
    ASSERT_NO_FATAL_FAILURE(PickersOpen(m));
    ASSERT_EQ(m.user(OpenFolder("c:\\q")), Outcome::Waiting);
    EXPECT_EQ(m.boxes().size(), 1u) << "only the scan's box";
    EXPECT_TRUE(m.changes().empty());
    EXPECT_TRUE(m.pickersVisible());
}

// A folder that cannot be read in the picker is told in the same box as every failed command,
// and the picker keeps the folder it showed; opening the open folder again changes nothing.
TEST(Commands, FolderThatCannotBeOpenedInThePicker) {
    Machine m;
    m.fail(Op::ListFolder, "c:\\p", ErrorNumber::FolderNotListable, "Permission denied");
    ASSERT_NO_FATAL_FAILURE(PickersOpen(m));
    const std::string Before = m.pickedFolder();
    m.answer("error 77 - Permission denied", MessageStyle::OkCritical, "Kestrune", Answer::OK);
    ASSERT_EQ(m.user(OpenFolder("c:\\p")), Outcome::Waiting);
    EXPECT_EQ(m.pickedFolder(), Before);
    ASSERT_EQ(m.user(OpenFolder(Before)), Outcome::Waiting);
    EXPECT_EQ(m.boxes().size(), 2u) << "the scan's box and the failure's, no question";
    EXPECT_TRUE(m.pickersVisible());
}

// A drive that is not ready: the user is told, the scan that yielded goes on, and the pickers
// stay usable.
TEST(Commands, DriveNotReady) {
    const std::string NotReady = "error 71 - Disk not ready";
    for (const bool DuringScan : {true, false}) {
        SCOPED_TRACE(DuringScan ? "during the scan" : "after the scan");
        Machine m;
        TwoDrives(m);
        m.drive("a:", DriveType::Removable, "", false);
        m.file("d:\\pick\\ABC.mdb", OldDatabase).file("d:\\pick\\ABC.ini", AttachedProfile);
        Replacements(m);
        if (DuringScan) {
            m.when(Finished(m, "c:\\z\\"), Click::Expert).answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes);
            m.when(EnteringExpertMode(m), ChooseDrive("a:")).answer(NotReady, MessageStyle::OkCritical, "Kestrune", Answer::OK);
            ASSERT_EQ(m.run(), Outcome::Waiting);
            EXPECT_TRUE(InOrder(m.labelHistory(Which::Status), {"Searching on local drive d: for ABC", FindFolder}));
        } else {
            AnswerNetworkQuestion(m, 3);
            ASSERT_EQ(m.run(), Outcome::Waiting);
            ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);
            m.answer(NotReady, MessageStyle::OkCritical, "Kestrune", Answer::OK);
            ASSERT_EQ(m.user(ChooseDrive("a:")), Outcome::Waiting);
        }
        EXPECT_NE(m.pickedFolder().substr(0, 2), "a:");
        m.answer(PickedQuestion("d:\\pick\\"), MessageStyle::YesNoQuestion, "Kestrune Updater", Answer::Yes);
        AnswerSuccess(m);
        ASSERT_EQ(m.user(ChooseDrive("d:")), Outcome::Waiting);
        ASSERT_EQ(m.user(OpenFolder("d:\\pick")), Outcome::Ended);
        EXPECT_EQ(m.contents("d:\\pick\\ABC.mdb"), NewDatabase);
    }
}

}  // namespace
}  // namespace kestrune::sim
