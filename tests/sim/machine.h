// The simulated machine: every service and control that FindForm sees, in memory, built like
// a test fixture. It models only what the logic can observe: drives, folders and files with
// their contents and marks, the settings store, the command line, the program and current
// folders, a clock, the window and its controls. Message boxes are answered from a script,
// user events arrive at chosen yields, and any operation can be made to fail.
//
// A test builds the machine, runs the program and asserts on the transcript and the files:
//
//   Machine m;
//   m.commandLine("ABC 3").drive("c:", DriveType::Fixed)
//    .file("c:\\apps\\kestrune\\ABC.mdb", "old");
//   m.answer("Update Kestrune in c:\\apps\\kestrune\\?", MessageStyle::OkCancelQuestion,
//            "Kestrune", Answer::OK);
//   EXPECT_EQ(m.run(), Outcome::Ended);
//
// Mistakes in the script (a box that was not expected, a click on a hidden control) fail the
// test where they happen; a failing test prints the machine and its transcript.
//
// Its rooms: the file system (file_system.h), the window and its controls (controls.h), the
// script of boxes, user actions and faults (script.h), the transcript (transcript.h); this
// class builds them, answers the services from them and runs the program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/services.h"
#include "sim/controls.h"
#include "sim/file_system.h"
#include "sim/script.h"
#include "sim/transcript.h"
#include "ui/find_form.h"

namespace kestrune::sim {

/// Thrown by EndProgram. It is neither an OperationError nor a std::exception, so nothing in
/// the logic can catch it on the way back to the test.
struct ProgramEnded {};

/// How a run of the program (or a later user event) came out.
enum class Outcome {
    Ended,    // EndProgram was called
    Waiting,  // the window stays open, waiting for the user
    Broken,   // the script was violated or a failure escaped; the test has already failed
};
std::ostream& operator<<(std::ostream& Out, Outcome Value);

enum class Which { Status, Search };

/// How the system's prompt for an administrator's rights is answered.
enum class Elevation { Unavailable, Granted, Declined };

class Machine : public Services, private ControlHost {
public:
    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Building the machine --------------------------------------------------------------

    Machine& commandLine(std::string Text);
    /// A drive with its letter ("c:"), type and, optionally, what the drive list shows after
    /// the letter (a label or a share name, shown in brackets).
    Machine& drive(const std::string& Letter, unsigned Type, std::string Shown = "", bool Ready = true);
    Machine& ready(const std::string& Letter, bool Ready);
    /// A drive letter that names a folder: a second path to the same files, not listed among
    /// the drives.
    Machine& alias(const std::string& Letter, const std::string& Folder);
    Machine& folder(const std::string& Path, Mark Marks = Mark::None);
    /// The folder lists give their paths in lower case from now on, as the Windows machine's
    /// list does.
    Machine& listsInLowerCase();
    Machine& file(const std::string& Path, std::string Contents = "", Mark Marks = Mark::None);
    Machine& remove(const std::string& Path);
    Machine& setting(const std::string& Application, const std::string& Section, const std::string& Key,
                     std::string Value);
    Machine& programFolder(std::string Path);
    Machine& currentFolder(std::string Path);
    /// The folder that a drive's own current folder is (where "d:" alone leads).
    Machine& driveFolder(const std::string& Letter, const std::string& Folder);
    /// The files held open elsewhere: writing, replacing or removing them fails with 70.
    Machine& lock(const std::string& Path);
    Machine& unlock(const std::string& Path);
    /// A drive whose medium may not be written (a CD, a write-protected share): every change
    /// on it fails with 75.
    Machine& writeProtect(const std::string& Letter, bool Protected = true);
    /// The current user's VirtualStore: a legacy program's writes to files in the Protected
    /// folders ("c:\program files") go to Root + the file's path below its drive's root.
    /// Without it the machine redirects nothing, as where virtualisation is off.
    Machine& virtualStore(std::string Root, std::vector<std::string> Protected);
    /// Another program's update holds the folder (made if need be): an update of it waits as
    /// for a file in use, until the test lets go (Held false).
    Machine& updating(const std::string& Folder, bool IsHeld = true);
    /// The two folders trade places (someone renames one away and the other in its place).
    Machine& swapFolders(const std::string& A, const std::string& B);
    /// Runs Move just before the first call of operation What, as someone who waits for it.
    Machine& before(Op What, std::function<void()> Move);
    /// A folder (made if need be) in which only an administrator may create, replace or remove
    /// files: such changes fail with 75 except in the elevated update step.
    Machine& adminOnly(const std::string& Folder);
    /// The answer to the prompt for an administrator's rights. Without one the machine cannot
    /// raise rights at all, as on Linux. Granted runs the elevated update step on this machine,
    /// in a FindForm and window of its own; its end does not end the program that asked.
    Machine& elevation(Elevation Answer);

