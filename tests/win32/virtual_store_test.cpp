// Tests of the VirtualStore rules: which folders are protected, and where a protected file's
// redirected copy lies, for both widths of process and of Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "fixture.h"
#include "platform/win32/text.h"
#include "platform/win32/virtual_store.h"

namespace kestrune::win32 {
namespace {

const std::wstring Root = L"C:\\Users\\ann\\AppData\\Local\\VirtualStore";

// What the known folders name in each kind of process: a 64-bit process sees the 32-bit
// Program Files only as ProgramFilesX86, a 32-bit one on 64-bit Windows sees it as its own
// ProgramFiles and the 64-bit one as ProgramFilesX64; 32-bit Windows has one Program Files.
const VirtualStoreLayout Process64{{L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\Program Files", L"C:\\Windows"}, Root};
const VirtualStoreLayout Process32On64{{L"C:\\Program Files (x86)", L"C:\\Program Files (x86)", L"C:\\Program Files", L"C:\\Windows"}, Root};
const VirtualStoreLayout Windows32{{L"C:\\Program Files", L"C:\\Program Files", L"C:\\Windows"}, Root};

TEST(VirtualStorePathTest, AProtectedFileLiesUnderTheStoreAsItsPathBelowTheDrive) {
    struct Case {
        const wchar_t* File;
        const wchar_t* Copy;  // null: not redirected
        bool On32BitWindows;  // the same answer there
    };
    const Case Cases[] = {
        {L"C:\\Program Files\\Kestrune\\ABC.mdb", L"\\Program Files\\Kestrune\\ABC.mdb", true},
        // The file's own spelling is kept: the store follows the name the program wrote.
        {L"c:\\program files\\kestrune\\ABC.mdb", L"\\program files\\kestrune\\ABC.mdb", true},
        {L"C:\\Program Files (x86)\\Kestrune\\ABCdat.ktn", L"\\Program Files (x86)\\Kestrune\\ABCdat.ktn", false},
        {L"C:\\Windows\\Kestrune\\ABC.mdb", L"\\Windows\\Kestrune\\ABC.mdb", true},
        {L"\\\\?\\C:\\Program Files\\Kestrune\\ABC.mdb", L"\\Program Files\\Kestrune\\ABC.mdb", true},
        // Directly in the protected folder, and names that only begin like one.
        {L"C:\\Program Files\\ABC.mdb", L"\\Program Files\\ABC.mdb", true},
        {L"C:\\Program FilesABC.mdb", nullptr, true},
        {L"C:\\Program Files Old\\Kestrune\\ABC.mdb", nullptr, true},
        {L"C:\\Windows2\\ABC.mdb", nullptr, true},
        {L"C:\\apps\\kestrune\\ABC.mdb", nullptr, true},
        {L"C:\\ABC.mdb", nullptr, true},
        {L"D:\\Program Files\\Kestrune\\ABC.mdb", nullptr, true},
        {L"\\\\server\\share\\Program Files\\Kestrune\\ABC.mdb", nullptr, true},
    };
    for (const Case& Each : Cases) {
        const std::optional<std::wstring> Expected =
            Each.Copy ? std::optional<std::wstring>(Root + Each.Copy) : std::nullopt;
        for (const VirtualStoreLayout* Layout : {&Process64, &Process32On64}) {
            EXPECT_EQ(VirtualStorePathOf(Each.File, *Layout), Expected) << Narrow(Each.File);
        }
        EXPECT_EQ(VirtualStorePathOf(Each.File, Windows32), Each.On32BitWindows ? Expected : std::nullopt)
            << Narrow(Each.File) << " on 32-bit Windows";
    }
}

std::wstring Environment(const wchar_t* Name) {
    wchar_t Value[MAX_PATH + 1];
    const DWORD Length = GetEnvironmentVariableW(Name, Value, MAX_PATH + 1);
    return Length == 0 || Length > MAX_PATH ? std::wstring() : std::wstring(Value, Length);
}

bool Holds(const std::vector<std::wstring>& Folders, const std::wstring& Folder) {
    return std::any_of(Folders.begin(), Folders.end(), [&](const std::wstring& Each) { return SameName(Each, Folder); });
}

// The environment names the same folders by other means: it is the check, not the rule.
TEST(VirtualStorePathTest, ThisMachinesLayoutHoldsBothProgramFilesAndTheWindowsFolder) {
    const std::optional<VirtualStoreLayout> Layout = KnownVirtualStore();
    ASSERT_TRUE(Layout.has_value());
    EXPECT_TRUE(SameName(Layout->Root, Environment(L"LOCALAPPDATA") + L"\\VirtualStore")) << Narrow(Layout->Root);
    EXPECT_TRUE(Holds(Layout->Protected, Environment(L"ProgramFiles")));
    EXPECT_TRUE(Holds(Layout->Protected, Environment(L"SystemRoot")));
    // Either width of process on 64-bit Windows knows both Program Files.
    const std::wstring Other = sizeof(void*) == 8 ? Environment(L"ProgramFiles(x86)") : Environment(L"ProgramW6432");
    if (!Other.empty()) {
        EXPECT_TRUE(Holds(Layout->Protected, Other)) << Narrow(Other);
    }
    for (const std::wstring& Folder : Layout->Protected) {
        EXPECT_FALSE(Folder.empty() || Folder.back() == L'\\') << Narrow(Folder);
    }
}

// Sets a value of the machine's user account control policy for the life of the object (a
// missing value, as it was, is removed again); nothing is set when this user may not.
class Policy {
public:
    Policy() {
        Opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                                 nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &Key,
                                 nullptr) == ERROR_SUCCESS;
        for (auto& [Name, Value] : Saved) {
            DWORD Size = sizeof(DWORD), Read = 0;
            if (Opened && RegGetValueW(Key, nullptr, Name, RRF_RT_REG_DWORD, nullptr, &Read, &Size) == ERROR_SUCCESS) {
                Value = Read;
            }
        }
    }
    ~Policy() {
        if (!Opened) return;
        for (const auto& [Name, Value] : Saved) {
            if (Value) {
                Set(Name, *Value);
            } else {
                RegDeleteValueW(Key, Name);
            }
        }
        RegCloseKey(Key);
    }
    bool Set(const wchar_t* Name, DWORD Value) {
        return Opened && RegSetValueExW(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof(Value)) ==
                             ERROR_SUCCESS;
    }

private:
    HKEY Key = nullptr;
    bool Opened = false;
    std::pair<const wchar_t*, std::optional<DWORD>> Saved[2] = {{L"EnableLUA", {}}, {L"EnableVirtualization", {}}};
};

TEST(VirtualStorePathTest, EitherPolicySwitchesVirtualisationOff) {
    Policy Machine;
    if (!Machine.Set(L"EnableLUA", 1) || !Machine.Set(L"EnableVirtualization", 1)) {
        GTEST_SKIP() << "this user may not change the machine's policy";
    }
    EXPECT_TRUE(MachineVirtualises()) << "32-bit programs run on every machine these tests run on";
    EXPECT_TRUE(CurrentVirtualStore().has_value());
    Machine.Set(L"EnableVirtualization", 0);
    EXPECT_FALSE(MachineVirtualises());
    EXPECT_FALSE(CurrentVirtualStore().has_value());
    Machine.Set(L"EnableVirtualization", 1);
    Machine.Set(L"EnableLUA", 0);
    EXPECT_FALSE(MachineVirtualises());
}

// A program names its folder as it likes; the rule sees the folder the name leads to.
TEST(VirtualStorePathTest, ShortNamesRelativeStepsAndSlashesLeadToTheSameCopy) {
    const std::wstring ProgramFiles = Environment(L"ProgramFiles");
    ASSERT_FALSE(ProgramFiles.empty());
    const std::wstring Folder = ProgramFiles + L"\\kestrune-test-" + std::to_wstring(GetCurrentProcessId());
    std::error_code Failed;
    std::filesystem::create_directories(Folder, Failed);
    if (Failed) GTEST_SKIP() << "this user may not make a folder in Program Files";
    const std::unique_ptr<const std::wstring, void (*)(const std::wstring*)> Made(
        &Folder, [](const std::wstring* Gone) { RemoveDirectoryW(Gone->c_str()); });
    Policy Machine;
    if (!Machine.Set(L"EnableLUA", 1)) GTEST_SKIP() << "this user may not change the machine's policy";
    const std::optional<VirtualStoreLayout> Layout = CurrentVirtualStore();
    ASSERT_TRUE(Layout.has_value());
    const std::wstring Below = Folder.substr(2) + L"\\ABC.mdb";  // without "C:"
    const std::wstring Expected = Layout->Root + Below;

    std::wstring Short(MAX_PATH + 1, L'\0');
    Short.resize(GetShortPathNameW(Folder.c_str(), Short.data(), MAX_PATH + 1));
    std::wstring Slashed = Folder + L"/ABC.mdb";
    std::replace(Slashed.begin(), Slashed.end(), L'\\', L'/');
    const std::wstring Names[] = {
        Folder + L"\\ABC.mdb",
        Short + L"\\ABC.mdb",
        Folder.substr(0, 3) + L"apps\\..\\" + Folder.substr(3) + L"\\.\\ABC.mdb",
        Slashed,
    };
    for (const std::wstring& Name : Names) {
        const std::optional<std::wstring> Copy = RedirectedPathOf(Name);
        EXPECT_TRUE(Copy && SameName(*Copy, Expected)) << Narrow(Name) << " -> " << Narrow(Copy.value_or(L"nothing"));
    }
    EXPECT_EQ(RedirectedPathOf(Folder + L"-not\\ABC.mdb").has_value(), true) << "a missing folder keeps its name";
    EXPECT_FALSE(RedirectedPathOf(Environment(L"TEMP") + L"\\ABC.mdb").has_value());
}

}  // namespace
}  // namespace kestrune::win32
