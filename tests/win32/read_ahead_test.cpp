// The Windows lister's read-ahead under the real folder search, on real temporary folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "headless_controls.h"
#include "platform/win32/search_read_ahead.h"
#include "platform/win32/window.h"
#include "platform/win32/windows_services.h"
#include "ui/find_form.h"
#include "ui/layout.h"

namespace kestrune::win32 {
namespace {

using testing::MakeFolder;
using testing::Mark;
using testing::TempFolder;
using testing::WriteFile;

// Empty, as the type alone tells the test that the program would have ended. It is not an
// OperationError, so the handler in Search::Run lets it pass.
struct ProgramEnded {};

// The real services; a yield can press Stop Search as a click would, and program end unwinds
// to the test after ending the read-ahead as the real one does.
class SearchServices final : public Services {
public:
    std::string CommandLine() override { return Real.CommandLine(); }
    std::string ReadSetting(const std::string& A, const std::string& S, const std::string& K) override {
        return Real.ReadSetting(A, S, K);
    }
    bool ProbeFile(const std::string& Path) override { return Real.ProbeFile(Path); }
    std::uint32_t GetPrivateProfileStringA(const std::string& S, const std::string& K, const std::string& D, char* B,
                                           std::uint32_t N, const std::string& F) override {
        return Real.GetPrivateProfileStringA(S, K, D, B, N, F);
    }
    void StageCopy(const std::string& S, const std::string& T) override { Real.StageCopy(S, T); }
    void CommitStaged(const std::string& T) override { Real.CommitStaged(T); }
    void DiscardStaged(const std::string& T) noexcept override { Real.DiscardStaged(T); }
    void RemoveFile(const std::string& P) override { Real.RemoveFile(P); }
    FolderSeen SeeFolder(const std::string& P) override { return Real.SeeFolder(P); }
    std::optional<std::string> ResolvedName(const std::string& P) override { return Real.ResolvedName(P); }
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& F) override { return Real.HoldFolder(F); }
    std::unique_ptr<OpenedFile> OpenReplacement(const std::string& P) override { return Real.OpenReplacement(P); }
    void RemoveReplacement(OpenedFile& F) override { Real.RemoveReplacement(F); }
    std::optional<std::string> ReadKitFile(const std::string& P) override { return Real.ReadKitFile(P); }
    std::string ProgramFolder() override { return Real.ProgramFolder(); }
    std::optional<std::string> RedirectedPath(const std::string& P) override { return Real.RedirectedPath(P); }
    bool NeedsElevation(const std::string& P) override { return Real.NeedsElevation(P); }
    // Not passed on to the real services: a test must not start a second, elevated process. The
    // empty answer stands for no exit status.
    std::optional<ExitStatus> UpdateElevated(const std::string&, const std::string&) override { return std::nullopt; }
    unsigned GetDriveTypeA(const std::string& Root) override { return Real.GetDriveTypeA(Root); }
    // ADD_FAILURE marks the test as failed but does not leave the function, so an answer is still
    // needed for the caller to go on with.
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        ADD_FAILURE() << "no message box is expected here";
        return Answer::Cancel;
    }
    void YieldToUi() override {
        Real.YieldToUi();
        // Yields is raised before the comparison, so the first yield counts as 1 and the default
        // of -1 matches none. Testing for equality presses the button once, not at each later
        // yield. App stays null until the Search constructor has set it.
        if (++Yields == StopAtYield && App != nullptr) {
            Real.ReadAhead().Stop();
            App->Dispatch(FormEvent::AbortButton_Click);
        }
    }
    DateTime CurrentTime() override { return Real.CurrentTime(); }
    [[noreturn]] void EndProgram(ExitStatus) override {
        Real.ReadAhead().Shutdown();
        throw ProgramEnded{};
    }

    WindowsServices Real;
    FindForm* App = nullptr;
    int Yields = 0;
    int StopAtYield = -1;
};

