// The four installation tests on the folders that tell them apart, and the profile reader that
// one of them uses.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

// Each test lays out files on a simulated machine, names the set ABC on its form and asks the form
// about a folder. The main table puts four questions to each row, so a row where the answers
// differ shows which file or setting separates them. Two smaller tests pin down how folder and
// file names are joined and that a missing database settles the answer. The last one calls the
// settings reader directly, with limits and failures that the folder rows do not reach.
const std::string Folder = "c:\\f\\";
const std::string NoAttachedPath = "[Run-Time Options]\r\nOther=1\r\n";

// Rows are filled by position, and the four bools stand side by side, so swapping two of them
// still compiles but changes what the rows expect.
struct FolderCase {
    const char* Holds;
    std::vector<std::pair<std::string, std::string>> Files;  // name in Folder, contents
    // Across the table, Install needs the database plus the data file or the settings. Picked
    // needs the database and the settings, and Runtime adds the three runtime files to those.
    // UpdateTarget needs the database plus the data file, or settings with AttachedPath under
    // [Run-Time Options]. A database with an ABC.ini lacking that key thus gives true, false,
    // true, false.
    bool Install, Runtime, Picked, UpdateTarget;
    // A hidden or system database counts as absent: those rows hold the other files and still
    // expect false four times.
    Mark DatabaseMarks = Mark::None;
};

const std::vector<std::pair<std::string, std::string>> RuntimeFiles = {
    {"msaccess.exe", "r"}, {"system.mdw", "w"}, {"utility.mda", "u"}};

std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> Files,
                                                      const std::vector<std::pair<std::string, std::string>>& More) {
    Files.insert(Files.end(), More.begin(), More.end());
    return Files;
}

TEST(InstallationTests, FoldersThatTellTheFourApart) {
    const FolderCase Cases[] = {
        {"database and data file", {{"ABC.mdb", "db"}, {"ABCdat.ktl", "d"}}, true, false, false, true},
        {"database and settings naming the data", {{"ABC.mdb", "db"}, {"ABC.ini", AttachedProfile}}, true, false, true, true},
        {"database and settings without AttachedPath", {{"ABC.mdb", "db"}, {"ABC.ini", NoAttachedPath}}, true, false, true, false},
        {"AttachedPath in another section",
         {{"ABC.mdb", "db"}, {"ABC.ini", "[Options]\r\nAttachedPath=x\r\n"}}, true, false, true, false},
        {"runtime, settings without AttachedPath",
         With({{"ABC.mdb", "db"}, {"ABC.ini", NoAttachedPath}}, RuntimeFiles), true, true, true, false},
        {"runtime, settings naming the data", With({{"ABC.mdb", "db"}, {"ABC.ini", AttachedProfile}}, RuntimeFiles), true, true, true, true},
        {"runtime missing utility.mda",
         {{"ABC.mdb", "db"}, {"ABC.ini", AttachedProfile}, {"msaccess.exe", "r"}, {"system.mdw", "w"}}, true, false, true, true},
        {"runtime and data file without settings", With({{"ABC.mdb", "db"}, {"ABCdat.ktl", "d"}}, RuntimeFiles), true, false, false, true},
        {"everything but the database",
         With({{"ABC.ini", AttachedProfile}, {"ABCdat.ktl", "d"}}, RuntimeFiles), false, false, false, false},
        {"the database alone", {{"ABC.mdb", "db"}}, false, false, false, false},
        {"names in other letter case",
         {{"abc.MDB", "db"}, {"Abc.Ini", AttachedProfile}, {"MSACCESS.EXE", "r"}, {"System.Mdw", "w"}, {"UTILITY.mda", "u"}},
         true, true, true, true},
        {"another set's files", With({{"XYZ.mdb", "db"}, {"XYZ.ini", AttachedProfile}, {"XYZdat.ktl", "d"}}, RuntimeFiles),
         false, false, false, false},
        {"a hidden database", With({{"ABC.mdb", "db"}, {"ABC.ini", AttachedProfile}, {"ABCdat.ktl", "d"}}, RuntimeFiles),
         false, false, false, false, Mark::Hidden},
        {"a system database", With({{"ABC.mdb", "db"}, {"ABC.ini", AttachedProfile}, {"ABCdat.ktl", "d"}}, RuntimeFiles),
         false, false, false, false, Mark::System},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Holds);
        Machine m;
        m.drive("c:", DriveType::Fixed).folder(Folder);
        for (const auto& [Name, Contents] : Case.Files) {
            // The marks go only to a file spelled exactly ABC.mdb, so a row that sets them must
            // not use another letter case.
            m.file(Folder + Name, Contents, Name == "ABC.mdb" ? Case.DatabaseMarks : Mark::None);
        }
        FindForm& F = m.form();
        F.SetName = "ABC";
        EXPECT_EQ(F.IsInstallFolder(Folder), Case.Install);
        EXPECT_EQ(F.IsRuntimeInstallFolder(Folder), Case.Runtime);
        EXPECT_EQ(F.IsPickedInstallFolder(Folder), Case.Picked);
        EXPECT_EQ(F.IsUpdateTarget(Folder), Case.UpdateTarget);
    }
}

