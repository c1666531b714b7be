// The folder lists' shared rules: which texts name a drive alone, the chain of a folder, and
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
    Paths Expected;
};

void PrintTo(const ChainCase& Case, std::ostream* Out) { *Out << Case.Rule; }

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

TEST(NamesDriveOnlyTest, ADriveOrADriveEntryButNoPath) {
    for (const char* Drive : {"d:", "D:", "d: [Data]", "z: [\\\\server\\share]"}) {
        EXPECT_TRUE(NamesDriveOnly(Drive)) << Drive;
    }
    for (const char* Other : {"d:\\", "d:apps", "d", "", "1:", "::", "d:/x", " d:"}) {
        EXPECT_FALSE(NamesDriveOnly(Other)) << Other;
    }
}

TEST(PickerRowsTest, ChainIndentedStepByStepThenSubfoldersOneStepFurther) {
    const std::vector<PickerRow> Rows = PickerRows("c:\\apps", {"c:\\apps\\kestrune", "c:\\apps\\tools"});
    ASSERT_EQ(Rows.size(), 4u);
    const std::string Folders[] = {"c:\\", "c:\\apps", "c:\\apps\\kestrune", "c:\\apps\\tools"};
    const std::string Names[] = {"c:\\", "apps", "kestrune", "tools"};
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
