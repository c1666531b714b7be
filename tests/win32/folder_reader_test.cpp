// Tests of the Windows folder reader on real temporary folders.
#include <windows.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/errors.h"
#include "platform/shared/folder_picker.h"
#include "platform/win32/folder_reader.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

using testing::MakeFolder;
using testing::Mark;
using testing::TempFolder;
using testing::WriteFile;

using Paths = std::vector<std::string>;

// ASCII lower case, enough for the names these tests make up.
std::string Lower(std::string Text) {
    for (char& C : Text) {
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
    return Text;
}

class FolderReaderTest : public ::testing::Test {
protected:
    TempFolder Folder;
    FolderReader Lister;
    // The paths the lister gives: in lower case.
    std::string Listed(const std::string& Name = "") const {
        return Lower(Name.empty() ? Folder.Path() : Folder / Name);
    }
};

TEST_F(FolderReaderTest, ListsVisibleSubfoldersSortedAsFullPaths) {
    for (const char* Name : {"beta", "_x", "Alpha", "gamma", "hidden", "Zed", "system", "a&b"}) MakeFolder(Folder / Name);
    Mark(Folder / "hidden", FILE_ATTRIBUTE_HIDDEN);
    Mark(Folder / "system", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(Folder / "file.txt", "not a folder");
    MakeFolder(Folder / "beta\\deeper");

    EXPECT_TRUE(Lister.Open(Folder.Path()));

    EXPECT_EQ(Lister.Path(), Listed());
    // The order of every machine's lists: case does not count, letters compare as capitals.
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("a&b"), Listed("alpha"), Listed("beta"), Listed("gamma"),
                                          Listed("zed"), Listed("_x")}));
}

// Whatever case a name has on disk, the lister gives it in the system's locale-independent
// lower case, outside ASCII too, and the lowered path opens the same folder.
TEST_F(FolderReaderTest, NamesComeBackInLowerCase) {
    for (const char* Name : {"Windows", "Program Files (x86)", "\xC3\x84RGER", "WINNT"}) MakeFolder(Folder / Name);
    MakeFolder(Folder / "\xC3\x84RGER\\Sub");

    ASSERT_TRUE(Lister.Open(Folder.Path()));
    const std::string Arger = Listed() + "\\\xC3\xA4rger";  // "ärger"
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("program files (x86)"), Listed("windows"), Listed("winnt"), Arger}));

    ASSERT_TRUE(Lister.Open(Arger));
    EXPECT_EQ(Lister.Path(), Arger);
    EXPECT_EQ(Lister.SubFolders(), (Paths{Arger + "\\sub"}));
    // A folder opened as the caller spells it is also given back in lower case.
    ASSERT_TRUE(Lister.Open(Folder / "Windows"));
    EXPECT_EQ(Lister.Path(), Listed("windows"));
}

TEST_F(FolderReaderTest, LinksToFoldersAreNotFollowed) {
    MakeFolder(Folder / "real");
    const std::wstring Link = Widen(Folder / "link");
    if (!CreateSymbolicLinkW(Link.c_str(), Widen(Folder / "real").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* without elevation */)) {
        GTEST_SKIP() << "this system cannot make a folder link here";
    }
    Lister.Open(Folder.Path());
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("real")}));
}

TEST_F(FolderReaderTest, TheOpenFolderIsNotReadAgain) {
    MakeFolder(Folder / "one");
    ASSERT_TRUE(Lister.Open(Folder.Path()));
    MakeFolder(Folder / "two");

    // However it is spelled, the same folder is the one already read.
    for (const std::string& Same : {Folder.Path(), Folder.Path() + "\\", Narrow(Widen(Folder.Path())) + "\\\\"}) {
        EXPECT_FALSE(Lister.Open(Same)) << Same;
    }
    std::wstring Upper = Widen(Folder.Path());
    CharUpperBuffW(Upper.data(), static_cast<DWORD>(Upper.size()));
    EXPECT_FALSE(Lister.Open(Narrow(Upper)));
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("one")}));

    ASSERT_TRUE(Lister.Open(Folder / "one"));
    ASSERT_TRUE(Lister.Open(Folder.Path()));
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("one"), Listed("two")}));
}

TEST_F(FolderReaderTest, AFolderThatCannotBeReadFailsAndTheOldOneStays) {
    MakeFolder(Folder / "one");
    WriteFile(Folder / "file.txt", "x");
    Lister.Open(Folder.Path());
    for (const std::string& Bad : {Folder / "missing", Folder / "missing\\deeper", Folder / "file.txt"}) {
        try {
            Lister.Open(Bad);
            ADD_FAILURE() << Bad << " opened";
        } catch (const OperationError& Failure) {
            // Not a hold on a file: the user would be asked to close programs for nothing.
            EXPECT_NE(Failure.Number, ErrorNumber::FileInUse) << Bad;
        }
        EXPECT_EQ(Lister.Path(), Listed());
        EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("one")}));
    }
}

