// Tests of the Windows services on real temporary folders and the current user's registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "expect_failure.h"
#include "fixture.h"
#include "platform/win32/windows_services.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

using testing::Attributes;
using testing::Exists;
using testing::MakeFolder;
using testing::Mark;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The number an operation fails with, 0 when it succeeds; the description must hold Text.
int FailureNumber(auto&& Operation, const std::string& Text = "") {
    try {
        Operation();
    } catch (const OperationError& Failure) {
        EXPECT_FALSE(Failure.Description.empty());
        EXPECT_NE(Failure.Description.find(Text), std::string::npos) << Failure.Description;
        return Failure.Number;
    }
    return 0;
}

// Holds a file open as a running database program holds its database: reading and writing,
// sharing both, but not deletion.
class Holder {
public:
    Holder(const std::string& Path, DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : Handle(CreateFileW(Widen(Path).c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr,
                             OPEN_EXISTING, 0, nullptr)) {}
    ~Holder() { Release(); }
    bool Held() const { return Handle != INVALID_HANDLE_VALUE; }
    void Release() {
        if (Held()) CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE Handle;
};

TEST(CommandLineTest, TextAfterTheProgramNameAndItsBlanks) {
    struct Case {
        const wchar_t* Whole;
        const wchar_t* Arguments;
    };
    const Case Cases[] = {
        {L"kestrune-updater.exe ABC 3", L"ABC 3"},
        {L"\"C:\\Program Files\\Kestrune\\kestrune-updater.exe\" ABC 3", L"ABC 3"},
        {L"\"C:\\a b\\u.exe\"ABC 3", L"ABC 3"},
        {L"u.exe \t  ABC   X  ", L"ABC   X  "},
        {L"u.exe", L""},
        {L"u.exe   ", L""},
        {L"\"C:\\a b\\u.exe", L""},
        {L"", L""},
    };
    for (const Case& Each : Cases) {
        EXPECT_EQ(ArgumentsOf(Each.Whole), Each.Arguments) << Narrow(Each.Whole);
    }
}

// Only a hold on a file is 70; a refusal (access denied, a write-protected medium) is not.
TEST(ErrorTableTest, HoldsOnFilesAreInUseAndEveryTextIsTheSystems) {
    struct Case {
        DWORD Code;
        int Number;
    };
    const Case Cases[] = {
        {ERROR_SHARING_VIOLATION, ErrorNumber::FileInUse},
        {ERROR_LOCK_VIOLATION, ErrorNumber::FileInUse},
        {ERROR_ACCESS_DENIED, ErrorNumber::PathAccessError},
        {ERROR_WRITE_PROTECT, ErrorNumber::PathAccessError},
        {ERROR_FILE_NOT_FOUND, ErrorNumber::FileNotFound},
        {ERROR_PATH_NOT_FOUND, ErrorNumber::PathNotFound},
        {ERROR_NOT_READY, ErrorNumber::DiskNotReady},
        {ERROR_DISK_FULL, ErrorNumber::DiskFull},
        {ERROR_INVALID_NAME, ErrorNumber::BadFileName},
        {ERROR_BAD_NET_NAME, ErrorNumber::DeviceUnavailable},
        {ERROR_INVALID_FUNCTION, ErrorNumber::PathAccessError},
    };
    for (const Case& Each : Cases) {
        OperationError Failure = SystemError(Each.Code);
        EXPECT_EQ(Failure.Number, Each.Number) << Each.Code;
        ASSERT_FALSE(Failure.Description.empty()) << Each.Code;
        EXPECT_NE(Failure.Description.back(), '\n') << Each.Code;
    }
}

class ServicesTest : public ::testing::Test {
protected:
    WindowsServices System;
    TempFolder Folder;
};

TEST_F(ServicesTest, ProbeFindsOnlyOrdinaryFiles) {
    WriteFile(Folder / "ABC.mdb", "db");
    WriteFile(Folder / "hidden.mdb", "db");
    Mark(Folder / "hidden.mdb", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(Folder / "system.mdb", "db");
    Mark(Folder / "system.mdb", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(Folder / "readonly.mdb", "db");
    Mark(Folder / "readonly.mdb", FILE_ATTRIBUTE_READONLY);
    MakeFolder(Folder / "folder.mdb");
    WriteFile(Folder / "held.mdb", "db");
    Holder Exclusive(Folder / "held.mdb", 0);
    ASSERT_TRUE(Exclusive.Held());
    const std::string Pipe = "\\\\.\\pipe\\kestrune-probe-" + std::to_string(GetCurrentProcessId());
    HANDLE Server = CreateNamedPipeW(Widen(Pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 0, 0, 0, nullptr);
    ASSERT_NE(Server, INVALID_HANDLE_VALUE);
    struct Case {
        std::string Path;
        bool Found;
    };
    const Case Cases[] = {
        {Folder / "ABC.mdb", true},
        {Folder / "abc.MDB", true},  // the file system's rule: case does not count
        {Folder / "readonly.mdb", true},
        {Folder / "hidden.mdb", false},
        {Folder / "system.mdb", false},
        {Folder / "folder.mdb", false},
        {Folder / "missing.mdb", false},
        {Folder / "missing\\ABC.mdb", false},
        {Folder / "*.mdb", false},  // wildcards are not patterns
        {Folder / "AB?.mdb", false},
        {Folder.Path() + "ABC.mdb", false},  // joined without a separator: another name
        {"", false},
        {Folder / "bad\xff.mdb", false},
        {Folder / "held.mdb", true},  // held without sharing, as by a running program
        // devices and pipes are no files, wherever their names are written
        {Folder / "CON.mdb", false},
        {Folder / "nul.mdb", false},
        {Folder / "NUL", false},
        {Folder / "COM1.ini", false},
        {Folder / "conout$", false},
        {"\\\\.\\NUL", false},
        {Pipe, false},
    };
    for (const Case& Each : Cases) {
        try {
            EXPECT_EQ(System.ProbeFile(Each.Path), Each.Found) << Each.Path;
        } catch (const OperationError& Failure) {
            ADD_FAILURE() << Each.Path << ": " << Failure.Number << " " << Failure.Description;
        }
    }
    CloseHandle(Server);
}

TEST_F(ServicesTest, BareNamesAreLookedUpInTheCurrentFolder) {
    WriteFile(Folder / "ABC.mdb", "db");
    WriteFile(Folder / "ABC.ini", "[Run-Time Options]\r\nAttachedPath=c:\\data\r\n");
    wchar_t Before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, Before);
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(Folder.Path()).c_str()));
    const bool Found = System.ProbeFile("ABC.mdb");
    char Buffer[64];
    System.GetPrivateProfileStringA("Run-Time Options", "AttachedPath", "", Buffer, sizeof Buffer, "ABC.ini");
    SetCurrentDirectoryW(Before);
    EXPECT_TRUE(Found);
    EXPECT_STREQ(Buffer, "c:\\data");
}

TEST_F(ServicesTest, ProfileReaderGivesTheValueOrTheDefaultAndKeepsTheBufferTail) {
    const std::string File = Folder / "ABC.ini";
    WriteFile(File, "[Run-Time Options]\r\nAttachedPath =  c:\\data  \r\nLong=" + std::string(600, 'x') +
                        "\r\n[Other]\r\nAttachedPath=elsewhere\r\n");
    struct Case {
        std::string Section, Key, FileName, Value;
    };
    const Case Cases[] = {
        {"Run-Time Options", "AttachedPath", File, "c:\\data"},
        {"run-time options", "attachedpath", File, "c:\\data"},
        {"Run-Time Options", "Missing", File, ""},
        {"Missing", "AttachedPath", File, ""},
        {"Run-Time Options", "AttachedPath", Folder / "missing.ini", ""},
        {"Run-Time Options", "AttachedPath", Folder / "no\\such\\folder.ini", ""},
        {"Run-Time Options", "Long", File, std::string(511, 'x')},
    };
    for (const Case& Each : Cases) {
        char Buffer[512];
        std::memset(Buffer, ' ', sizeof Buffer);
        std::uint32_t Length = System.GetPrivateProfileStringA(Each.Section, Each.Key, "", Buffer,
                                                               sizeof Buffer, Each.FileName);
        EXPECT_EQ(std::string(Buffer), Each.Value) << Each.Section << "/" << Each.Key;
        EXPECT_EQ(Length, Each.Value.size());
        // What the profile reader does not write stays as it was.
        for (std::size_t At = Each.Value.size() + 1; At < sizeof Buffer; ++At) {
            ASSERT_EQ(Buffer[At], ' ') << Each.Key << " at " << At;
        }
    }
}

TEST_F(ServicesTest, ProfileValuesAreNeverCutInsideACharacter) {
    const std::string File = Folder / "u.ini";
    // "é" in the profile file's UTF-16 form, so that the reader sees it whatever the code page.
    std::wstring Text = L"\xFEFF[S]\r\nK=" + std::wstring(6, L'\x00E9') + L"\r\n";
    WriteFile(File, std::string(reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(wchar_t)));
    char Buffer[8];
    std::uint32_t Length = System.GetPrivateProfileStringA("S", "K", "", Buffer, sizeof Buffer, File);
    EXPECT_EQ(std::string(Buffer), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Length, 6u);
}

TEST_F(ServicesTest, CopyOverReplacesTheTargetWholeAndLeavesNothingBeside) {
    const std::string Source = Folder / "new.mdb", Target = Folder / "ABC.mdb";
    std::string Big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t At = 0; At < Big.size(); ++At) Big[At] = static_cast<char>(At * 7 % 251);
    WriteFile(Source, Big);
    WriteFile(Target, "old database");
    Mark(Source, FILE_ATTRIBUTE_READONLY);

    System.CopyOver(Source, Target);

    EXPECT_EQ(ReadFile(Target), Big);
    EXPECT_EQ(ReadFile(Source), Big);
    EXPECT_EQ(Attributes(Target) & FILE_ATTRIBUTE_READONLY, 0u) << "the copy took the source's mark";
    EXPECT_FALSE(Exists(StagingNameFor(Target)));
}

TEST_F(ServicesTest, CopyOverCreatesAMissingTarget) {
    WriteFile(Folder / "ABCdat.ktn", "data");
    System.CopyOver(Folder / "ABCdat.ktn", Folder / "inst.ktn");
    EXPECT_EQ(ReadFile(Folder / "inst.ktn"), "data");
}

TEST_F(ServicesTest, FailedCopyLeavesTheTargetAsItWas) {
    WriteFile(Folder / "new.mdb", "new");
    WriteFile(Folder / "ABC.mdb", "old");
    WriteFile(Folder / "locked.mdb", "old");
    Mark(Folder / "locked.mdb", FILE_ATTRIBUTE_READONLY);
    MakeFolder(Folder / "folder.mdb");
    struct Case {
        const char* What;
        std::string Source, Target;
        int Number;
        std::string Says;
    };
    const Case Cases[] = {
        {"missing source", Folder / "missing.mdb", Folder / "ABC.mdb", ErrorNumber::FileNotFound, ""},
        {"missing target folder", Folder / "new.mdb", Folder / "gone\\ABC.mdb", ErrorNumber::PathNotFound, ""},
        {"read-only target", Folder / "new.mdb", Folder / "locked.mdb", ErrorNumber::PathAccessError,
         Folder / "locked.mdb is read-only"},
        {"a folder as the source", Folder / "folder.mdb", Folder / "ABC.mdb", ErrorNumber::PathAccessError,
         Folder / "folder.mdb is not a regular file but a folder"},
        {"a folder as the target", Folder / "new.mdb", Folder / "folder.mdb", ErrorNumber::PathAccessError,
         Folder / "folder.mdb is not a regular file but a folder"},
    };
    for (const Case& Each : Cases) {
        EXPECT_EQ(FailureNumber([&] { System.CopyOver(Each.Source, Each.Target); }, Each.Says), Each.Number) << Each.What;
        EXPECT_EQ(ReadFile(Folder / "ABC.mdb"), "old") << Each.What;
        EXPECT_EQ(ReadFile(Folder / "locked.mdb"), "old") << Each.What;
        EXPECT_FALSE(Exists(StagingNameFor(Each.Target))) << Each.What;
    }
}

TEST_F(ServicesTest, TargetHeldOpenByAProgramIsInUseAndUntouched) {
    WriteFile(Folder / "new.mdb", "new");
    WriteFile(Folder / "ABC.mdb", "old");
    Holder Database(Folder / "ABC.mdb");
    ASSERT_TRUE(Database.Held());

    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FailsWith(ErrorNumber::FileInUse, [&] { System.CopyOver(Folder / "new.mdb", Folder / "ABC.mdb"); }));
    EXPECT_TRUE(FailsWith(ErrorNumber::FileInUse, [&] { System.RemoveFile(Folder / "ABC.mdb"); }));
    const auto Spent = std::chrono::steady_clock::now() - Start;

