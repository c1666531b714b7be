// The folder search: depth first from the last listed subfolder, system folders not entered,
// root files never tested, the stop read on entry, a failure ending one drive, a folder denied
// to the lister passed over, and the limit of the folder count.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

// FindFile called on its own, as the drive scan calls it, with set name ABC.
Outcome Search(Machine& m, const std::string& Root, bool StopFirst = false) {
    return m.call([&](FindForm& F) {
        F.SetName = "ABC";
        F.StopSearch = StopFirst;
        F.FindFile(Root);
    });
}

TEST(FolderSearch, DepthFirstFromTheLastListedSubfolder) {
    Machine m;
    m.drive("c:", DriveType::Fixed);
    for (const char* Folder : {"c:\\a\\", "c:\\a\\deep\\", "c:\\b\\", "c:\\c\\"}) RuntimeInstallation(m, Folder);
    m.folder("c:\\a\\empty");
    ASSERT_EQ(Search(m, "c:\\"), Outcome::Waiting);
    EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\c\\", "c:\\b\\", "c:\\a\\", "c:\\a\\deep\\"}));
    EXPECT_TRUE(m.locationsVisible());
    // c:\, a, b, c, deep and empty; only folders with subfolders show in the label and yield.
    EXPECT_EQ(m.form().DirectoryCount, 6);
    EXPECT_EQ(m.form().FoundCount, 4);
    EXPECT_EQ(m.labelHistory(Which::Search), (std::vector<std::string>{"c:\\a\\", "c:\\"}));
    EXPECT_EQ(m.yields(), 2);
}

TEST(FolderSearch, NestedInstallationCountedOnce) {
    Machine m;
    m.drive("c:", DriveType::Fixed);
    RuntimeInstallation(m, "c:\\a\\kestrune\\");
    ASSERT_EQ(Search(m, "c:\\"), Outcome::Waiting);
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\a\\kestrune\\"});
    EXPECT_EQ(m.form().DirectoryCount, 3);
}

TEST(FolderSearch, FilesInTheRootAreNeverTested) {
    Machine m;
    m.drive("c:", DriveType::Fixed).folder("c:\\other");
    RuntimeInstallation(m, "c:\\");
    ASSERT_EQ(Search(m, "c:\\"), Outcome::Waiting);
    EXPECT_TRUE(m.locations().empty());
    EXPECT_FALSE(m.locationsVisible());
}

// A folder whose path ends in "windows\" or "winnt\" (exactly so) is tested by its parent but
// never entered.
TEST(FolderSearch, SystemFoldersAreNotEntered) {
    const struct {
        const char* Name;
        bool Entered;
    } Cases[] = {{"windows", false}, {"winnt", false}, {"mywindows", false}, {"oldwinnt", false},
                 {"WINDOWS", true},  {"Windows", true}, {"WinNT", true},     {"windows.old", true}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Machine m;
        m.drive("c:", DriveType::Fixed);
        const std::string Folder = std::string("c:\\") + Case.Name + "\\";
        RuntimeInstallation(m, Folder);
        RuntimeInstallation(m, Folder + "sub\\");
        ASSERT_EQ(Search(m, "c:\\"), Outcome::Waiting);
        std::vector<std::string> Expected{Folder};
        if (Case.Entered) Expected.push_back(Folder + "sub\\");
        EXPECT_EQ(m.locations(), Expected);
        EXPECT_EQ(m.form().DirectoryCount, Case.Entered ? 3 : 2);
    }
}

TEST(FolderSearch, StopBeforeTheCallVisitsNothing) {
    Machine m;
    m.drive("c:", DriveType::Fixed);
    RuntimeInstallation(m, "c:\\a\\");
    ASSERT_EQ(Search(m, "c:\\", true), Outcome::Waiting);
    EXPECT_EQ(m.form().DirectoryCount, 0);
    EXPECT_TRUE(m.locations().empty());
    EXPECT_EQ(m.calls(Op::ListFolder), 0);
}

