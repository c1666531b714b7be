// Tests of the loading of system DLLs: only System32's copy is ever loaded, and what is
// missing is an OperationError.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/win32/system_dlls.h"

namespace kestrune::win32 {
namespace {

std::wstring ExeFolder() {
    wchar_t Path[MAX_PATH];
    DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Exe(Path, Length);
    return Exe.substr(0, Exe.find_last_of(L'\\'));
}

// A DLL left beside the test exe under a name that System32 does not hold; it leaves
// NAME.loaded beside itself when it is loaded.
class PlantedDll : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring Source = ExeFolder() + L"\\" L"" KESTRUNE_PLANTED_DLL;
        ASSERT_TRUE(CopyFileW(Source.c_str(), Path.c_str(), FALSE)) << "no planted DLL at the test exe";
        DeleteFileW(Marker.c_str());
    }
    void TearDown() override {
        DeleteFileW(Path.c_str());
        DeleteFileW(Marker.c_str());
    }
    bool Loaded() const { return GetFileAttributesW(Marker.c_str()) != INVALID_FILE_ATTRIBUTES; }

    const wchar_t* Name = L"kestrune-planted-probe.dll";
    std::wstring Path = ExeFolder() + L"\\" + Name;
    std::wstring Marker = Path + L".loaded";
};

TEST_F(PlantedDll, SystemFunctionNeverLoadsTheDllBesideTheExe) {
    EXPECT_THROW(SystemFunctionAddress(Name, "WNetGetConnectionW"), OperationError);
    EXPECT_FALSE(Loaded());
    // The DLL itself loads: it was the search that left it out.
    HMODULE Module = LoadLibraryW(Path.c_str());
    ASSERT_NE(Module, nullptr);
    EXPECT_TRUE(Loaded());
    FreeLibrary(Module);
}

TEST_F(PlantedDll, RestrictedSearchLeavesTheExeFolderOut) {
    HMODULE Before = LoadLibraryW(Name);
    ASSERT_NE(Before, nullptr) << "the exe's folder is searched before the restriction";
    FreeLibrary(Before);
    DeleteFileW(Marker.c_str());

    EXPECT_TRUE(RestrictDllSearch()) << "the search could not be kept to System32";
    HMODULE After = LoadLibraryW(Name);
    EXPECT_EQ(After, nullptr);
    if (After != nullptr) FreeLibrary(After);
    EXPECT_FALSE(Loaded());
}

struct Lookup {
    const wchar_t* Dll;
    const char* Function;
    bool Found;
};

TEST(SystemFunction, FindsWhatSystem32HoldsAndFailsOtherwise) {
    const Lookup Cases[] = {
        {L"mpr.dll", "WNetGetConnectionW", true},
        {L"mpr.dll", "KestruneNoSuchFunction", false},
        {L"kestrune-no-such.dll", "WNetGetConnectionW", false},
    };
    for (const Lookup& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Function));
        if (Case.Found) {
            EXPECT_NE(SystemFunctionAddress(Case.Dll, Case.Function), nullptr);
            continue;
        }
        try {
            SystemFunctionAddress(Case.Dll, Case.Function);
            ADD_FAILURE() << "no OperationError";
        } catch (const OperationError& Failure) {
            // The message names what is missing, so that a user's report says it.
            const std::string Missing = Case.Function[0] == 'K' ? Case.Function : "kestrune-no-such.dll";
            EXPECT_NE(Failure.Description.find(Missing), std::string::npos) << Failure.Description;
        }
    }
}

TEST(SystemFunction, CallsTheSystemFunction) {
    auto GetConnection = SystemFunction<DWORD(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD)>(L"mpr.dll", "WNetGetConnectionW");
    wchar_t Share[MAX_PATH];
    DWORD Length = MAX_PATH;
    // A drive letter that is no network drive has no share.
    EXPECT_NE(GetConnection(L"c:", Share, &Length), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace kestrune::win32
