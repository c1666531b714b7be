// Tests of the elevation pieces: the rights check, the start of an elevated program, and the
// internal argument that the elevated update step is started with.
#include <windows.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/errors.h"
#include "platform/win32/elevation.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

using testing::Mark;
using testing::TempFolder;
using testing::WriteFile;

TEST(UserMayReplaceTest, OnlyRightsCountNotMarksOrHolds) {
    TempFolder Folder;
    WriteFile(Folder / "ABC.mdb", "old");
    WriteFile(Folder / "read-only.mdb", "old");
    Mark(Folder / "read-only.mdb", FILE_ATTRIBUTE_READONLY);
    WriteFile(Folder / "held.mdb", "old");
    // Held as a running database program holds its database: no sharing of deletion.
    HANDLE Held = CreateFileW(Widen(Folder / "held.mdb").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    for (const char* Name : {"ABC.mdb", "read-only.mdb", "held.mdb", "ABCdat.ktn"}) {
        EXPECT_TRUE(UserMayReplace(FullPath(Widen(Folder / Name)))) << Name;
    }
    CloseHandle(Held);
    try {
        UserMayReplace(FullPath(Widen(Folder / "missing\\ABC.mdb")));
        ADD_FAILURE() << "a folder that is not there has no rights to check";
    } catch (const OperationError& Failure) {
        EXPECT_TRUE(Failure.Number == ErrorNumber::PathNotFound || Failure.Number == ErrorNumber::FileNotFound)
            << Failure.Number;
    }
}

TEST(ElevatedArgumentTest, TheRequestComesBackAsItWasSent) {
    const std::pair<const wchar_t*, const wchar_t*> Requests[] = {
        {L"ABC", L"c:\\program files\\kestrune\\"},
        {L"ABC", L"C:\\Program Files (x86)\\Kestrune"},  // names begin with the set name
        {L"A B", L"d:\\"},
        {L"ABC", L"\\\\server\\share\\kestrune\\"},
        {L"ABC", L"c:\\Pr\u00f6gramme\\\u5de5\\"},
    };
    for (const auto& [Set, Folder] : Requests) {
        const std::optional<ElevatedRequest> Request = ElevatedRequestIn(ElevatedArguments(Set, Folder));
        ASSERT_TRUE(Request.has_value()) << Narrow(Folder);
        EXPECT_EQ(Request->SetName, Narrow(Set));
        EXPECT_EQ(Request->Folder, Narrow(Folder));
    }
}

TEST(ElevatedArgumentTest, AnOrdinaryCommandLineIsNoRequest) {
    for (const wchar_t* Arguments : {L"", L"ABC 3", L"ABC", L" /kestrune-elevated-update ABC|c:\\k\\", L"/kestrune ABC|c:\\k\\"}) {
        EXPECT_FALSE(ElevatedRequestIn(Arguments).has_value()) << Narrow(Arguments);
    }
}

TEST(ElevatedArgumentTest, AMalformedRequestIsRefused) {
    const std::wstring Marker = L"/kestrune-elevated-update ";
    const std::wstring Malformed[] = {
        L"/kestrune-elevated-update",
        L"/kestrune-elevated-updateABC|c:\\k\\",
        Marker + L"ABC",                        // no folder
        Marker + L"|c:\\k\\",                   // no set name
        Marker + L"ABC|",
        Marker + L"ABC|kestrune\\",             // relative: the elevated step starts elsewhere
        Marker + L"ABC|c:kestrune\\",           // the drive's current folder
        Marker + L"ABC|\\kestrune\\",           // the current drive's root
        Marker + L"ABC|c:\\k\\..\\windows\\",
        Marker + L"ABC|c:\\k\\.\\x\\",
        Marker + L"ABC|c:\\k\\\\x\\",
        Marker + L"ABC|c:\\k/x\\",
        Marker + L"ABC|c:\\k\\ABC.mdb:stream\\",
        Marker + L"ABC|c:\\k\\*\\",
        Marker + L"ABC|c:\\k|x\\",
        Marker + L"ABC|\\\\?\\c:\\k\\",
        Marker + L"ABC|\\\\.\\pipe\\k\\",
        Marker + L"ABC|\\\\server",
        Marker + L"AB\nC|c:\\k\\",
        Marker + L"ABC|c:\\k\x01\\",
        Marker + L"ABC|c:\\k\xd800\\",          // no text: an unpaired surrogate
        Marker + std::wstring(300, L'A') + L"|c:\\k\\",
    };
    for (const std::wstring& Arguments : Malformed) {
        try {
            const std::optional<ElevatedRequest> Request = ElevatedRequestIn(Arguments);
            ADD_FAILURE() << Narrow(Arguments) << " was taken for set " << (Request ? Request->SetName : "(none)")
                          << " in " << (Request ? Request->Folder : "(none)");
        } catch (const OperationError& Failure) {
            EXPECT_EQ(Failure.Number, ErrorNumber::BadFileName) << Narrow(Arguments);
            EXPECT_NE(Failure.Description.find("internal argument"), std::string::npos);
        }
    }
}

// Wine has no administrators' prompt: the "runas" verb starts the program at once. The start,
// the wait and the exit code are what can be shown here.
TEST(RunElevatedTest, WaitsForTheProgramAndGivesItsExitCode) {
    wchar_t System[MAX_PATH + 1];
    ASSERT_NE(GetSystemDirectoryW(System, MAX_PATH + 1), 0u);
    const std::wstring Shell = std::wstring(System) + L"\\cmd.exe";
    TempFolder Folder;
    const std::string Marker = Folder / "ran.txt";
    const std::optional<unsigned long> Code =
        RunElevated(Shell, L"/c echo ran>\"" + Widen(Marker) + L"\" & exit 7", nullptr);
    ASSERT_TRUE(Code.has_value());
    EXPECT_EQ(*Code, 7u);
    EXPECT_TRUE(testing::Exists(Marker)) << "the program had finished when the wait ended";
    try {
        RunElevated(std::wstring(System) + L"\\no-such-program.exe", L"", nullptr);
        ADD_FAILURE() << "a program that is not there started";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::FileNotFound);
    }
}

}  // namespace
}  // namespace kestrune::win32
