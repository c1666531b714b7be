// Tests of the Windows services on real temporary folders and the current user's registry.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

// The file's name on the Linux side when the tests run under Wine; nothing on Windows.
std::optional<std::string> UnixPath(const std::string& Path) {
    using Converter = char*(CDECL*)(const wchar_t*);
    const auto Convert = reinterpret_cast<Converter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (Convert == nullptr) return std::nullopt;
    char* Name = Convert(Widen(Path).c_str());
    if (Name == nullptr) return std::nullopt;
    std::string Text(Name);
    HeapFree(GetProcessHeap(), 0, Name);
    return Text;
}

// Runs a Linux tool on Windows paths under Wine, which starts a Linux program as it starts
// its own, for what Wine's own calls do not do (make a symbolic link, move a folder that Wine
// keeps in place), and waits until Done tells that it is done: Wine gives no handle to wait
// on. False on Windows, or when it was not done within five seconds.
bool RunUnix(const wchar_t* Tool, const std::string& Option, const std::vector<std::string>& Paths,
             const std::function<bool()>& Done) {
    std::wstring Line = std::wstring(Tool) + L" " + Widen(Option);
    for (const std::string& Path : Paths) {
        const std::optional<std::string> Unix = UnixPath(Path);
        if (!Unix || Unix->find(' ') != std::string::npos) return false;
        Line += L" " + Widen(*Unix);
    }
    STARTUPINFOW Start{};
    Start.cb = sizeof Start;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW((std::wstring(L"Z:\\bin\\") + Tool).c_str(), Line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &Start, &Process)) {
        return false;
    }
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    for (int Wait = 0; Wait < 500; ++Wait) {
        if (Done()) return true;
        Sleep(10);
    }
    return false;
}

// The names in Folder that begin with Prefix.
std::vector<std::string> NamesIn(const std::string& Folder, const std::string& Prefix = "") {
    std::vector<std::string> Names;
    WIN32_FIND_DATAW Found{};
    HANDLE Listing = FindFirstFileW(Widen(Folder + "\\*").c_str(), &Found);
    if (Listing == INVALID_HANDLE_VALUE) return Names;
    do {
        const std::string Name = Narrow(Found.cFileName);
        if (Name != "." && Name != ".." && Name.compare(0, Prefix.size(), Prefix) == 0) Names.push_back(Name);
    } while (FindNextFileW(Listing, &Found));
    FindClose(Listing);
    return Names;
}

bool Listed(const std::string& Folder, const std::string& Name) {
    for (const std::string& Each : NamesIn(Folder)) {
        if (Each == Name) return true;
    }
    return false;
}