// The folder is joined to the names as it stands: without its backslash the names run on.
TEST(InstallationTests, FolderAndNamesJoinedAsTheyStand) {
    Machine m;
    m.drive("c:", DriveType::Fixed).file("c:\\f\\ABC.mdb", "db").file("c:\\f\\ABC.ini", AttachedProfile);
    m.file("c:\\fABC.mdb", "db").file("c:\\fABCdat.ktl", "d");
    FindForm& F = m.form();
    F.SetName = "ABC";
    EXPECT_TRUE(F.IsPickedInstallFolder("c:\\f\\"));
    // Without the backslash the names become c:\fABC.mdb, c:\fABC.ini and c:\fABCdat.ktl. No
    // settings file of that spelling exists, so the picked test says no, while the database and
    // data file are enough for the install test below.
    EXPECT_FALSE(F.IsPickedInstallFolder("c:\\f"));
    EXPECT_TRUE(F.IsInstallFolder("c:\\f"));
}

// A folder whose database is missing is answered after one probe by the tests that the
// search and the start-up use: a failing probe of the other files cannot end a drive there.
TEST(InstallationTests, MissingDatabaseEndsTheTestAtOnce) {
    Machine m;
    m.drive("c:", DriveType::Fixed).folder(Folder);
    // The fault would surface as an error if ABC.ini were probed, so a plain false shows that the
    // test stopped at the missing database.
    m.fail(Op::ProbeFile, Folder + "ABC.ini", ErrorNumber::DeviceIoError, "Device I/O error");
    FindForm& F = m.form();
    F.SetName = "ABC";
    EXPECT_FALSE(F.IsInstallFolder(Folder));
    EXPECT_FALSE(F.IsRuntimeInstallFolder(Folder));
}

TEST(ProfileSetting, ValueOrEmpty) {
    // Longer than the 511 characters the reader returns; one row is cut to that length, and
    // another of exactly 511 must come back whole.
    const std::string Long(600, 'x');
    const struct {
        const char* Why;
        std::optional<std::string> Contents;  // none: no such file
        std::string Expected;
        std::function<void(Machine&)> Fault = {};
    } Cases[] = {
        {"the value", "[Run-Time Options]\r\nAttachedPath=c:\\data\\ABC.mdb\r\n", "c:\\data\\ABC.mdb"},
        {"inner spaces kept", "[Run-Time Options]\r\nAttachedPath=  a b  \r\n", "a b"},
        {"a missing file", std::nullopt, ""},
        {"a missing section", "[Other]\r\nAttachedPath=x\r\n", ""},
        {"a missing key", "[Run-Time Options]\r\nOther=x\r\n", ""},
        {"an empty value", "[Run-Time Options]\r\nAttachedPath=\r\n", ""},
        {"a value longer than 511 characters", "[Run-Time Options]\r\nAttachedPath=" + Long + "\r\n", Long.substr(0, 511)},
        {"a value of 511 characters", "[Run-Time Options]\r\nAttachedPath=" + Long.substr(0, 511) + "\r\n", Long.substr(0, 511)},
        {"a read that fails", "[Run-Time Options]\r\nAttachedPath=x\r\n", "",
         [](Machine& m) { m.fail(Op::ReadProfile, "", ErrorNumber::PathAccessError, "Path/File access error"); }},
        {"a drive that is not ready", "[Run-Time Options]\r\nAttachedPath=x\r\n", "", [](Machine& m) { m.ready("c:", false); }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        m.drive("c:", DriveType::Fixed).folder(Folder);
        if (Case.Contents) m.file(Folder + "ABC.ini", *Case.Contents);
        // The fault is set once the file is in place, and both fault rows hold AttachedPath=x. The
        // empty answer therefore comes from the failure, which the reader turns into an empty text
        // instead of passing it on.
        if (Case.Fault) Case.Fault(m);
        EXPECT_EQ(m.form().GETINISetting("Run-Time Options", "AttachedPath", Folder + "ABC.ini"), Case.Expected);
    }
}

}  // namespace
}  // namespace kestrune::sim