// One complete search: form, controls, lister and services, wired together. The order of the
// members matters: Log, Machine and Lister come before the members built on them, and Machine
// outlives Lister, which may hold a pointer to its read-ahead. Machine.App points back into the
// same object, so a Search must not be copied or moved.
struct Search {
    Search(const std::string& Top, bool ReadAhead)
        : Start(Top + "\\"), Finder(Lister, Log), Screen(&Log), App(Machine, Screen.With(Finder, Picker)) {
        App.SetName = "ABC";
        Machine.App = &App;
        // This pointer is the one difference between the two kinds of run. Without it the
        // read-ahead exists but is given nothing to list.
        if (ReadAhead) Lister.ReadAheadWith(&Machine.Real.ReadAhead());
        Machine.Real.ReadAhead().SetEager(true);
    }
    std::vector<std::string> Run() {
        Machine.GetDriveTypeA("c:\\");
        try {
            App.FindFile(Start);
        } catch (const OperationError& Failure) {
            // A failure becomes a line of the log, so two runs that are compared must also fail
            // alike, at the same point.
            Log.push_back("ended " + std::to_string(Failure.Number));
        }
        Log.push_back("counted " + std::to_string(App.DirectoryCount) + ", found " + std::to_string(App.FoundCount));
        return Log;
    }
    std::string Start;
    std::vector<std::string> Log;
    SearchServices Machine;
    HiddenFolderList Lister;
    headless::LoggedFolderList Finder;
    HiddenFolderList Picker;
    headless::Controls Screen;
    FindForm App;
};

// Mixed fan-out and depth, mixed case, installations, decoys, hidden and system folders and
// system folder names; the same every time.
void MakeTree(const std::string& Folder, unsigned& Seed, int Depth, int& Left) {
    // The seed wraps around as unsigned arithmetic does, and the comma makes the lambda return
    // bits 16 to 30 of the new seed, 0 to 32767. Seed 17 becomes 1579902326, which gives 24107; at
    // depth 5 that is 24107 % 7 = 6 subfolders.
    auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7fff; };
    const unsigned Count = Depth == 0 ? 0 : Next() % (Depth > 2 ? 7 : 4);
    static const char* Names[] = {"Bin", "data", "Data_", "apps", "Kestrune", "windows", "WINNT", "x-1", "\xc3\xa9t\xc3\xa9", "zz"};
    // Left is shared by the whole recursion and is lowered only after a child's own subtree is
    // made. It can therefore drop below zero on the way back up, which is why the test is for
    // greater than zero and not for unequal.
    for (unsigned I = 0; I < Count && Left > 0; ++I, --Left) {
        std::string Child = Folder;
        Child += '\\';
        Child += Names[Next() % 10];
        // The index keeps siblings apart when the same name is drawn twice. It also turns
        // "windows" into "windows0", so the exact system folder names come only from case 4 below.
        Child += std::to_string(I);
        MakeFolder(Child);
        switch (Next() % 10) {
            case 0:
                for (const char* File : {"ABC.mdb", "ABC.ini", "msaccess.exe", "system.mdw", "utility.mda"}) {
                    WriteFile(Child + "\\" + File, "");
                }
                break;
            case 1: WriteFile(Child + "\\ABC.mdb", ""); break;
            case 2: Mark(Child, FILE_ATTRIBUTE_HIDDEN); break;
            case 3: Mark(Child, FILE_ATTRIBUTE_SYSTEM); break;
            case 4: MakeFolder(Child + "\\windows"); MakeFolder(Child + "\\windows\\system32"); break;
            default: break;
        }
        // Hidden and system folders get subtrees too, so entering one by mistake would show up as
        // further visits.
        MakeTree(Child, Seed, Depth - 1, Left);
    }
}

std::string Joined(const std::vector<std::string>& Lines) {
    std::string Text;
    for (const std::string& Line : Lines) Text += Line + "\n";
    return Text;
}

