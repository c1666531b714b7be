// The updater's typical road from start to end: the stored folder is stale, the search finds
// the one installation on C:, the user confirms, and the database is replaced.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

TEST(TypicalRoad, StaleStoredFolderThenSearchPickAndUpdate) {
    Machine m;
    m.commandLine("ABC 3")
        .drive("c:", DriveType::Fixed)
        .drive("d:", DriveType::Fixed)
        .folder("d:\\old")
        .setting("Kestrune", "ABC", "ProgramPath", "d:\\old\\")
        .clockStep(1000);
    RuntimeInstallation(m, "c:\\apps\\kestrune\\");
    m.file("c:\\apps\\kestrune\\ABCdat.ktl", "old data");
    Replacements(m);
    // 120 folders in all: c:\, apps, kestrune, updater, data and its 113 subfolders, d:\, old.
    for (int Index = 1; Index <= 113; ++Index) m.folder("c:\\data\\f" + std::to_string(Index));

    m.answer(UpdateQuestion("c:\\apps\\kestrune\\"), MessageStyle::OkCancelQuestion, "Kestrune", Answer::OK);
    AnswerSuccess(m);

    ASSERT_EQ(m.run(), Outcome::Ended);

    EXPECT_EQ(m.title(), "Kestrune ABC 3 ver. 3 Updater");
    EXPECT_TRUE(InOrder(m.lines(Line::Kind::Window), {"window moved to 4260, 4170", "window title \"Kestrune ABC 3 ver. 3 Updater\"",
                                                      "window hidden"}));
    EXPECT_FALSE(m.windowVisible());
    EXPECT_EQ(m.labelHistory(Which::Status),
              (std::vector<std::string>{"Searching on local drive c: for ABC", "Searching on local drive d: for ABC",
                                        "Finished local drive search.", "Finished network drive search.", "",
                                        "Now updating ABC in c:\\apps\\kestrune\\"}));
    EXPECT_TRUE(InOrder(m.labelHistory(Which::Search),
                        {"Local drive search complete.", "Network drive search complete.",
                         "1 copy of Kestrune ver. 3 ABC was found in 120 directories 1s"}));
    EXPECT_EQ(m.locations(), std::vector<std::string>{"c:\\apps\\kestrune\\"});
    EXPECT_EQ(m.abortCaption(), "Close");

    EXPECT_EQ(m.contents("c:\\apps\\kestrune\\ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\apps\\kestrune\\ABCdat.ktn"), NewData);
    EXPECT_EQ(m.contents("c:\\apps\\kestrune\\ABCdat.ktl"), "old data");
    EXPECT_FALSE(m.exists("c:\\updater\\ABC.mdb"));
    EXPECT_FALSE(m.exists("c:\\updater\\ABCdat.ktn"));
}

}  // namespace
}  // namespace kestrune::sim