    Database.Release();
    EXPECT_EQ(ReadFile(Folder / "ABC.mdb"), "old");
    EXPECT_FALSE(Exists(StagingNameFor(Folder / "ABC.mdb")));
    // Both retried briefly, and both together still answered well within two seconds.
    EXPECT_LT(Spent, std::chrono::seconds(2));

    System.CopyOver(Folder / "new.mdb", Folder / "ABC.mdb");
    EXPECT_EQ(ReadFile(Folder / "ABC.mdb"), "new");
}

TEST_F(ServicesTest, AMomentaryHoldIsWaitedOut) {
    WriteFile(Folder / "new.mdb", "new");
    WriteFile(Folder / "ABC.mdb", "old");
    // A scanner that opens the source without sharing anything, for a tenth of a second.
    auto Scanner = std::make_unique<Holder>(Folder / "new.mdb", 0);
    ASSERT_TRUE(Scanner->Held());
    std::thread Release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Scanner->Release();
    });
    EXPECT_NO_THROW(System.CopyOver(Folder / "new.mdb", Folder / "ABC.mdb"));
    Release.join();
    EXPECT_EQ(ReadFile(Folder / "ABC.mdb"), "new");
}

// A replacement file that is only marked read-only is the updater's own to remove; a folder
// is no file to remove.
TEST_F(ServicesTest, RemoveFileFailsWhenThereIsNone) {
    WriteFile(Folder / "ABC.mdb", "db");
    WriteFile(Folder / "marked.mdb", "db");
    MakeFolder(Folder / "folder.mdb");
    Mark(Folder / "marked.mdb", FILE_ATTRIBUTE_READONLY);
    System.RemoveFile(Folder / "ABC.mdb");
    EXPECT_FALSE(Exists(Folder / "ABC.mdb"));
    EXPECT_EQ(FailureNumber([&] { System.RemoveFile(Folder / "ABC.mdb"); }), ErrorNumber::FileNotFound);
    EXPECT_EQ(FailureNumber([&] { System.RemoveFile(Folder / "folder.mdb"); }), ErrorNumber::FileNotFound);
    System.RemoveFile(Folder / "marked.mdb");
    EXPECT_FALSE(Exists(Folder / "marked.mdb"));
}