// A stop during a yield: the calls still active test and add their remaining subfolders, but
// nothing below the level reached is visited.
TEST(FolderSearch, StopDuringTheSearchFinishesTheActiveLoops) {
    Machine m;
    m.drive("c:", DriveType::Fixed);
    for (const char* Folder : {"c:\\x\\", "c:\\x\\inner\\", "c:\\y\\", "c:\\y\\inner\\", "c:\\z\\", "c:\\z\\inner\\"}) {
        RuntimeInstallation(m, Folder);
    }
    m.folder("c:\\z\\inner\\leaf");
    m.atYield(1, Click::Abort);  // after c:\z\inner\ is done
    ASSERT_EQ(Search(m, "c:\\"), Outcome::Waiting);
    EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\z\\", "c:\\z\\inner\\", "c:\\y\\", "c:\\x\\"}));
    // c:\, z, inner and leaf; y and x are tested but not visited.
    EXPECT_EQ(m.form().DirectoryCount, 4);
    EXPECT_EQ(m.labelHistory(Which::Search), (std::vector<std::string>{"c:\\z\\inner\\", "c:\\z\\", "c:\\"}));
}

// A failure anywhere in a drive's tree ends that drive's search; what was found stays and the
// next drive is searched in full. Only a folder that may not be listed is passed over: a
// listing that fails with any other number ends the search, and so does a probe that fails
// even with the number of a folder denied to the lister.
TEST(FolderSearch, FailureEndsOneDriveOnly) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Fault;
    } Cases[] = {
        {"a folder that cannot be read", [](Machine& m) { m.fail(Op::ListFolder, "c:\\m\\", ErrorNumber::DeviceIoError, "Device I/O error"); }},
        {"a drive that stops being ready", [](Machine& m) { m.fail(Op::ListFolder, "c:\\m\\", ErrorNumber::DiskNotReady, "Disk not ready"); }},
        {"a folder that vanished", [](Machine& m) { m.fail(Op::ListFolder, "c:\\m\\", ErrorNumber::PathNotFound, "Path not found"); }},
        {"a probe that fails", [](Machine& m) { m.fail(Op::ProbeFile, "c:\\m\\ABC.mdb", ErrorNumber::DeviceIoError, "Device I/O error"); }},
        {"a listing refused for a reason without a number of its own",
         [](Machine& m) { m.fail(Op::ListFolder, "c:\\m\\", ErrorNumber::PathAccessError, "Too many open files"); }},
        {"a probe refused", [](Machine& m) { m.fail(Op::ProbeFile, "c:\\m\\ABC.mdb", ErrorNumber::FolderNotListable, "Access is denied"); }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
        RuntimeInstallation(m, "c:\\a\\");
        m.folder("c:\\m\\sub");
        RuntimeInstallation(m, "c:\\z\\");
        RuntimeInstallation(m, "d:\\k\\");
        Case.Fault(m);
        ASSERT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\z\\", "d:\\k\\"}));
        EXPECT_EQ(m.label(Which::Status), "Pick which location you would like Kestrune to update, or press Close to exit.");
    }
}

