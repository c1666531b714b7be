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

/// Something the user does to the window.
struct UserAction {
    enum class Kind { ClickAbort, ClickExpert, Esc, Select, SelectText, ClearSelection, ChooseDrive, OpenFolder, Custom };
    Kind What;
    int Index = -1;
    std::string Text = {};
    std::function<void()> Run = {};  // Custom only: something the test does at that moment
};

namespace Click {
inline const UserAction Abort{UserAction::Kind::ClickAbort};
inline const UserAction Expert{UserAction::Kind::ClickExpert};
}  // namespace Click
inline const UserAction PressEsc{UserAction::Kind::Esc};
/// Selects the entry at Index of LocationList, as a click on it does.
UserAction Select(int Index);
/// Selects the entry of LocationList whose text is Text.
UserAction Select(std::string Text);
UserAction ClearSelection();
/// Chooses the drive whose entry begins with Letter ("d:") in DriveBox.
UserAction ChooseDrive(std::string Letter);
/// Opens Folder ("c:\apps") in DirectoryBox.
UserAction OpenFolder(std::string Folder);
/// Runs the test's own code at that moment (a file appears, the main program closes).
UserAction Do(std::function<void()> Run);

/// The operations that can be made to fail.
enum class Op {
    CommandLine, ReadSetting, ProbeFile, ReadProfile, CopyOver, RemoveFile, IsSameFolder,
    ProgramFolder, ListFolder, CurrentTime, ShowMessage,
    Hide, Show, Move, Repaint, WindowState, WindowSize, ScreenSize, SetTitle,
};

enum class Times { Once, Always };

enum class Mark : unsigned { None = 0, Hidden = 1, System = 2 };
inline Mark operator|(Mark A, Mark B) { return static_cast<Mark>(static_cast<unsigned>(A) | static_cast<unsigned>(B)); }

/// A message box as it was shown.
struct Box {
    std::string Text;
    MessageStyle Style;
    std::string Title;  // what the title bar showed
    Answer Reply;
};

/// One line of what the machine showed or was asked to do.
struct Line {
    enum class Kind { Box, Label, Window, List, Control, User, Yield, End };
    Kind What;
    std::string Text;
};

enum class Which { Status, Search };

class Machine : public Services {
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
    const std::vector<Line>& transcript() const { return Lines; }
    std::vector<std::string> lines(Line::Kind What) const;
    const std::vector<Box>& boxes() const { return BoxesShown; }
    std::vector<std::string> labelHistory(Which Label) const;
    std::string label(Which Label) const;
    std::string title() const { return Title; }
    bool windowVisible() const { return Visible; }
    int left() const { return Left; }
    int top() const { return Top; }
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
    /// Every file-system change, in order: "copy <source> -> <target>", "remove <path>".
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
    void CopyOver(const std::string& Source, const std::string& Target) override;
    void RemoveFile(const std::string& Path) override;
    bool IsSameFolder(const std::string& A, const std::string& B) override;
    std::string ProgramFolder() override;
    unsigned GetDriveTypeA(const std::string& Root) override;
    Answer ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& TitleText) override;
    void YieldToUi() override;
    DateTime CurrentTime() override;
    [[noreturn]] void EndProgram() override;

    // The file system, folders and drives; public for the window's controls and for tests
    // that look at the machine's own promises.
    struct Node {
        std::string Name;
        bool Folder = false;
        std::string Contents;
        Mark Marks = Mark::None;
        std::vector<std::unique_ptr<Node>> Children;  // in creation order: the lister's order
        std::map<std::string, Node*> Index;          // by folded name
        Node* Parent = nullptr;
        Node* child(const std::string& ChildName) const;
        Node* add(std::string ChildName, bool IsFolder);
        void drop(const Node* Child);
    };
    struct Drive {
        std::string Letter;  // "c:" as given
        unsigned Type = DriveType::Fixed;
        std::string Shown;
        bool Ready = true;
        Node Root;
        Node* Current = nullptr;  // the drive's own current folder
        Node* AliasOf = nullptr;  // a second path to this folder; not an entry of the drive list
    };
    struct Place {  // a resolved path: the folder that holds it, and its last name
        Drive* On = nullptr;
        Node* Parent = nullptr;  // null when a folder on the way is missing
        Node* Top = nullptr;     // the root that ".." stops at
        int Error = 0;           // a bad name or an unknown drive
        std::string Name;        // empty for a folder named with a trailing backslash or a root
    };

    // Used by the controls.
    void record(Line::Kind What, std::string Text) const;
    OperationError raised(int Number, std::string Description) const;
    void alive();
    void touch(Op What, const std::string& Subject = "");
    std::vector<std::string> driveEntries() const;
    Node* openFolder(const std::string& Path, bool CountAsFileOperation);
    std::string pathOf(const Node* Folder) const;
    Drive* driveOf(const Node* Folder) const;
    Node* currentFolderNode() const;

