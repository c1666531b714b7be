// The simulated machine keeps the promises of the platform interface that the core tests lean
// on, and a script that does not match what the program shows fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "expect_failure.h"
#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

void Files(Machine& m) {
    m.drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed).drive("a:", DriveType::Removable, "", false);
    m.file("c:\\apps\\Kestrune\\ABC.mdb", "db").file("c:\\apps\\Kestrune\\hidden.mdb", "h", Mark::Hidden);
    m.file("c:\\work\\bare.txt", "b").file("d:\\data\\rel.txt", "r").driveFolder("d:", "d:\\data").currentFolder("c:\\work");
    m.folder("c:\\apps\\Kestrune\\sub.mdb");
}

TEST(SimulatedMachine, ProbeFollowsTheFileSystemsRules) {
    const struct {
        const char* Path;
        bool Found;
    } Cases[] = {
        {"c:\\apps\\Kestrune\\ABC.mdb", true},
        {"C:\\APPS\\kestrune\\abc.MDB", true},
        {"c:/apps/kestrune/ABC.mdb", true},
        {"c:\\apps\\kestrune\\..\\kestrune\\.\\ABC.mdb", true},
        {"c:\\apps\\Kestrune\\hidden.mdb", false},
        {"c:\\apps\\Kestrune\\sub.mdb", false},
        {"c:\\apps\\Kestrune\\", false},
        {"c:\\apps\\missing\\ABC.mdb", false},
        {"bare.txt", true},
        {"\\work\\bare.txt", true},
        {"d:rel.txt", true},
        {"d:\\rel.txt", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        Machine m;
        Files(m);
        EXPECT_EQ(m.ProbeFile(Case.Path), Case.Found);
    }
}

TEST(SimulatedMachine, FailuresOfTheFileSystem) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Operation;
        int Number;
    } Cases[] = {
        {"a drive that is not ready", [](Machine& m) { m.ProbeFile("a:\\x"); }, ErrorNumber::DiskNotReady},
        {"a folder on a drive that is not ready", [](Machine& m) { m.ProbeFile("a:\\dir\\x"); }, ErrorNumber::DiskNotReady},
        {"a drive that does not exist", [](Machine& m) { m.ProbeFile("q:\\x"); }, ErrorNumber::DeviceUnavailable},
        {"a name no file may have", [](Machine& m) { m.ProbeFile("c:\\a|b"); }, ErrorNumber::BadFileName},
        {"removing a file that is not there", [](Machine& m) { m.RemoveFile("c:\\work\\none"); }, ErrorNumber::FileNotFound},
        {"copying from a file that is not there", [](Machine& m) { m.CopyOver("c:\\none", "c:\\work\\x"); }, ErrorNumber::FileNotFound},
        {"copying into a folder that is not there", [](Machine& m) { m.CopyOver("c:\\work\\bare.txt", "c:\\none\\x"); },
         ErrorNumber::PathNotFound},
        {"a file held open elsewhere", [](Machine& m) { m.lock("C:\\WORK\\BARE.TXT").RemoveFile("c:\\work\\bare.txt"); },
         ErrorNumber::FileInUse},
        {"staging over a read-only file",
         [](Machine& m) { m.file("c:\\work\\ro.txt", "r", Mark::ReadOnly).StageCopy("c:\\work\\bare.txt", "c:\\work\\ro.txt"); },
         ErrorNumber::PathAccessError},
        {"staging a folder", [](Machine& m) { m.StageCopy("c:\\apps\\Kestrune\\sub.mdb", "c:\\work\\x"); },
         ErrorNumber::PathAccessError},
        {"committing what was never staged", [](Machine& m) { m.CommitStaged("c:\\work\\bare.txt"); }, ErrorNumber::FileNotFound},
        {"removing from a write-protected medium", [](Machine& m) { m.writeProtect("c:").RemoveFile("c:\\work\\bare.txt"); },
         ErrorNumber::PathAccessError},
        {"listing a missing folder", [](Machine& m) { m.subfolders("c:\\none"); }, ErrorNumber::PathNotFound},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        Files(m);
        EXPECT_TRUE(FailsWith(Case.Number, [&] { Case.Operation(m); }));
    }
}

