// The drive scan: the local and the network pass, the network question, the well-known
// folders, and the state in which the window is left.
#include <gtest/gtest.h>

#include "sim/fixtures.h"
#include "sim/system_drive.h"

namespace kestrune::sim {
namespace {

// Every kind of drive, an installation on the fixed drive and one on the network drive, and
// one on a CD-ROM that no pass may search.
void EveryKindOfDrive(Machine& m) {
    m.commandLine("ABC 3")
        .drive("a:", DriveType::Removable, "", false)
        .drive("c:", DriveType::Fixed, "SYSTEM")
        .drive("d:", DriveType::CdRom)
        .drive("e:", DriveType::RamDisk)
        .drive("n:", DriveType::Remote, "\\\\srv\\apps");
    RuntimeInstallation(m, "c:\\k1\\");
    RuntimeInstallation(m, "d:\\k3\\");
    RuntimeInstallation(m, "n:\\k2\\");
}

std::vector<std::string> Named(const char* Pass) {
    std::vector<std::string> Lines;
    for (const char* Entry : {"a:", "c: [SYSTEM]", "d:", "e:", "n: [\\\\srv\\apps]"}) {
        Lines.push_back(std::string("Searching on ") + Pass + " drive " + Entry + " for ABC");
    }
    return Lines;
}

TEST(DriveScan, BothPassesNameEveryEntryAndSearchTheirOwnType) {
    for (const bool SearchNetwork : {true, false}) {
        SCOPED_TRACE(SearchNetwork ? "network searched" : "network declined");
        Machine m;
        EveryKindOfDrive(m);
        // Each reading of the clock moves it one second. The elapsed time runs from the last
        // entry's start of search and covers the wait for the answer.
        m.clockStep(1000);
        m.answer(NetworkQuestion("1 copy of Kestrune ver. 3 ABC was"), MessageStyle::YesNoQuestion, "Kestrune Updater",
                 SearchNetwork ? Answer::Yes : Answer::No, [&m] { m.advanceClock(65'000); });
        if (!SearchNetwork) {
            m.answer(UpdateQuestion("c:\\k1\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
        }
        ASSERT_EQ(m.run(), Outcome::Waiting);

        std::vector<std::string> Status = Named("local");
        Status.push_back("Finished local drive search.");
        if (SearchNetwork) {
            for (const auto& Line : Named("network")) Status.push_back(Line);
        }
        Status.push_back("Finished network drive search.");
        Status.push_back(SearchNetwork ? "Pick which location you would like Kestrune to update, or press Close to exit." : "");
        EXPECT_EQ(m.labelHistory(Which::Status), Status);

        const std::vector<std::string> Found =
            SearchNetwork ? std::vector<std::string>{"c:\\k1\\", "n:\\k2\\"} : std::vector<std::string>{"c:\\k1\\"};
        EXPECT_EQ(m.locations(), Found);
        const std::string Summary = SearchNetwork ? "2 copies of Kestrune ver. 3 ABC were found in 4 directories 1m 6s"
                                                  : "1 copy of Kestrune ver. 3 ABC was found in 2 directories 1m 6s";
        EXPECT_EQ(m.label(Which::Search), Summary);
        EXPECT_EQ(m.abortCaption(), "Close");
    }
}

TEST(DriveScan, NetworkQuestionCountsTheLocalFinds) {
    const struct {
        int Installations;
        std::string Found;
    } Cases[] = {
        {0, "0 copies of Kestrune ver. 3 ABC were"},
        {1, "1 copy of Kestrune ver. 3 ABC was"},
        {2, "2 copies of Kestrune ver. 3 ABC were"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Installations);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("n:", DriveType::Remote);
        for (int Index = 1; Index <= Case.Installations; ++Index) RuntimeInstallation(m, "c:\\k" + std::to_string(Index) + "\\");
        m.answer(NetworkQuestion(Case.Found), MessageStyle::YesNoQuestion, "Kestrune Updater", Answer::No);
        if (Case.Installations == 0) AnswerNotFound(m);
        if (Case.Installations == 1) {
            m.answer(UpdateQuestion("c:\\k1\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
        }
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.calls(Op::ListFolder), 1 + Case.Installations) << "the network drive is not searched";
    }
}

// The well-known folders are checked only when the drives gave nothing, and count without the
// runtime files; a check that fails goes on with the next folder.
TEST(DriveScan, WellKnownFolders) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Setup;
        std::vector<std::string> Found;
    } Cases[] = {
        {"nothing on the drives", [](Machine& m) { m.file("c:\\kestrune\\ABC.mdb").file("c:\\kestrune\\ABCdat.ktl"); },
         {"c:\\kestrune\\"}},
        {"all three, in their order",
         [](Machine& m) {
             m.file("c:\\programdata\\kestrune\\ABC.mdb").file("c:\\programdata\\kestrune\\ABC.ini");
             m.file("c:\\program files\\kestrune\\ABC.mdb").file("c:\\program files\\kestrune\\ABCdat.ktl");
             m.file("c:\\kestrune\\ABC.mdb").file("c:\\kestrune\\ABC.ini");
         },
         {"c:\\kestrune\\", "c:\\program files\\kestrune\\", "c:\\programdata\\kestrune\\"}},
        {"found on the drives already",
         [](Machine& m) {
             RuntimeInstallation(m, "c:\\apps\\k\\");
             m.file("c:\\kestrune\\ABC.mdb").file("c:\\kestrune\\ABCdat.ktl");
         },
         {"c:\\apps\\k\\"}},
        {"a well-known folder with the runtime is found once", [](Machine& m) { RuntimeInstallation(m, "c:\\kestrune\\"); },
         {"c:\\kestrune\\"}},
        {"one check fails, the next goes on",
         [](Machine& m) {
             m.file("c:\\kestrune\\ABC.mdb").file("c:\\kestrune\\ABCdat.ktl");
             m.file("c:\\programdata\\kestrune\\ABC.mdb").file("c:\\programdata\\kestrune\\ABCdat.ktl");
             m.fail(Op::ProbeFile, "c:\\kestrune\\ABC.mdb", ErrorNumber::DeviceIoError, "Device I/O error");
         },
         {"c:\\programdata\\kestrune\\"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
        Case.Setup(m);
        if (Case.Found.size() == 1) {
            m.answer(UpdateQuestion(Case.Found[0]), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
        }
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.locations(), Case.Found);
        EXPECT_TRUE(m.locationsVisible());
    }
}

// What the window says when the scan has ended, one row per final state.
TEST(DriveScan, FinalStates) {
    const std::string Pick = "Pick which location you would like Kestrune to update, or press Close to exit.";
    const struct {
        const char* Why;
        std::function<void(Machine&)> Setup;
        std::string Status;
        bool ListShown;
        bool Drives = true;
    } Cases[] = {
        {"nothing found",
         [](Machine& m) { AnswerNotFound(m); }, "", false},
        {"nothing found and no drives at all",
         [](Machine& m) { AnswerNotFound(m); }, "", false, false},
        {"one location: picked as by a click",
         [](Machine& m) {
             RuntimeInstallation(m, "c:\\k\\");
             m.answer(UpdateQuestion("c:\\k\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
         },
         "", true},
        {"two locations", [](Machine& m) { RuntimeInstallation(m, "c:\\k\\"); RuntimeInstallation(m, "c:\\l\\"); }, Pick, true},
        {"expert mode entered during the scan",
         [](Machine& m) {
             RuntimeInstallation(m, "c:\\k\\");
             m.when(Finished(m, "c:\\"), Click::Expert).answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes);
         },
         "Find Kestrune folder (location of file ABC.mdb)", false},
        {"expert mode entered and left during the scan",
         [](Machine& m) {
             RuntimeInstallation(m, "c:\\k\\");
             m.when(Finished(m, "c:\\"), Click::Expert).answer(SpecifyLocation, MessageStyle::YesNoQuestion, "Kestrune", Answer::Yes);
             // At the yield after the button turns into "Close".
             m.when([&m] { return m.abortCaption() == "Close"; }, Click::Expert);
             m.answer(UpdateQuestion("c:\\k\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
         },
         "", true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.commandLine("ABC 3");
        if (Case.Drives) m.drive("c:", DriveType::Fixed).folder("c:\\x");
        Case.Setup(m);
        EXPECT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.label(Which::Status), Case.Status);
        EXPECT_EQ(m.locationsVisible(), Case.ListShown);
        EXPECT_EQ(m.abortCaption(), "Close");
        EXPECT_EQ(m.selection(), -1);
    }
}

// The single location is offered without a click. Cancel leaves the window waiting with the
// entry; a click on it asks again, and OK hides the window and updates.
TEST(DriveScan, SingleLocationIsOfferedAutomatically) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    RuntimeInstallation(m, "c:\\k\\");
    Replacements(m);
    m.answer(UpdateQuestion("c:\\k\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\k\\"});
    EXPECT_EQ(m.label(Which::Status), "");
    EXPECT_EQ(m.label(Which::Search), "1 copy of Kestrune ver. 3 ABC was found in 3 directories 0s");
    EXPECT_TRUE(m.windowVisible());

    m.answer(UpdateQuestion("c:\\k\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::OK);
    AnswerSuccess(m);
    ASSERT_EQ(m.user(Select(0)), Outcome::Ended);
    EXPECT_FALSE(m.windowVisible());
    EXPECT_EQ(m.contents("c:\\k\\ABC.mdb"), NewDatabase);
}

// On a drive laid out like a real system drive, in the case the Windows machine lists it:
// the installation is found after every folder of Users, nothing below Windows is visited,
// the folders that may not be listed are passed over, and the search completes with the true
// count and the one entry selected.
TEST(DriveScan, ARealSystemDrive) {
    Machine m;
    m.commandLine("ABC 3");
    const SystemDrive C = RealSystemDrive(m);
    // Any listing below Windows would end the drive's search before the installation.
    m.fail(Op::ListFolder, "c:\\windows\\system32\\", ErrorNumber::DeviceIoError, "Device I/O error");
    m.answer(UpdateQuestion(C.Installation), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(m.locations(), std::vector<std::string>{C.Installation});
    EXPECT_GT(C.Visited, 32767);
    EXPECT_EQ(m.form().DirectoryCount, C.Visited);
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search),
                        {"c:\\users\\me\\documents\\", "c:\\users\\", "c:\\apps\\", "Local drive search complete.",
                         "1 copy of Kestrune ver. 3 ABC was found in " + std::to_string(C.Visited) + " directories 0s"}));
    EXPECT_EQ(m.label(Which::Status), "");
    EXPECT_EQ(m.selection(), -1) << "the automatic pick, declined, leaves nothing selected";
    EXPECT_EQ(m.abortCaption(), "Close");
}

// The summary's time takes few characters: whole seconds, the largest unit first.
TEST(DriveScan, ElapsedTimeIsShort) {
    const struct {
        std::int64_t Milliseconds;
        const char* Text;
    } Cases[] = {
        {0, "0s"},           {999, "0s"},          {59'999, "59s"},         {60'000, "1m 0s"},
        {66'000, "1m 6s"},   {3'599'000, "59m 59s"}, {3'600'000, "1h 0m 0s"}, {3'640'000, "1h 0m 40s"},
        {90'061'000, "25h 1m 1s"}, {-5'000, "0s"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(ElapsedText(DateTime{1'000'000}, DateTime{1'000'000 + C.Milliseconds}), C.Text) << C.Milliseconds;
    }
}

}  // namespace
}  // namespace kestrune::sim