private:
    struct Scripted {
        std::string Text;
        MessageStyle Style;
        std::string Title;
        Answer Reply;
        std::function<void()> Then;
    };
    struct Pending {
        int AtYield = 0;  // 0: when Condition holds
        std::function<bool()> Condition;
        UserAction Action;
    };
    struct Fault {
        Op What;
        std::string Subject;
        int Number;
        std::string Description;
        Times How;
        bool Spent = false;
    };
    class Controls;

    Drive* findDrive(const std::string& Letter) const;
    Drive& needDrive(const std::string& Letter);
    Place resolve(const std::string& Path, bool FromStart = false) const;
    Node* resolveNode(const Place& Where) const;
    Node* resolveFolderQuietly(const std::string& Path, bool FromStart = false) const;
    std::string identity(const std::string& Path) const;
    Node* makeFolders(const std::string& Path);
    void checkReady(const Place& Where) const;
    void fileOperation(Op What, std::initializer_list<std::string> Subjects);
    void injected(Op What, std::initializer_list<std::string> Subjects);
    bool locked(const std::string& Path) const;
    void changed(std::string Change);
    void deliver(const UserAction& Action);
    Outcome guarded(const std::function<void()>& Body);
    [[noreturn]] void broken(const std::string& Why);

    std::string CommandLineText;
    std::vector<std::unique_ptr<Drive>> Drives;
    std::map<std::string, std::string> Settings;  // key: lower-cased "application\section\key"
    std::string ProgramFolderText = "c:\\updater";
    std::optional<std::string> CurrentFolderText;
    std::vector<std::string> Locks;

    WindowState State = WindowState::Normal;
    double OuterWidth = 6840, OuterHeight = 3180;  // the client area and a plain frame
    double ScreenW = 15360, ScreenH = 11520;       // 1024 x 768 pixels at 15 twips each
    int Left = 1800, Top = 1545;
    bool Visible = true;  // the runtime shows the window, and showing it activates it
    std::string Title;

    std::int64_t Clock = 0, ClockStep = 0;

    std::vector<Scripted> Script;
    std::size_t NextScripted = 0;
    std::function<Answer(const Box&)> Responder;
    std::vector<Pending> Events;
    std::vector<Fault> Faults;
    std::optional<Fault> Countdown;
    int CountdownLeft = 0;
    bool CountdownHit = false;
    std::function<void(const std::string&)> ChangeCheck;

    mutable std::vector<Line> Lines;
    std::vector<Box> BoxesShown;
    std::vector<std::string> Changes;
    std::map<Op, int> Calls;
    int YieldCount = 0;
    bool Ended = false;
    bool RanAfterEnd = false;

    std::unique_ptr<Controls> Parts;
    int FailuresBefore = 0;
    std::unique_ptr<FindForm> Form;
};

/// Lower-case ASCII, as the machine's file system compares names.
std::string Folded(std::string Text);

}  // namespace kestrune::sim