// One staging file per target under one fixed name: a leftover of an interrupted run, even one
// marked read-only, is overwritten; the target is untouched until the commit, and the commit
// keeps the replaced file's marks.
TEST_F(ServicesTest, StagingUsesOneFixedNameAndTheSwapKeepsTheOldFilesMarks) {
    const std::string Target = Folder / "ABC.mdb";
    WriteFile(Folder / "new.mdb", "new");
    WriteFile(Target, "old");
    WriteFile(StagingNameFor(Target), "left by a run that was cut off");
    Mark(StagingNameFor(Target), FILE_ATTRIBUTE_READONLY);
    Mark(Target, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_NE(Attributes(Target) & FILE_ATTRIBUTE_HIDDEN, 0u);
    System.StageCopy(Folder / "new.mdb", Target);
    System.StageCopy(Folder / "new.mdb", Target);
    EXPECT_EQ(ReadFile(Target), "old");
    EXPECT_EQ(ReadFile(StagingNameFor(Target)), "new");
    System.CommitStaged(Target);
    EXPECT_EQ(ReadFile(Target), "new");
    EXPECT_FALSE(Exists(StagingNameFor(Target)));
    EXPECT_NE(Attributes(Target) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the replaced file's marks were lost";
    EXPECT_EQ(FailureNumber([&] { System.CommitStaged(Target); }), ErrorNumber::FileNotFound);

    System.StageCopy(Folder / "new.mdb", Folder / "ABCdat.ktn");
    System.DiscardStaged(Folder / "ABCdat.ktn");
    System.DiscardStaged(Folder / "ABCdat.ktn");
    EXPECT_FALSE(Exists(StagingNameFor(Folder / "ABCdat.ktn")));
    EXPECT_FALSE(Exists(Folder / "ABCdat.ktn"));
}

// A replacement that is a link is refused, whatever it leads to.
TEST_F(ServicesTest, ALinkIsNoReplacement) {
    WriteFile(Folder / "secret.mdb", "secret");
    WriteFile(Folder / "ABC.mdb", "old");
    if (!CreateSymbolicLinkW(Widen(Folder / "link.mdb").c_str(), Widen(Folder / "secret.mdb").c_str(), 0)) {
        GTEST_SKIP() << "no symbolic links here";
    }
    // Wine answers the call but makes no link that it then shows as one.
    if (Attributes(Folder / "link.mdb") == INVALID_FILE_ATTRIBUTES ||
        (Attributes(Folder / "link.mdb") & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "symbolic links are not shown as links here";
    }
    EXPECT_EQ(FailureNumber([&] { System.CopyOver(Folder / "link.mdb", Folder / "ABC.mdb"); },
                            Folder / "link.mdb is not a regular file but a link"),
              ErrorNumber::PathAccessError);
    EXPECT_EQ(ReadFile(Folder / "ABC.mdb"), "old");
}

TEST_F(ServicesTest, SameFolderHoweverSpelled) {
    MakeFolder(Folder / "Apps\\Kestrune");
    MakeFolder(Folder / "Other");
    WriteFile(Folder / "file", "x");
    const std::string Apps = Folder / "Apps\\Kestrune";
    struct Case {
        std::string A, B;
        bool Same;
    };
    const Case Cases[] = {
        {Apps, Apps + "\\", true},
        {Apps, Folder / "apps\\KESTRUNE", true},
        {Apps, Folder / "Apps\\..\\Apps\\Kestrune", true},
        {Apps, Folder / "Other", false},
        {Apps, Folder / "Missing", false},
        // What cannot be read at all cannot be told apart, and counts as one folder.
        {Apps, Folder / "not\xFFtext", true},
        {Folder / "file", Folder / "file", false},
    };
    for (const Case& Each : Cases) EXPECT_EQ(System.IsSameFolder(Each.A, Each.B), Each.Same) << Each.A << " ~ " << Each.B;

    // "." is the current folder, where bare names land; "d:." is that drive's current folder.
    wchar_t Saved[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, Saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(Apps).c_str()));
    EXPECT_TRUE(System.IsSameFolder(".", Apps));
    EXPECT_TRUE(System.IsSameFolder(Apps.substr(0, 2) + ".", Apps));
    EXPECT_FALSE(System.IsSameFolder(".", Folder / "Other"));
    SetCurrentDirectoryW(Saved);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application = "KestruneTest" + std::to_string(GetCurrentProcessId());
        Key = L"Software\\" + Widen(Application);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Key.c_str()); }
    void Store(const std::wstring& Section, const std::wstring& Name, DWORD Type, const void* Data, DWORD Size) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (Key + L"\\" + Section).c_str(), Name.c_str(), Type, Data, Size),
                  ERROR_SUCCESS);
    }
    void StoreText(const std::wstring& Section, const std::wstring& Name, const std::wstring& Text) {
        Store(Section, Name, REG_SZ, Text.c_str(), static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
    }

    WindowsServices System;
    std::string Application;
    std::wstring Key;
};