// Makes Link a symbolic link to Target: from the Linux side under Wine, by the system's call
// on Windows. False where no link can be made here.
bool MakeLink(const std::string& Target, const std::string& Link, bool ToFolder = false) {
    const std::size_t Slash = Link.find_last_of('\\');
    if (UnixPath(Link)) {
        // A file of that name gives way to the link.
        return RunUnix(L"ln", "-sfn", {Target, Link}, [&] {
            if (!Listed(Link.substr(0, Slash), Link.substr(Slash + 1))) return false;
            return ToFolder || !Exists(Target) || ReadFile(Link) == ReadFile(Target);
        });
    }
    return CreateSymbolicLinkW(Widen(Link).c_str(), Widen(Target).c_str(), ToFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) &&
           (Attributes(Link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && Attributes(Link) != INVALID_FILE_ATTRIBUTES;
}

// A file's access list in the system's text form, read through a handle of the file itself.
std::string AccessListOf(const std::string& Path) {
    HANDLE File = CreateFileW(Widen(Path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE) return "<no file>";
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    std::string Text = "<unreadable>";
    if (GetSecurityInfo(File, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &Descriptor) ==
        ERROR_SUCCESS) {
        LPWSTR Sddl = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(Descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                 &Sddl, nullptr)) {
            Text = Narrow(Sddl);
            LocalFree(Sddl);
        }
        LocalFree(Descriptor);
    }
    CloseHandle(File);
    return Text;
}

std::uint64_t CreationTimeOf(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA Data{};
    GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &Data);
    return (static_cast<std::uint64_t>(Data.ftCreationTime.dwHighDateTime) << 32) | Data.ftCreationTime.dwLowDateTime;
}

// An installation folder p\inst with its old database, and a replacement database and a file
// outside the installation beside it.
struct Installation {
    Installation() {
        MakeFolder(Inst);
        WriteFile(Inst + "\\ABC.mdb", "old");
        WriteFile(Folder / "new.mdb", "new");
        WriteFile(Folder / "outside.mdb", "outside");
    }
    // Wine neither sees nor removes a link that leads nowhere: the Linux side removes what it made.
    ~Installation() {
        Held.reset();
        New.reset();
        RunUnix(L"rm", "-rf", {Folder.Path()}, [&] { return !Exists(Folder.Path()); });
    }
    void Hold() {
        Held = System.HoldFolder(Inst + "\\");
        New = System.OpenReplacement(Folder / "new.mdb");
    }

    TempFolder Folder;
    const std::string Inst = Folder / "p\\inst";
    WindowsServices System;
    std::unique_ptr<HeldFolder> Held;
    std::unique_ptr<OpenedFile> New;
};

// Whoever moves the held folder or a folder above it away and puts another installation in its
// place, before the staging or between it and the commit, gets no write into that one: the
// update is refused, and the held folder keeps its old database and, once the update ends, no
// staging file.
TEST(HeldUpdateTest, ASwappedFolderGetsNoWrite) {
    struct Case {
        const char* What;
        // Moves the folder away and puts another installation where it was: the folder that
        // the path now leads to, or nothing when this system cannot make the move.
        std::function<std::optional<std::string>(Installation&)> Swap;
        std::string Away;  // where the held folder is afterwards, below the temporary folder
    };
    const auto Decoy = [](const std::string& At) {
        MakeFolder(At);
        WriteFile(At + "\\ABC.mdb", "decoy");
        WriteFile(At + "\\ABCdat.ktl", "decoy");
    };
    const Case Cases[] = {
        {"a folder above renamed",
         [&](Installation& I) -> std::optional<std::string> {
             if (!MoveFileW(Widen(I.Folder / "p").c_str(), Widen(I.Folder / "p-away").c_str())) return std::nullopt;
             Decoy(I.Inst);
             return I.Inst;
         },
         "p-away\\inst"},
        {"the folder moved away from the Linux side",
         [&](Installation& I) -> std::optional<std::string> {
             if (!RunUnix(L"mv", "-T", {I.Inst, I.Folder / "p\\inst-away"}, [&] { return !Exists(I.Inst); })) return std::nullopt;
             Decoy(I.Inst);
             return I.Inst;
         },
         "p\\inst-away"},
        {"the folder replaced by a link to another installation",
         [&](Installation& I) -> std::optional<std::string> {
             if (!RunUnix(L"mv", "-T", {I.Inst, I.Folder / "p\\inst-away"}, [&] { return !Exists(I.Inst); })) return std::nullopt;
             Decoy(I.Folder / "other");
             if (!MakeLink(I.Folder / "other", I.Inst, true)) return std::nullopt;
             return I.Folder / "other";
         },
         "p\\inst-away"},
    };
    for (const Case& Each : Cases) {
        for (const bool Staged : {false, true}) {
            const std::string What = std::string(Each.What) + (Staged ? ", between staging and commit" : ", before staging");
            Installation I;
            I.Hold();
            if (Staged) I.Held->Stage(*I.New, "ABC.mdb");
            const std::optional<std::string> Other = Each.Swap(I);
            if (!Other) {
                std::cout << "[ SKIPPED  ] " << What << ": this system cannot make the move\n";
                continue;
            }
            const auto Act = [&] {
                if (!Staged) I.Held->Stage(*I.New, "ABC.mdb");
                I.Held->Commit("ABC.mdb");
            };
            EXPECT_EQ(FailureNumber(Act, "is no longer the folder that was checked"), ErrorNumber::PathAccessError) << What;
            EXPECT_EQ(FailureNumber([&] { I.Held->HasFile("ABC.mdb"); }), ErrorNumber::PathAccessError) << What;
            I.Held.reset();
            EXPECT_EQ(NamesIn(*Other), (std::vector<std::string>{"ABC.mdb", "ABCdat.ktl"})) << What;
            EXPECT_EQ(ReadFile(*Other + "\\ABC.mdb"), "decoy") << What;
            EXPECT_EQ(ReadFile(I.Folder / (Each.Away + "\\ABC.mdb")), "old") << What;
            // Wine removes a file that was marked for removal by the name it was opened under, so
            // a staged file whose folder moved stays there, for the next run to remove.
            if (!UnixPath(I.Inst)) {
                EXPECT_EQ(NamesIn(I.Folder / Each.Away), std::vector<std::string>{"ABC.mdb"}) << What;
            }
        }
    }
}

// A staging name that someone else left is neither used nor a reason to fail: the update takes
// another name and leaves the thing where it is. Only a plain file of this user's with no other
// name, as a cut-off run of the update leaves, is removed.
TEST(HeldUpdateTest, APlantedStagingNameIsNeitherUsedNorInTheWay) {
    const std::string Planted = "ABC.mdb.kestrune-new";
    struct Case {
        const char* What;
        std::function<bool(Installation&, const std::string&)> Plant;  // false when it cannot be made here
        std::function<void(Installation&, const std::string&)> Untouched;
        bool Removed;  // the update's own leftover, which it removes
    };
    const Case Cases[] = {
        {"a folder",
         [](Installation&, const std::string& At) {
             MakeFolder(At);
             WriteFile(At + "\\inside", "inside");
             return true;
         },
         [](Installation&, const std::string& At) {
             EXPECT_NE(Attributes(At) & FILE_ATTRIBUTE_DIRECTORY, 0u);
             EXPECT_EQ(ReadFile(At + "\\inside"), "inside");
         },
         false},
        {"a hard link to a file outside",
         [](Installation& I, const std::string& At) {
             return CreateHardLinkW(Widen(At).c_str(), Widen(I.Folder / "outside.mdb").c_str(), nullptr) != FALSE;
         },
         [](Installation&, const std::string& At) { EXPECT_EQ(ReadFile(At), "outside"); },
         false},
        {"a link to a file outside",
         [](Installation& I, const std::string& At) { return MakeLink(I.Folder / "outside.mdb", At); },
         [](Installation& I, const std::string& At) {
             EXPECT_TRUE(Listed(I.Inst, At.substr(At.find_last_of('\\') + 1)));
         },
         false},
        {"the leftover of a run that was cut off",
         [](Installation&, const std::string& At) {
             WriteFile(At, "left by a run that was cut off");
             Mark(At, FILE_ATTRIBUTE_READONLY);
             return true;
         },
         [](Installation&, const std::string&) {}, true},
    };
    for (const Case& Each : Cases) {
        Installation I;
        const std::string At = I.Inst + "\\" + Planted;
        if (!Each.Plant(I, At)) {
            std::cout << "[ SKIPPED  ] " << Each.What << ": cannot be made here\n";
            continue;
        }
        I.Hold();
        EXPECT_NO_THROW({
            I.Held->Stage(*I.New, "ABC.mdb");
            I.Held->Commit("ABC.mdb");
        }) << Each.What;
        EXPECT_EQ(ReadFile(I.Inst + "\\ABC.mdb"), "new") << Each.What;
        EXPECT_EQ(ReadFile(I.Folder / "outside.mdb"), "outside") << Each.What;
        Each.Untouched(I, At);
        EXPECT_EQ(NamesIn(I.Inst, Planted), Each.Removed ? std::vector<std::string>{} : std::vector<std::string>{Planted})
            << Each.What;
    }
}

// A target that someone swaps for a link, a hard link or a folder between the staging and the
// commit: the file outside keeps its contents and marks; the commit is refused, or it replaces
// the name itself (never what the name leads to) with this run's file.
TEST(HeldUpdateTest, ATargetSwappedBeforeTheCommitChangesNothingOutside) {
    struct Case {
        const char* What;
        std::function<bool(Installation&)> Swap;  // false when it cannot be made here
        bool Refused;                             // always refused, on every system
    };
    const Case Cases[] = {
        {"a link to a file outside",
         [](Installation& I) { return MakeLink(I.Folder / "outside.mdb", I.Inst + "\\ABC.mdb"); }, true},
        {"a hard link to a file outside",
         [](Installation& I) {
             return DeleteFileW(Widen(I.Inst + "\\ABC.mdb").c_str()) &&
                    CreateHardLinkW(Widen(I.Inst + "\\ABC.mdb").c_str(), Widen(I.Folder / "outside.mdb").c_str(), nullptr);
         },
         false},
        {"a folder",
         [](Installation& I) {
             return DeleteFileW(Widen(I.Inst + "\\ABC.mdb").c_str()) &&
                    CreateDirectoryW(Widen(I.Inst + "\\ABC.mdb").c_str(), nullptr);
         },
         true},
    };
    for (const Case& Each : Cases) {
        Installation I;
        Mark(I.Folder / "outside.mdb", FILE_ATTRIBUTE_HIDDEN);
        const unsigned long Marks = Attributes(I.Folder / "outside.mdb");
        I.Hold();
        I.Held->Stage(*I.New, "ABC.mdb");
        if (!Each.Swap(I)) {
            std::cout << "[ SKIPPED  ] " << Each.What << ": cannot be made here\n";
            continue;
        }
        const int Number = FailureNumber([&] { I.Held->Commit("ABC.mdb"); });
        if (Each.Refused || Number != 0) {
            EXPECT_EQ(Number, ErrorNumber::PathAccessError) << Each.What;
        } else {
            EXPECT_EQ(ReadFile(I.Inst + "\\ABC.mdb"), "new") << Each.What;
            EXPECT_EQ(Attributes(I.Inst + "\\ABC.mdb") & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << Each.What;
        }
        I.Held.reset();
        EXPECT_EQ(ReadFile(I.Folder / "outside.mdb"), "outside") << Each.What;
        EXPECT_EQ(Attributes(I.Folder / "outside.mdb"), Marks) << Each.What;
        EXPECT_EQ(NamesIn(I.Inst, "ABC.mdb.kestrune-new"), std::vector<std::string>{}) << Each.What;
    }
}

// The new database keeps what the old one had: its access list, its marks and its creation
// time, and it is the file that this run staged, not one that was there.
TEST(HeldUpdateTest, TheInstalledFileKeepsTheOldFilesSecurityMarksAndCreationTime) {
    Installation I;
    const std::string Target = I.Inst + "\\ABC.mdb";
    // An access list of the file's own: full access for the system, the administrators and
    // this user, reading for everyone.
    HANDLE Token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token));
    std::vector<std::max_align_t> User(256);
    DWORD Bytes = 0;
    ASSERT_TRUE(GetTokenInformation(Token, TokenUser, User.data(), static_cast<DWORD>(User.size() * sizeof User[0]), &Bytes));
    CloseHandle(Token);
    LPWSTR Me = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid, &Me));
    const std::wstring Sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + std::wstring(Me) + L")(A;;FR;;;WD)";
    LocalFree(Me);
    PSECURITY_DESCRIPTOR Own = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl.c_str(), SDDL_REVISION_1, &Own, nullptr));
    BOOL Present = FALSE, Defaulted = FALSE;
    PACL List = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(Own, &Present, &List, &Defaulted));
    HANDLE Old = CreateFileW(Widen(Target).c_str(), READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Old, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetSecurityInfo(Old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, List, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    const FILETIME Created{0x12345600, 0x01c00000};  // in the year 2000
    EXPECT_TRUE(SetFileTime(Old, &Created, nullptr, nullptr));
    CloseHandle(Old);
    LocalFree(Own);
    Mark(Target, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Mark(I.Folder / "new.mdb", FILE_ATTRIBUTE_READONLY);
    const std::string AccessBefore = AccessListOf(Target);
    const std::uint64_t CreatedBefore = CreationTimeOf(Target);

    I.Hold();
    I.Held->Stage(*I.New, "ABC.mdb");
    I.Held->Commit("ABC.mdb");

    EXPECT_EQ(ReadFile(Target), "new");
    EXPECT_EQ(Attributes(Target) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
              static_cast<unsigned long>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(AccessListOf(Target), AccessBefore);
    // Wine keeps no creation time of its own: it shows the time of the last change.
    const std::uint64_t Set = (static_cast<std::uint64_t>(Created.dwHighDateTime) << 32) | Created.dwLowDateTime;
    if (CreatedBefore == Set) {
        EXPECT_EQ(CreationTimeOf(Target), Set);
    } else {
        std::cout << "[ SKIPPED  ] creation time: this system does not keep the one set\n";
    }
    EXPECT_EQ(NamesIn(I.Inst), std::vector<std::string>{"ABC.mdb"});
    I.New.reset();
    EXPECT_EQ(ReadFile(I.Folder / "new.mdb"), "new");
}

// In the held folder a look answers as the probe does, and only for a name in that folder
// itself: a path, a stream or a name of the folder above finds nothing.
TEST(HeldUpdateTest, HasFileLooksInTheHeldFolderAlone) {
    Installation I;
    WriteFile(I.Inst + "\\hidden.mdb", "db");
    Mark(I.Inst + "\\hidden.mdb", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(I.Inst + "\\system.mdb", "db");
    Mark(I.Inst + "\\system.mdb", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(I.Inst + "\\readonly.mdb", "db");
    Mark(I.Inst + "\\readonly.mdb", FILE_ATTRIBUTE_READONLY);
    MakeFolder(I.Inst + "\\folder.mdb");
    MakeFolder(I.Inst + "\\sub");
    WriteFile(I.Inst + "\\sub\\ABC.mdb", "db");
    WriteFile(I.Folder / "p\\above.mdb", "db");
    WriteFile(I.Inst + "\\held.mdb", "db");
    Holder Exclusive(I.Inst + "\\held.mdb", 0);
    ASSERT_TRUE(Exclusive.Held());
    I.Hold();
    struct Case {
        std::string Name;
        bool Found;
    };
    const Case Cases[] = {
        {"ABC.mdb", true},      {"abc.MDB", true},       {"readonly.mdb", true}, {"held.mdb", true},
        {"hidden.mdb", false},  {"system.mdb", false},   {"folder.mdb", false},  {"missing.mdb", false},
        {"sub\\ABC.mdb", false}, {"sub/ABC.mdb", false}, {"..\\above.mdb", false}, {"ABC.mdb:stream", false},
        {".", false},           {"..", false},           {"", false},            {"*.mdb", false},
        {"bad\xff.mdb", false},
    };
    for (const Case& Each : Cases) {
        try {
            EXPECT_EQ(I.Held->HasFile(Each.Name), Each.Found) << Each.Name;
        } catch (const OperationError& Failure) {
            ADD_FAILURE() << Each.Name << ": " << Failure.Number << " " << Failure.Description;
        }
    }
}

}  // namespace
}  // namespace kestrune::win32
