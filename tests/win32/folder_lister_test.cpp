// Tests of the Windows folder lister on real temporary folders.
#include <windows.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/errors.h"
#include "platform/win32/folder_lister.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

using testing::MakeFolder;
using testing::Mark;
using testing::TempFolder;
using testing::WriteFile;

using Paths = std::vector<std::string>;

// Runs a folder lister against real folders, with a fresh temporary folder and a fresh lister for
// each test of this fixture. Open reads a folder and returns true, or returns false when that
// folder is already the open one; Path and SubFolders then tell what was read last. A failed Open
// throws and must leave both as they were.
class FolderListerTest : public ::testing::Test {
protected:
    TempFolder Folder;
    FolderLister Lister;
};

TEST_F(FolderListerTest, ListsVisibleSubfoldersSortedAsFullPaths) {
    // The names are made out of order and in mixed case. By character code "Alpha" would come
    // before "a&b", so the expected list holds only if case is ignored in sorting.
    for (const char* Name : {"beta", "Alpha", "gamma", "hidden", "system", "a&b"}) MakeFolder(Folder / Name);
    Mark(Folder / "hidden", FILE_ATTRIBUTE_HIDDEN);
    Mark(Folder / "system", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(Folder / "file.txt", "not a folder");
    // A folder two levels down must not show up: only direct subfolders are listed.
    MakeFolder(Folder / "beta\\deeper");

    EXPECT_TRUE(Lister.Open(Folder.Path()));

    EXPECT_EQ(Lister.Path(), Folder.Path());
    EXPECT_EQ(Lister.SubFolders(), (Paths{Folder / "a&b", Folder / "Alpha", Folder / "beta", Folder / "gamma"}));
}

TEST_F(FolderListerTest, LinksToFoldersAreNotFollowed) {
    MakeFolder(Folder / "real");
    const std::wstring Link = Widen(Folder / "link");
    if (!CreateSymbolicLinkW(Link.c_str(), Widen(Folder / "real").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* without elevation */)) {
        // Making a link can need a right that the user lacks, so the test is skipped rather than
        // failed.
        GTEST_SKIP() << "this system cannot make a folder link here";
    }
    Lister.Open(Folder.Path());
    EXPECT_EQ(Lister.SubFolders(), (Paths{Folder / "real"}));
}

TEST_F(FolderListerTest, TheOpenFolderIsNotReadAgain) {
    MakeFolder(Folder / "one");
    ASSERT_TRUE(Lister.Open(Folder.Path()));
    // Made after the folder was read, so it shows whether a later Open reads again.
    MakeFolder(Folder / "two");

    // However it is spelled, the same folder is the one already read.
    for (const std::string& Same : {Folder.Path(), Folder.Path() + "\\", Narrow(Widen(Folder.Path())) + "\\\\"}) {
        EXPECT_FALSE(Lister.Open(Same)) << Same;
    }
    // Names differing only in case mean the same folder too.
    std::wstring Upper = Widen(Folder.Path());
    CharUpperBuffW(Upper.data(), static_cast<DWORD>(Upper.size()));
    EXPECT_FALSE(Lister.Open(Narrow(Upper)));
    EXPECT_EQ(Lister.SubFolders(), (Paths{Folder / "one"}));

    // Opening another folder replaces the one remembered, so coming back reads afresh and finds
    // "two".
    ASSERT_TRUE(Lister.Open(Folder / "one"));
    ASSERT_TRUE(Lister.Open(Folder.Path()));
    EXPECT_EQ(Lister.SubFolders(), (Paths{Folder / "one", Folder / "two"}));
}

TEST_F(FolderListerTest, AFolderThatCannotBeReadFailsAndTheOldOneStays) {
    MakeFolder(Folder / "one");
    WriteFile(Folder / "file.txt", "x");
    Lister.Open(Folder.Path());
    // Covers a missing folder, a missing parent and a path that names a file.
    for (const std::string& Bad : {Folder / "missing", Folder / "missing\\deeper", Folder / "file.txt"}) {
        try {
            Lister.Open(Bad);
            ADD_FAILURE() << Bad << " opened";
        } catch (const OperationError& Failure) {
            // Not a hold on a file: the user would be asked to close programs for nothing.
            EXPECT_NE(Failure.Number, ErrorNumber::FileInUse) << Bad;
        }
        // Checked after each failure, so no failed Open may leave a half-changed state for the
        // next.
        EXPECT_EQ(Lister.Path(), Folder.Path());
        EXPECT_EQ(Lister.SubFolders(), (Paths{Folder / "one"}));
    }
}

TEST_F(FolderListerTest, AnEmptyFolderHasNoSubfolders) {
    MakeFolder(Folder / "empty");
    EXPECT_TRUE(Lister.Open(Folder / "empty"));
    EXPECT_TRUE(Lister.SubFolders().empty());
}

// "C:" without a backslash means the current folder on that drive, so the test moves the process
// into its own folder first.
TEST_F(FolderListerTest, ADriveAloneOpensItsCurrentFolder) {
    MakeFolder(Folder / "inside");
    wchar_t Before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, Before);
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(Folder.Path()).c_str()));
    // The first two characters are the drive, as "C:" in "C:\Temp\x".
    const std::string Drive = Folder.Path().substr(0, 2);
    std::string ForDrive, ForEntry;
    try {
        Lister.Open(Drive);
        ForDrive = Lister.Path();
        // A drive entry with a label after it must open the same folder as the bare drive.
        Lister.Open(Drive + " [System]");
        ForEntry = Lister.Path();
    } catch (...) {
        // The current folder is put back on failure as well: Windows will not remove a folder that
        // is a process's current one, and later tests share the setting.
        SetCurrentDirectoryW(Before);
        throw;
    }
    SetCurrentDirectoryW(Before);
    EXPECT_TRUE(SameName(Widen(ForDrive), Widen(Folder.Path()))) << ForDrive;
    EXPECT_EQ(ForEntry, ForDrive);
    EXPECT_EQ(Lister.SubFolders().size(), 1u);
}

TEST_F(FolderListerTest, RootsKeepTheirBackslashAndPathsGetNoSecondOne) {
    Lister.Open("c:\\");
    EXPECT_EQ(Lister.Path(), "c:\\");
    ASSERT_FALSE(Lister.SubFolders().empty());
    EXPECT_EQ(Lister.SubFolders()[0].substr(0, 3), "c:\\");
    // Index 3 is the first character after "c:\", so a doubled backslash would show there.
    EXPECT_NE(Lister.SubFolders()[0][3], '\\');
}

TEST(FolderToOpenTest, AncestorsRunFromTheRootToTheOpenFolder) {
    TempFolder Folder;
    MakeFolder(Folder / "apps\\kestrune");
    FolderLister Lister;
    Lister.Open(Folder / "apps\\kestrune\\");
    Paths Chain = Lister.Ancestors();
    // At least the root, "apps" and "kestrune"; the folders between depend on where the temporary
    // folder lies.
    ASSERT_GE(Chain.size(), 3u);
    EXPECT_EQ(Chain.front(), Folder.Path().substr(0, 3));
    EXPECT_EQ(Chain[Chain.size() - 2], Folder / "apps");
    // The path was opened with a trailing backslash, but the chain ends without it.
    EXPECT_EQ(Chain.back(), Folder / "apps\\kestrune");
}

}  // namespace
}  // namespace kestrune::win32