    Machine& windowState(WindowState State);
    Machine& windowSize(double Width, double Height);
    Machine& screenSize(double Width, double Height);
    /// How far the clock moves at each reading, in milliseconds.
    Machine& clockStep(std::int64_t Milliseconds);
    Machine& advanceClock(std::int64_t Milliseconds);

    // ---- The script ------------------------------------------------------------------------

    /// The next message box must show this text, style and title (the title bar's text); it
    /// is answered with Reply, then Then runs.
    Machine& answer(std::string Text, MessageStyle Style, std::string Title, Answer Reply,
                    std::function<void()> Then = {});
    /// Answers every box that the script does not name, in place of failing the test: for
    /// sweeps whose boxes depend on where the fault struck.
    Machine& respond(std::function<Answer(const Box&)> Responder);
    /// Delivers Action inside the N-th call of YieldToUi, counted from 1 over the whole run.
    Machine& atYield(int N, UserAction Action);
    /// Delivers Action at the first yield at which Condition holds.
    Machine& when(std::function<bool()> Condition, UserAction Action);

    // ---- Faults ----------------------------------------------------------------------------

    /// Operation What fails with Number and Description when its path (or, for settings, its
    /// section) names Subject; an empty Subject matches every call.
    Machine& fail(Op What, std::string Subject, int Number, std::string Description, Times How = Times::Always);
    /// Counts file operations (probes, profile reads, copies, removals, folder comparisons and
    /// listings) from now on and fails the N-th, and with Always every one after it too.
    Machine& failFileOperation(int N, int Number, std::string Description, Times How = Times::Once);
    /// Whether the countdown reached its operation.
    bool countdownFired() const;
    /// Runs after every change to the files, for invariants that must hold at each instant.
    Machine& afterEachChange(std::function<void(const std::string& Change)> Check);

    // ---- Running ---------------------------------------------------------------------------

    /// Creates FindForm if need be and activates its window, as the runtime does at start.
    Outcome run();
    /// A user action on the idle window, after the activation has returned.
    Outcome user(const UserAction& Action);
    /// Calls one of FindForm's procedures directly, as the program would.
    Outcome call(const std::function<void(FindForm&)>& Procedure);
    FindForm& form();
    bool ended() const { return Ended; }

    // ---- Looking at the machine ------------------------------------------------------------

    bool exists(const std::string& Path) const;
    std::optional<std::string> contents(const std::string& Path) const;
    /// The subfolders that a folder list shows for Folder, read as the list reads it: a file
    /// operation that faults strike and that fails as the list does.
    std::vector<std::string> subfolders(const std::string& Folder);
    const std::vector<Line>& transcript() const { return Lines.all(); }
    std::vector<std::string> lines(Line::Kind What) const { return Lines.lines(What); }
    const std::vector<Box>& boxes() const { return Boxes.boxes(); }
    std::vector<std::string> labelHistory(Which Label) const;
    std::string label(Which Label) const;
    std::string title() const;
    bool windowVisible() const;
    int left() const;
    int top() const;
    std::string abortCaption() const;
    std::string expertCaption() const;
    std::vector<std::string> locations() const;
    bool locationsVisible() const;
    int selection() const;
    bool pickersVisible() const;
    std::string pickedFolder() const;
    int yields() const { return YieldCount; }
    /// How often an operation was called (faulted calls included).
    int calls(Op What) const;
    /// The targets whose staging files exist, as the update named them.
    std::vector<std::string> staged() const { return Files.staged(); }
    /// The status that EndProgram was given; nothing while the program has not ended.
    std::optional<ExitStatus> exitStatus() const { return Status; }
    /// Every file-system change, in order: "stage <source> -> <target>", "commit <target>",
    /// "discard <target>", "remove <path>".
    const std::vector<std::string>& changes() const { return Changes; }
    std::string describe() const;
    friend std::ostream& operator<<(std::ostream& Out, const Machine& M) { return Out << M.describe(); }

