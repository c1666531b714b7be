// The folder lists' shared rules: the drive entries, which texts name a drive alone, the chain of a folder, and
// the picker's rows, on the paths both machines hand in.
#include "platform/shared/folder_picker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using Paths = std::vector<std::string>;

struct ChainCase {
    const char* Rule;
    std::string Folder;
    // Root first, the folder itself last. Each entry is a beginning of Folder as it was written,
    // not a normalised path.
    Paths Expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the rule of a failing case instead
// of the struct's bytes, so it has to stay in the namespace of ChainCase.
void PrintTo(const ChainCase& Case, std::ostream* Out) { *Out << Case.Rule; }

// A root keeps its separator, while every other level ends before the one that follows it.
// Separators in a row open no level of their own, so the doubled one stays inside the second
// entry.
const ChainCase ChainCases[] = {
    {"a drive path", "c:\\apps\\kestrune", {"c:\\", "c:\\apps", "c:\\apps\\kestrune"}},
    {"a root alone keeps its backslash", "c:\\", {"c:\\"}},
    {"a trailing backslash is no level", "c:\\apps\\", {"c:\\", "c:\\apps"}},
    {"a doubled backslash is no level", "c:\\\\apps", {"c:\\", "c:\\\\apps"}},
    {"a Linux path", "/home/user/data", {"/", "/home", "/home/user", "/home/user/data"}},
    {"the Linux root", "/", {"/"}},
    {"slashes in a drive path", "d:/share/db", {"d:/", "d:/share", "d:/share/db"}},
    {"a name without a separator", "data", {"data"}},
    {"nothing open", "", {}},
};

class AncestorChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(AncestorChainTest, RunsFromTheRootToTheFolder) {
    EXPECT_EQ(AncestorChain(GetParam().Folder), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, AncestorChainTest, ::testing::ValuesIn(ChainCases));

// The detail between the brackets may take 24 characters, ellipses included. In the /work path the
// last four names take 22, so 23 with the ellipsis; adding /i22 would make 27, so it is dropped.
// The label without a separator keeps 23 characters and the ellipsis.
TEST(DriveEntryTextTest, LetterThenTheDescriptionShortEnoughForTheStatusLine) {
    const struct {
        // A capital letter comes out in lower case, as the first case shows.
        char Letter;
        std::string Detail, Entry;
    } Cases[] = {
        {'C', "", "c:"},
        {'c', "SYSTEM", "c: [SYSTEM]"},
        {'n', "\\\\srv\\apps", "n: [\\\\srv\\apps]"},
        {'d', "/", "d: [/]"},
        {'d', "/media/alice/BACKUP-2024", "d: [/media/alice/BACKUP-2024]"},  // 24: as it is
        // Longer: the last whole names that fit after the ellipsis.
        {'d', "/work/wt/i22/build/sample/drives/d", "d: [\u2026/build/sample/drives/d]"},
        {'z', "\\\\fileserver.example.org\\kestrune", "z: [\u2026\\kestrune]"},
        // A last name too long on its own: its beginning.
        {'e', "/media/alice/A backup disk of the family photos", "e: [\u2026/A backup disk of the\u2026]"},
        // No separator: the beginning.
        {'f', "A label of thirty-two characters", "f: [A label of thirty-two c\u2026]"},
        // Characters, not bytes, are counted, and none is cut in two.
        {'g', "/m/\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", "g: [/m/\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4]"},
        {'g', "\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", "g: [\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u2026]"},
    };
    for (const auto& C : Cases) {
        const std::string Entry = DriveEntryText(C.Letter, C.Detail);
        EXPECT_EQ(Entry, C.Entry) << C.Detail;
        // The entry begins with the drive, which is all that names the drive.
        EXPECT_TRUE(NamesDriveOnly(Entry)) << Entry;
    }
}

TEST(NamesDriveOnlyTest, ADriveOrADriveEntryButNoPath) {
    // The last entry has separators inside its brackets and still names a drive alone, so finding
    // a separator somewhere in the text does not make it a path.
    for (const char* Drive : {"d:", "D:", "d: [Data]", "z: [\\\\server\\share]"}) {
        EXPECT_TRUE(NamesDriveOnly(Drive)) << Drive;
    }
    // The text has to begin with a letter and a colon: a digit, a second colon or a leading space
    // rules it out, and so does a separator or name straight after the colon.
    for (const char* Other : {"d:\\", "d:apps", "d", "", "1:", "::", "d:/x", " d:"}) {
        EXPECT_FALSE(NamesDriveOnly(Other)) << Other;
    }
}

TEST(PickerRowsTest, ChainIndentedStepByStepThenSubfoldersOneStepFurther) {
    const std::vector<PickerRow> Rows = PickerRows("c:\\apps", {"c:\\apps\\kestrune", "c:\\apps\\tools"});
    // Has to stop the test on a mismatch, since the loop below indexes arrays of four with the row
    // number.
    ASSERT_EQ(Rows.size(), 4u);
    const std::string Folders[] = {"c:\\", "c:\\apps", "c:\\apps\\kestrune", "c:\\apps\\tools"};
    const std::string Names[] = {"c:\\", "apps", "kestrune", "tools"};
    // The chain takes depths 0 and 1, so both subfolders share depth 2, the length of the chain.
    const std::size_t Depths[] = {0, 1, 2, 2};
    const bool OnChain[] = {true, true, false, false};
    for (std::size_t Row = 0; Row < Rows.size(); ++Row) {
        SCOPED_TRACE("row " + std::to_string(Row));
        EXPECT_EQ(Rows[Row].Folder, Folders[Row]);
        EXPECT_EQ(Rows[Row].Name, Names[Row]);
        EXPECT_EQ(Rows[Row].Depth, Depths[Row]);
        EXPECT_EQ(Rows[Row].OnChain, OnChain[Row]);
    }
}

TEST(PickerRowsTest, AnEmptyRootIsOneRow) {
    const std::vector<PickerRow> Rows = PickerRows("e:\\", {});
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Name, "e:\\");
    EXPECT_EQ(Rows[0].Depth, 0u);
}

}  // namespace
}  // namespace kestrune