// A folder that may not be listed (another user's profile) is counted and tested by its
// parent like any other, then passed over as if it had no subfolders: no label, no yield,
// and the search goes on with its siblings and the next drives.
TEST(FolderSearch, AFolderDeniedToTheListerIsPassedOver) {
    const struct {
        const char* Where;
        const char* Denied;
        std::vector<std::string> Found;
        int Visited;
        std::vector<std::string> Labels;
    } Cases[] = {
        // c:\\, z, m, a; d:\\, k
        {"a folder between two installations", "c:\\m\\", {"c:\\z\\", "c:\\m\\", "c:\\a\\", "d:\\k\\"}, 6, {"c:\\", "d:\\"}},
        // c:\\ alone; d:\\, k
        {"a drive's root", "c:\\", {"d:\\k\\"}, 3, {"d:\\"}},
        // c:\\, z, m, m\\sub, m\\sub\\deeper, a; d:\\, k
        {"a folder deep down", "c:\\m\\sub\\deeper\\", {"c:\\z\\", "c:\\m\\", "c:\\a\\", "d:\\k\\"}, 8,
         {"c:\\m\\sub\\", "c:\\m\\", "c:\\", "d:\\"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Where);
        Machine m;
        m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
        RuntimeInstallation(m, "c:\\a\\");
        // Its files still count: the parent probes them by their full names.
        RuntimeInstallation(m, "c:\\m\\");
        RuntimeInstallation(m, "c:\\m\\sub\\deeper\\below\\");
        RuntimeInstallation(m, "c:\\z\\");
        RuntimeInstallation(m, "d:\\k\\");
        m.fail(Op::ListFolder, Case.Denied, ErrorNumber::FolderNotListable, "Access is denied");
        if (Case.Found.size() == 1) {
            m.answer(UpdateQuestion(Case.Found[0]), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
        }
        ASSERT_EQ(m.run(), Outcome::Waiting);
        EXPECT_EQ(m.locations(), Case.Found);
        EXPECT_EQ(m.form().DirectoryCount, Case.Visited);
        const std::vector<std::string> Labels = m.labelHistory(Which::Search);
        std::vector<std::string> Folders;
        for (const std::string& Label : Labels) {
            if (Label.size() >= 3 && Label[1] == ':' && Label[2] == '\\') Folders.push_back(Label);
        }
        EXPECT_EQ(Folders, Case.Labels);
        EXPECT_TRUE(InOrder(Labels, {"Local drive search complete."}));
    }
}

// Choosing a drive by hand whose root may not be listed is still told to the user.
TEST(FolderSearch, ADeniedFolderChosenByHandIsReported) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
    RuntimeInstallation(m, "c:\\a\\");
    RuntimeInstallation(m, "c:\\b\\");
    m.fail(Op::ListFolder, "d:\\", ErrorNumber::FolderNotListable, "Access is denied");
    ASSERT_EQ(m.run(), Outcome::Waiting);
    ASSERT_EQ(m.user(Click::Expert), Outcome::Waiting);
    m.answer("error 77 - Access is denied", MessageStyle::OkCritical, "Kestrune", Answer::OK);
    ASSERT_EQ(m.user(ChooseDrive("d:")), Outcome::Waiting);
    EXPECT_NE(m.pickedFolder().substr(0, 2), "d:");
}

// A drive of more than 32,767 folders is searched in full: the installation visited after
// them is found and the summary gives the true count.
TEST(FolderSearch, ALargeDriveIsSearchedInFull) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
    // Created first, so visited last on c:.
    RuntimeInstallation(m, "c:\\a\\");
    for (int Outer = 0; Outer < 200; ++Outer) {
        for (int Inner = 0; Inner < 170; ++Inner) m.folder("c:\\f" + std::to_string(Outer) + "\\g" + std::to_string(Inner));
    }
    RuntimeInstallation(m, "d:\\k\\");
    ASSERT_EQ(m.run(), Outcome::Waiting);
    // c:\\, a, 200 + 34,000 folders; d:\\ and k.
    EXPECT_EQ(m.form().DirectoryCount, 34204);
    EXPECT_EQ(m.locations(), (std::vector<std::string>{"c:\\a\\", "d:\\k\\"}));
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search),
                        {"Local drive search complete.", "2 copies of Kestrune ver. 3 ABC were found in 34204 directories 0s"}));
}

// The folder count stops at its limit: the drive on which it is reached ends there, and every
// later drive ends at its root. The well-known folders are still checked.
TEST(FolderSearch, FolderCountLimitAcrossDrives) {
    constexpr std::int32_t Limit = 2147483647;
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
    m.file("c:\\kestrune\\ABC.mdb", OldDatabase).file("c:\\kestrune\\ABCdat.ktl", "d");
    RuntimeInstallation(m, "c:\\a\\");
    m.folder("c:\\x").folder("c:\\y");
    RuntimeInstallation(m, "d:\\k\\");
    m.answer(UpdateQuestion("c:\\kestrune\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::Cancel);
    // Two visits short of the limit: c:\ and y reach it, x is refused. The start-up does not
    // reset the count.
    ASSERT_EQ(m.call([](FindForm& F) { F.DirectoryCount = Limit - 2; }), Outcome::Waiting);
    ASSERT_EQ(m.run(), Outcome::Waiting);
    EXPECT_EQ(m.form().DirectoryCount, Limit);
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\kestrune\\"});
    EXPECT_EQ(m.calls(Op::ListFolder), 2) << "nothing is listed once the limit is reached";
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search), {"1 copy of Kestrune ver. 3 ABC was found in 2147483647 directories 0s"}));
}

}  // namespace
}  // namespace kestrune::sim