    // ---- Services --------------------------------------------------------------------------

    std::string CommandLine() override;
    std::string ReadSetting(const std::string& Application, const std::string& Section, const std::string& Key) override;
    bool ProbeFile(const std::string& Path) override;
    std::uint32_t GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                           const std::string& Default, char* Buffer, std::uint32_t Size,
                                           const std::string& FileName) override;
    void StageCopy(const std::string& Source, const std::string& Target) override;
    void CommitStaged(const std::string& Target) override;
    void DiscardStaged(const std::string& Target) noexcept override;
    void RemoveFile(const std::string& Path) override;
    FolderSeen SeeFolder(const std::string& Path) override;
    std::optional<std::string> ResolvedName(const std::string& Path) override;
    std::string ProgramFolder() override;
    unsigned GetDriveTypeA(const std::string& Root) override;
    Answer ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& TitleText) override;
    void YieldToUi() override;
    DateTime CurrentTime() override;
    [[noreturn]] void EndProgram(ExitStatus How) override;
    std::optional<std::string> RedirectedPath(const std::string& Path) override;
    bool NeedsElevation(const std::string& Path) override;
    std::optional<ExitStatus> UpdateElevated(const std::string& Folder, const std::string& SetName) override;
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& Folder) override;
    std::unique_ptr<OpenedFile> OpenReplacement(const std::string& Path) override;
    void RemoveReplacement(OpenedFile& File) override;
    std::optional<std::string> ReadKitFile(const std::string& Path) override;

private:
    class Held;
    struct Opened;

    // What the controls ask of the machine.
    void alive() override;
    void touch(Op What) override { touch(What, ""); }
    const FileSystem::Node& listFolder(const std::string& Path) override;

    void touch(Op What, const std::string& Subject);
    void fileOperation(Op What, std::initializer_list<std::string> Subjects);
    /// Runs a file-system operation, recording the failure it raises.
    template <class Body>
    auto onFiles(Body&& Operation) -> decltype(Operation());
    void changed(std::string Change);
    Outcome guarded(const std::function<void()>& Body);

    // The user's hand: what it does to a control, then the event that the window raises.
    void deliver(const UserAction& Action);
    void act(const std::function<void()>& Run);
    void clickAbort();
    void pressEsc();
    void clickExpert();
    void selectEntry(int Index);
    void selectEntry(const std::string& Text);
    void chooseDrive(const std::string& Letter);
    void openFolder(const std::string& Folder);

    Transcript Lines;
    FileSystem Files;
    Script Boxes;
    std::unique_ptr<Controls> Parts;  // held apart: a look at a folder list opens it, even from a const look

    std::string CommandLineText;
    std::map<std::string, std::string> Settings;  // key: lower-cased "application\section\key"
    std::string ProgramFolderText = "c:\\updater";
    std::int64_t Clock = 0, ClockStep = 0;
    std::function<void(const std::string&)> ChangeCheck;

    std::vector<std::string> Changes;
    std::map<Op, int> Calls;
    int YieldCount = 0;
    bool Ended = false;
    std::optional<ExitStatus> Status;
    bool RanAfterEnd = false;
    Elevation ElevationAnswer = Elevation::Unavailable;

    std::vector<std::pair<Op, std::function<void()>>> Moves;
    int FailuresBefore = 0;
    std::unique_ptr<FindForm> Form;
};

}  // namespace kestrune::sim