// Deep folders are reached through the long form of their path, which never shows.
TEST_F(FolderReaderTest, FoldersDeeperThanTheOldPathLimitAreListed) {
    // The chain is made and removed through the long form; the fixture's own clean-up cannot
    // reach that deep.
    struct Chain {
        std::vector<std::string> Folders;
        ~Chain() {
            for (auto At = Folders.rbegin(); At != Folders.rend(); ++At) RemoveDirectoryW(SystemPath(*At).c_str());
        }
        void Make(const std::string& Path) {
            if (CreateDirectoryW(SystemPath(Path).c_str(), nullptr)) Folders.push_back(Path);
        }
    } Made;
    std::string Deep = Folder.Path();
    for (int Level = 0; Level < 8; ++Level) {
        Deep += "\\Level " + std::to_string(Level) + " " + std::string(40, 'x');
        Made.Make(Deep);
    }
    Made.Make(Deep + "\\Bottom");
    ASSERT_EQ(Made.Folders.size(), 9u);
    ASSERT_GT(Deep.size(), 300u);
    try {
        ASSERT_TRUE(Lister.Open(Deep + "\\"));
        EXPECT_EQ(Lister.Path(), Lower(Deep));
        ASSERT_EQ(Lister.SubFolders(), (Paths{Lower(Deep) + "\\bottom"}));
        ASSERT_TRUE(Lister.Open(Lister.SubFolders()[0]));
        EXPECT_TRUE(Lister.SubFolders().empty());
    } catch (const OperationError& Failure) {
        ADD_FAILURE() << "error " << Failure.Number << " - " << Failure.Description;
    }
}

// A folder that the user may not list, or whose path is too long for any call, fails with the
// number that the search passes over; the update's own failures keep theirs, and a listing
// failure without a number of its own ends the drive's search.
TEST_F(FolderReaderTest, DeniedAndOverlongFoldersFailAsNotListable) {
    MakeFolder(Folder / "one");
    Lister.Open(Folder.Path());
    const std::string Overlong = Folder / std::string(40000, 'a');
    try {
        Lister.Open(Overlong);
        ADD_FAILURE() << "an overlong path opened";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::FolderNotListable);
    }
    EXPECT_EQ(Lister.Path(), Listed());
    EXPECT_EQ(Lister.SubFolders(), (Paths{Listed("one")}));

    // Wine ignores the host's permissions for root, so a denied folder cannot be made here.
    EXPECT_EQ(ListingError(ERROR_ACCESS_DENIED).Number, ErrorNumber::FolderNotListable);
    // A refusal is no file in use anywhere; the file services tell a hold by looking at it.
    EXPECT_EQ(SystemError(ERROR_ACCESS_DENIED).Number, ErrorNumber::PathAccessError);
    EXPECT_EQ(ListingError(ERROR_NOT_READY).Number, ErrorNumber::DiskNotReady);
    EXPECT_EQ(ListingError(ERROR_TOO_MANY_OPEN_FILES).Number, ErrorNumber::PathAccessError);
}

TEST_F(FolderReaderTest, AnEmptyFolderHasNoSubfolders) {
    MakeFolder(Folder / "empty");
    EXPECT_TRUE(Lister.Open(Folder / "empty"));
    EXPECT_TRUE(Lister.SubFolders().empty());
}

TEST_F(FolderReaderTest, ADriveAloneOpensItsCurrentFolder) {
    MakeFolder(Folder / "inside");
    wchar_t Before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, Before);
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(Folder.Path()).c_str()));
    const std::string Drive = Folder.Path().substr(0, 2);
    std::string ForDrive, ForEntry;
    try {
        Lister.Open(Drive);
        ForDrive = Lister.Path();
        Lister.Open(Drive + " [System]");
        ForEntry = Lister.Path();
    } catch (...) {
        SetCurrentDirectoryW(Before);
        throw;
    }
    SetCurrentDirectoryW(Before);
    EXPECT_TRUE(SameName(Widen(ForDrive), Widen(Folder.Path()))) << ForDrive;
    EXPECT_EQ(ForEntry, ForDrive);
    EXPECT_EQ(Lister.SubFolders().size(), 1u);
}

TEST_F(FolderReaderTest, RootsKeepTheirBackslashAndPathsGetNoSecondOne) {
    Lister.Open("c:\\");
    EXPECT_EQ(Lister.Path(), "c:\\");
    ASSERT_FALSE(Lister.SubFolders().empty());
    EXPECT_EQ(Lister.SubFolders()[0].substr(0, 3), "c:\\");
    EXPECT_NE(Lister.SubFolders()[0][3], '\\');
}

TEST(FolderToOpenTest, AncestorsRunFromTheRootToTheOpenFolder) {
    TempFolder Folder;
    MakeFolder(Folder / "apps\\kestrune");
    FolderReader Lister;
    Lister.Open(Folder / "apps\\kestrune\\");
    Paths Chain = AncestorChain(Lister.Path());
    ASSERT_GE(Chain.size(), 3u);
    EXPECT_EQ(Chain.front(), Lower(Folder.Path().substr(0, 3)));
    EXPECT_EQ(Chain[Chain.size() - 2], Lower(Folder / "apps"));
    EXPECT_EQ(Chain.back(), Lower(Folder / "apps\\kestrune"));
}

}  // namespace
}  // namespace kestrune::win32