// Paths are compared part by part, not as plain text: "ab" is greater than "a", so c:\r\ab comes
// before everything under c:\r\a, although a backslash sorts after "B". Letters count as capitals,
// which puts "_" above "Z" and so ahead of it. Equal paths give true.
TEST(SearchOrderTest, FolderFirstThenGreaterNamesWithoutRegardToCase) {
    struct Case {
        const char* A;
        const char* B;
        bool ABeforeB;
    } Cases[] = {
        {"c:\\", "c:\\a", true},        {"c:\\r", "c:\\r\\a", true},    {"c:\\r\\a", "c:\\r", false},
        {"c:\\r\\B", "c:\\r\\a", true}, {"c:\\r\\a", "c:\\R\\A", true}, {"c:\\r\\ab", "c:\\r\\A", true},
        {"c:\\r\\a\\x", "c:\\r\\ab", false}, {"c:\\r\\_", "c:\\r\\z", true}, {"d:\\", "c:\\x", true},
    };
    for (const Case& C : Cases) EXPECT_EQ(SearchReaches(C.A, C.B), C.ABeforeB) << C.A << " before " << C.B;
}

// The same visits, labels, finds and counts with the read-ahead as without it.
TEST(ReadAheadSearch, SearchSeesTheSameWithAndWithoutReadAhead) {
    TempFolder Top;
    unsigned Seed = 17;
    int Left = 400;
    MakeTree(Top.Path(), Seed, 5, Left);
    Search Without(Top.Path(), false);
    const std::string Plain = Joined(Without.Run());
    // Both searches run over the same folder, so the full paths in their logs can be compared
    // directly.
    Search With(Top.Path(), true);
    const std::string Ahead = Joined(With.Run());
    EXPECT_NE(Plain.find("found "), std::string::npos) << "the tree holds installations";
    // Without this check the comparison below would also pass if the helpers had done nothing.
    EXPECT_GT(With.Machine.Real.ReadAhead().Helpers().Listed(), 0);
    EXPECT_EQ(Without.Machine.Real.ReadAhead().Helpers().Listed(), 0);
    EXPECT_EQ(Ahead, Plain);
}

// Stop Search during a read-ahead, then Close: no helper is left.
TEST(ReadAheadSearch, StopSearchThenCloseLeavesNoHelper) {
    TempFolder Top;
    for (int A = 0; A < 8; ++A) {
        std::string First = Top.Path();
        First += "\\a";
        First += std::to_string(A);
        MakeFolder(First);
        for (int B = 0; B < 8; ++B) {
            std::string Second = First;
            Second += "\\b";
            Second += std::to_string(B);
            MakeFolder(Second);
            for (int C = 0; C < 4; ++C) {
                std::string Third = Second;
                Third += "\\c";
                Third += std::to_string(C);
                MakeFolder(Third);
            }
        }
    }
    Search S(Top.Path(), true);
    // The tree must be large enough for the search to yield ten times before it is through, or the
    // button is never pressed.
    S.Machine.StopAtYield = 10;
    S.Run();
    EXPECT_TRUE(S.App.StopSearch);
    // The whole tree has 1 + 8 + 64 + 256 = 329 folders, the top one included; a lower count shows
    // that the search ended early.
    EXPECT_LT(S.App.DirectoryCount, 1 + 8 + 64 + 256);
    EXPECT_GT(S.Machine.Real.ReadAhead().Helpers().Listed(), 0);
    // The same click event that stopped the search now has to end the program, so the button gets
    // its Close caption first.
    S.Screen.Abort.Text = Caption::Close;
    EXPECT_THROW(S.App.Dispatch(FormEvent::AbortButton_Click), ProgramEnded);
    // The exception has left Machine alive, so its read-ahead can still be asked after EndProgram
    // has shut it down.
    EXPECT_EQ(S.Machine.Real.ReadAhead().Helpers().LiveHelpers(), 0);
}

}  // namespace
}  // namespace kestrune::win32
