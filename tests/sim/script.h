// The simulated machine's script: the message boxes the test expects and their answers, the
// user's actions at chosen yields, and the faults that make operations fail.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/services.h"
#include "sim/transcript.h"

namespace kestrune::sim {

class FileSystem;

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
    CommandLine, ReadSetting, ProbeFile, ReadProfile, StageCopy, CommitStaged, RemoveFile, SeeFolder,
    HoldFolder, OpenReplacement, ReadKitFile, ProgramFolder, ListFolder, CurrentTime, ShowMessage, RedirectedPath, NeedsElevation, UpdateElevated,
    Hide, Show, Move, Repaint, WindowState, WindowSize, ScreenSize, SetTitle,
};

enum class Times { Once, Always };

/// A message box as it was shown.
struct Box {
    std::string Text;
    MessageStyle Style;
    std::string Title;  // what the title bar showed
    Answer Reply;
};

/// Unwinds a run whose script was violated; the test has failed already.
struct ScriptBroken {};

class Script {
public:
    /// Faults name their subjects as paths, which match however they are spelled on Files.
    Script(Transcript& ToLines, const FileSystem& OnFiles) : Lines(ToLines), Files(OnFiles) {}

    // ---- Message boxes ---------------------------------------------------------------------

    void answer(std::string Text, MessageStyle Style, std::string Title, Answer Reply, std::function<void()> Then);
    void respond(std::function<Answer(const Box&)> Responder);
    /// Answers a box as the program shows it, then runs what the script gave for after it.
    /// A box that the script does not expect breaks the run.
    Answer show(const std::string& Text, MessageStyle Style, const std::string& Title);
    const std::vector<Box>& boxes() const { return Shown; }

    // ---- User actions ----------------------------------------------------------------------

    void atYield(int N, UserAction Action);
    void when(std::function<bool()> Condition, UserAction Action);
    /// Takes the next action due at this yield off the list, so that a handler that yields in
    /// turn sees only the actions still pending.
    std::optional<UserAction> due(int Yield);

    // ---- Faults ----------------------------------------------------------------------------

    void fail(Op What, std::string Subject, int Number, std::string Description, Times How);
    void failFileOperation(int N, int Number, std::string Description, Times How);
    bool countdownFired() const { return CountdownHit; }
    /// Throws the fault given for What on one of Subjects, if there is one.
    void strike(Op What, std::initializer_list<std::string> Subjects);
    /// Counts a file operation down, then strikes as strike does.
    void strikeFileOperation(Op What, std::initializer_list<std::string> Subjects);

    // ---- The end of the test ---------------------------------------------------------------

    /// Fails the test for boxes never shown and actions never delivered.
    void checkFinished() const;
    /// The boxes still expected.
    void describe(std::ostream& Out) const;
    [[noreturn]] static void broken(const std::string& Why);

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

    Transcript& Lines;
    const FileSystem& Files;

    std::vector<Scripted> Expected;
    std::size_t Next = 0;
    std::function<Answer(const Box&)> Responder;
    std::vector<Box> Shown;

    std::vector<Pending> Events;

    std::vector<Fault> Faults;
    std::optional<Fault> Countdown;
    int CountdownLeft = 0;
    bool CountdownHit = false;
};

}  // namespace kestrune::sim