// A staged copy stays apart from its target until the commit; a commit that fails leaves the
// target as it was and the staging file for the retry, and a read-only mark keeps a file from
// being replaced but not from being removed.
TEST(SimulatedMachine, StagingIsApartUntilTheCommit) {
    Machine m;
    Files(m);
    m.StageCopy("c:\\work\\bare.txt", "c:\\apps\\Kestrune\\ABC.mdb");
    EXPECT_EQ(m.contents("c:\\apps\\Kestrune\\ABC.mdb"), "db");
    EXPECT_EQ(m.staged(), std::vector<std::string>{"c:\\apps\\Kestrune\\ABC.mdb"});
    m.fail(Op::CommitStaged, "c:\\apps\\kestrune\\abc.mdb", ErrorNumber::DiskFull, "Disk full", Times::Once);
    EXPECT_THROW(m.CommitStaged("C:\\APPS\\KESTRUNE\\ABC.MDB"), OperationError);
    EXPECT_EQ(m.contents("c:\\apps\\Kestrune\\ABC.mdb"), "db");
    m.CommitStaged("C:\\APPS\\KESTRUNE\\ABC.MDB");
    EXPECT_EQ(m.contents("c:\\apps\\Kestrune\\ABC.mdb"), "b");
    EXPECT_TRUE(m.staged().empty());

    // CopyOver discards what it staged when the commit fails.
    m.file("c:\\work\\ro.txt", "r", Mark::ReadOnly);
    m.fail(Op::CommitStaged, "c:\\work\\x.txt", ErrorNumber::DiskFull, "Disk full", Times::Once);
    EXPECT_THROW(m.CopyOver("c:\\work\\bare.txt", "c:\\work\\x.txt"), OperationError);
    EXPECT_TRUE(m.staged().empty());
    EXPECT_FALSE(m.exists("c:\\work\\x.txt"));
    EXPECT_TRUE(m.ProbeFile("c:\\work\\ro.txt"));
    m.RemoveFile("c:\\work\\ro.txt");
    EXPECT_FALSE(m.exists("c:\\work\\ro.txt"));
}

TEST(SimulatedMachine, SameFolderHoweverSpelled) {
    Machine m;
    Files(m);
    m.alias("k:", "c:\\apps\\Kestrune");
    EXPECT_TRUE(m.IsSameFolder("c:\\apps\\Kestrune\\", "C:\\APPS\\KESTRUNE"));
    EXPECT_TRUE(m.IsSameFolder("k:\\", "c:\\apps\\kestrune\\"));
    EXPECT_TRUE(m.IsSameFolder("", "c:\\work"));
    EXPECT_FALSE(m.IsSameFolder("c:\\apps\\", "c:\\apps\\Kestrune\\"));
    EXPECT_FALSE(m.IsSameFolder("c:\\none\\", "c:\\none\\"));
    // A drive that does not exist leaves nothing to tell the folders apart by.
    EXPECT_TRUE(m.IsSameFolder("q:\\", "c:\\work\\"));
    // ... but a path that certainly names no folder is not the other, whatever that is.
    EXPECT_FALSE(m.IsSameFolder("q:\\", "c:\\none\\"));
}

TEST(SimulatedMachine, CountdownFailsTheNthFileOperation) {
    Machine m;
    Files(m);
    // The same-folder question looks at each of its two folders: two operations.
    m.failFileOperation(4, ErrorNumber::DeviceIoError, "Device I/O error");
    EXPECT_NO_THROW(m.ProbeFile("bare.txt"));
    EXPECT_NO_THROW(m.IsSameFolder("c:\\", "d:\\"));
    EXPECT_FALSE(m.countdownFired());
    EXPECT_THROW(m.RemoveFile("c:\\work\\bare.txt"), OperationError);
    EXPECT_TRUE(m.countdownFired());
    EXPECT_TRUE(m.exists("c:\\work\\bare.txt"));
    EXPECT_NO_THROW(m.RemoveFile("c:\\work\\bare.txt"));
}

// The script catches a program that shows something other than what the test expects, and a
// program that goes on after its end.
TEST(SimulatedMachine, ScriptViolationsFailTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            Machine m;
            m.call([&](FindForm&) { m.ShowMessage("unexpected", MessageStyle::OkOnly, std::nullopt); });
        },
        "a message box that the script does not expect");
    EXPECT_NONFATAL_FAILURE(
        {
            Machine m;
            m.answer("Update Kestrune in c:\\a\\?", MessageStyle::OkCancelQuestion, "Kestrune", Answer::OK);
            m.call([&](FindForm&) { m.ShowMessage("Update Kestrune in c:\\b\\?", MessageStyle::OkCancelQuestion, "Kestrune"); });
        },
        "first difference at character 22");
    EXPECT_NONFATAL_FAILURE(
        {
            Machine m;
            m.answer("never shown", MessageStyle::OkOnly, "Kestrune", Answer::OK);
        },
        "were never shown");
    EXPECT_NONFATAL_FAILURE(
        {
            Machine m;
            m.drive("c:", DriveType::Fixed);
            m.call([&](FindForm&) {
                try {
                    m.EndProgram(ExitStatus::NotUpdated);
                } catch (...) {
                }
                m.ProbeFile("c:\\x");
            });
        },
        "ran on after EndProgram");
    EXPECT_NONFATAL_FAILURE(
        {
            Machine m;
            m.user(Select(0));
        },
        "while it is hidden");
}

}  // namespace
}  // namespace kestrune::sim