TEST_F(SettingsTest, StoredTextOrNothing) {
    StoreText(L"ABC", L"ProgramPath", L"d:\\\x00F6l\x00E9\\kestrune\\");
    StoreText(L"Long", L"ProgramPath", std::wstring(3000, L'k'));
    const DWORD Number = 7;
    Store(L"Number", L"ProgramPath", REG_DWORD, &Number, sizeof Number);
    struct Case {
        std::string Section, Name, Value;
    };
    const Case Cases[] = {
        {"ABC", "ProgramPath", "d:\\\xC3\xB6l\xC3\xA9\\kestrune\\"},
        {"abc", "programpath", "d:\\\xC3\xB6l\xC3\xA9\\kestrune\\"},
        {"Long", "ProgramPath", std::string(3000, 'k')},
        {"ABC", "Other", ""},
        {"XYZ", "ProgramPath", ""},
        {"Number", "ProgramPath", ""},
        {"", "ProgramPath", ""},
        {"ABC\\..", "ProgramPath", ""},
    };
    for (const Case& Each : Cases) {
        EXPECT_EQ(System.ReadSetting(Application, Each.Section, Each.Name), Each.Value) << Each.Section;
    }
}

}  // namespace
}  // namespace kestrune::win32

namespace kestrune::win32 {
namespace {

// The held folder stays where it was checked: while it is held nobody can rename it away, a
// second update of it waits, and its changes land in it. A replacement with other names is
// refused; one that was opened is removed through its own handle, its read-only mark too.
TEST(HeldFolderTest, StaysTheFolderOpenedAndKeepsOtherUpdatesOut) {
    TempFolder Folder;
    const std::string Inst = Folder / "inst";
    MakeFolder(Inst);
    WriteFile(Inst + "\\ABC.mdb", "old");
    WriteFile(Folder / "new.mdb", "new");
    WriteFile(Folder / "linked.mdb", "linked");
    ASSERT_TRUE(CreateHardLinkW(Widen(Folder / "other.mdb").c_str(), Widen(Folder / "linked.mdb").c_str(), nullptr));
    Mark(Folder / "new.mdb", FILE_ATTRIBUTE_READONLY);
    WindowsServices System;

    std::unique_ptr<HeldFolder> Held = System.HoldFolder(Inst + "\\");
    EXPECT_EQ(FailureNumber([&] { System.HoldFolder(Inst); }, "Another update of"), ErrorNumber::FileInUse);
    EXPECT_FALSE(MoveFileW(Widen(Inst).c_str(), Widen(Folder / "moved").c_str())) << "the held folder was renamed";
    EXPECT_TRUE(Held->HasFile("ABC.mdb"));
    EXPECT_EQ(FailureNumber([&] { System.OpenReplacement(Folder / "linked.mdb"); }, "has other names"),
              ErrorNumber::PathAccessError);
    std::unique_ptr<OpenedFile> New = System.OpenReplacement(Folder / "new.mdb");
    EXPECT_EQ(Held->Stage(*New, "ABC.mdb"), "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437");
    Held->Commit("ABC.mdb");
    EXPECT_EQ(ReadFile(Inst + "\\ABC.mdb"), "new");
    System.RemoveReplacement(*New);
    EXPECT_FALSE(Exists(Folder / "new.mdb"));
    Held.reset();
    EXPECT_NO_THROW(System.HoldFolder(Inst));
}

}  // namespace
}  // namespace kestrune::win32
