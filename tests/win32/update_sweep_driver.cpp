// The Windows program without its window, for the update's attack sweep under Wine: the real
// core and the real Windows services, with message boxes that write what they say to standard
// output and answer as a user who wants the update would. Everything the update does to files
// is the program's own code; only the drawing is left out, since the sweep must read every
// box's text.
//   update_sweep_driver.exe ABC 3     (as kestrune-updater.exe, beside the replacement files)
// Each box is one line on standard output: "box STYLE TITLE | TEXT -> ANSWER". The exit status
// is the program's own. Left with the window after the search, the user presses Close; 3 means
// the program still did not end, which is a fault.
#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/windows_services.h"
#include "platform/win32/window.h"
#include "sweep_driver.h"

namespace {

using namespace kestrune;

// Written at once and in one piece: the program ends with ExitProcess, which flushes nothing
// of the C library's buffers.
void Say(const std::string& Line) {
    const std::string Whole = Line + "\n";
    const HANDLE Out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::size_t Done = 0; Done < Whole.size();) {
        DWORD Wrote = 0;
        if (!WriteFile(Out, Whole.data() + Done, static_cast<DWORD>(Whole.size() - Done), &Wrote, nullptr) ||
            Wrote == 0) {
            return;
        }
        Done += Wrote;
    }
}

// The Windows machine with scripted boxes: every other service is the real one.
class ScriptedMachine final : public Services {
public:
    std::string CommandLine() override { return Real.CommandLine(); }
    std::string ReadSetting(const std::string& Application, const std::string& Section,
                            const std::string& Key) override {
        return Real.ReadSetting(Application, Section, Key);
    }
    bool ProbeFile(const std::string& Path) override { return Real.ProbeFile(Path); }
    std::uint32_t GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                           const std::string& Default, char* Buffer, std::uint32_t Size,
                                           const std::string& FileName) override {
        return Real.GetPrivateProfileStringA(Section, Key, Default, Buffer, Size, FileName);
    }
    void StageCopy(const std::string& Source, const std::string& Target) override { Real.StageCopy(Source, Target); }
    void CommitStaged(const std::string& Target) override { Real.CommitStaged(Target); }
    void DiscardStaged(const std::string& Target) noexcept override { Real.DiscardStaged(Target); }
    void RemoveFile(const std::string& Path) override { Real.RemoveFile(Path); }
    FolderSeen SeeFolder(const std::string& Path) override { return Real.SeeFolder(Path); }
    std::optional<std::string> ResolvedName(const std::string& Path) override { return Real.ResolvedName(Path); }
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& Folder) override { return Real.HoldFolder(Folder); }
    std::unique_ptr<OpenedFile> OpenReplacement(const std::string& Path) override { return Real.OpenReplacement(Path); }
    void RemoveReplacement(OpenedFile& File) override { Real.RemoveReplacement(File); }
    std::optional<std::string> ReadKitFile(const std::string& Path) override { return Real.ReadKitFile(Path); }
    std::string ProgramFolder() override { return Real.ProgramFolder(); }
    std::optional<std::string> RedirectedPath(const std::string& Path) override { return Real.RedirectedPath(Path); }
    bool NeedsElevation(const std::string& Path) override { return Real.NeedsElevation(Path); }
    std::optional<ExitStatus> UpdateElevated(const std::string& Folder, const std::string& SetName) override {
        return Real.UpdateElevated(Folder, SetName);
    }
    unsigned GetDriveTypeA(const std::string& Root) override { return Real.GetDriveTypeA(Root); }
    void YieldToUi() override {}
    DateTime CurrentTime() override { return Real.CurrentTime(); }
    [[noreturn]] void EndProgram(ExitStatus How) override { Real.EndProgram(How); }

    Answer ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& Title) override {
        const Answer Reply = User.Choose(Text, Style);
        Say(sweep::BoxLine(Text, Style, Title, Reply));
        return Reply;
    }

private:
    win32::WindowsServices Real;
    sweep::ScriptedUser User;
};

}  // namespace

int main() {
    // A drive without a disk answers "not ready" instead of asking the user to insert one.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ScriptedMachine Machine;
    win32::HiddenFolderList Finder, Picker;
    return sweep::RunForm(Machine, Finder, Picker, Say);
}
