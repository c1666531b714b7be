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

#include "headless_controls.h"
#include "platform/win32/windows_services.h"
#include "platform/win32/window.h"
#include "ui/find_form.h"

namespace {

using namespace kestrune;

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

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
        const Answer Reply = Choose(Text, Style);
        Say("box " + std::to_string(static_cast<int>(Style)) + " " + Title.value_or(DefaultMessageTitle) + " | " +
            Text + " -> " + std::to_string(static_cast<int>(Reply)));
        return Reply;
    }

private:
    // A user who wants the update: takes every offer of it, searches no network drive, asks
    // for no other folder, and closes the program that holds a file a few times before
    // giving up.
    Answer Choose(const std::string& Text, MessageStyle Style) {
        if (StartsWith(Text, "Do you wish to update") || StartsWith(Text, "Update Kestrune in")) {
            return Style == MessageStyle::YesNoQuestion ? Answer::Yes : Answer::OK;
        }
        if (StartsWith(Text, "Please close all running copies")) return ++InUseAsked <= 3 ? Answer::OK : Answer::Cancel;
        switch (Style) {
        case MessageStyle::OkCancelQuestion:
        case MessageStyle::OkCancelInformation:
            return Answer::Cancel;
        case MessageStyle::YesNoQuestion:
            return Answer::No;
        default:
            return Answer::OK;
        }
    }

    win32::WindowsServices Real;
    int InUseAsked = 0;
};

// The location list as a window's list behaves: a selection that the text picks.
struct SelectableList : headless::LoggedList {
    int Selected = -1;
    int ListIndex() override { return Selected; }
    void SetListIndex(int Index) override { Selected = Index; }
    std::string Text() override { return Selected < 0 ? std::string() : Items.at(static_cast<std::size_t>(Selected)); }
    void SetText(const std::string& Entry) override {
        for (std::size_t Index = 0; Index < Items.size(); ++Index) {
            if (Items[Index] == Entry) {
                Selected = static_cast<int>(Index);
                return;
            }
        }
    }
};

}  // namespace

int main() {
    // A drive without a disk answers "not ready" instead of asking the user to insert one.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ScriptedMachine Machine;
    win32::HiddenFolderList Finder, Picker;
    headless::Controls Screen;
    SelectableList Locations;
    FormControls WithList{Screen.Form,  Finder,    Picker,             Screen.Expert,     Screen.Abort,
                          Screen.Drives, Locations, Screen.SearchLabel, Screen.StatusLabel};
    FindForm Form(Machine, WithList);
    try {
        Form.Activate();
        // Left with the window, the user presses Close.
        Say("close");
        Form.Dispatch(FormEvent::AbortButton_Click);
    } catch (const std::exception& Fault) {
        Say(std::string("fault ") + Fault.what());
        return 4;
    }
    Say("idle");
    return 3;
}
