// The simulated machine: it builds its rooms, answers the services from them and runs the
// program. Its divisions: building; faults and the counted operations; the services; the
// user's hand; running; looking at and describing the machine.
#include "sim/machine.h"

#include "platform/shared/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "platform/shared/profile.h"

namespace kestrune::sim {

namespace {

// Adds up the failed parts of the test now running, fatal or not. Outside a test it gives 0, so a
// machine built there counts as having no failures.
int FailuresSoFar() {
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!Test) return 0;
    const ::testing::TestResult* Result = Test->result();
    int Failed = 0;
    for (int Index = 0; Index < Result->total_part_count(); ++Index) Failed += Result->GetTestPartResult(Index).failed();
    return Failed;
}

}  // namespace

std::ostream& operator<<(std::ostream& Out, Outcome Value) {
    switch (Value) {
    case Outcome::Ended: return Out << "Ended";
    case Outcome::Waiting: return Out << "Waiting";
    case Outcome::Broken: return Out << "Broken";
    }
    return Out;
}

// ---- Building --------------------------------------------------------------------------------

Machine::Machine()
    : Boxes(Lines, Files), Parts(std::make_unique<Controls>(Part{*this, Lines, Files})), FailuresBefore(FailuresSoFar()) {
    // Files keeps its own copy of the program folder, to stand in for a current folder that no
    // test has named. It must be given here and in programFolder alike, or the two copies drift
    // apart.
    Files.programFolder(ProgramFolderText);
}

// The script is checked first, so that any failure the check reports is already in the count
// compared below.
Machine::~Machine() {
    Boxes.checkFinished();
    // Only the machine on which the test failed describes itself.
    if (FailuresSoFar() > FailuresBefore) std::cout << describe() << std::flush;
}

Machine& Machine::commandLine(std::string Text) {
    CommandLineText = std::move(Text);
    return *this;
}

Machine& Machine::drive(const std::string& Letter, unsigned Type, std::string Shown, bool Ready) {
    Files.drive(Letter, Type, std::move(Shown), Ready);
    return *this;
}

Machine& Machine::ready(const std::string& Letter, bool Ready) {
    Files.ready(Letter, Ready);
    return *this;
}

Machine& Machine::alias(const std::string& Letter, const std::string& Folder) {
    Files.alias(Letter, Folder);
    return *this;
}

Machine& Machine::folder(const std::string& Path, Mark Marks) {
    Files.folder(Path, Marks);
    return *this;
}

Machine& Machine::listsInLowerCase() {
    Files.LowerCaseLists = true;
    return *this;
}

Machine& Machine::file(const std::string& Path, std::string Contents, Mark Marks) {
    Files.file(Path, std::move(Contents), Marks);
    return *this;
}

Machine& Machine::remove(const std::string& Path) {
    Files.remove(Path);
    return *this;
}

Machine& Machine::setting(const std::string& Application, const std::string& Section, const std::string& Key,
                          std::string Value) {
    // The three names become one key, joined by a character that names do not normally contain, so
    // that "ab" with "c" and "a" with "bc" stay apart. Folding makes the lookup ignore ASCII case.
    // ReadSetting must build the key in the same way. Setting the same key again replaces the
    // value.
    Settings[Folded(Application + '\x1f' + Section + '\x1f' + Key)] = std::move(Value);
    return *this;
}

Machine& Machine::programFolder(std::string Path) {
    // Copied before the move on the next line empties Path.
    ProgramFolderText = Path;
    Files.programFolder(std::move(Path));
    return *this;
}

Machine& Machine::currentFolder(std::string Path) {
    Files.currentFolder(std::move(Path));
    return *this;
}

Machine& Machine::driveFolder(const std::string& Letter, const std::string& Folder) {
    Files.driveFolder(Letter, Folder);
    return *this;
}

Machine& Machine::lock(const std::string& Path) {
    Files.lock(Path);
    return *this;
}

Machine& Machine::writeProtect(const std::string& Letter, bool Protected) {
    Files.writeProtect(Letter, Protected);
    return *this;
}

Machine& Machine::virtualStore(std::string Root, std::vector<std::string> Protected) {
    Files.virtualStore(std::move(Root), std::move(Protected));
    return *this;
}

Machine& Machine::adminOnly(const std::string& Folder) {
    Files.adminOnly(Folder);
    return *this;
}

Machine& Machine::elevation(Elevation Answer) {
    ElevationAnswer = Answer;
    return *this;
}

Machine& Machine::unlock(const std::string& Path) {
    Files.unlock(Path);
    return *this;
}

Machine& Machine::windowState(WindowState NewState) {
    // Written straight into the window's part: no form event is dispatched, so the program learns
    // of it only when it next looks.
    Parts->Form.Now = NewState;
    return *this;
}

Machine& Machine::windowSize(double Width, double Height) {
    Parts->Form.OuterWidth = Width;
    Parts->Form.OuterHeight = Height;
    return *this;
}

Machine& Machine::screenSize(double Width, double Height) {
    Parts->Form.ScreenW = Width;
    Parts->Form.ScreenH = Height;
    return *this;
}

Machine& Machine::clockStep(std::int64_t Milliseconds) {
    // The clock moves by this much at each reading and not between readings. From 0 with a step of
    // 10, CurrentTime gives 0, 10, 20. advanceClock moves it once, without a reading.
    ClockStep = Milliseconds;
    return *this;
}

Machine& Machine::advanceClock(std::int64_t Milliseconds) {
    Clock += Milliseconds;
    return *this;
}

Machine& Machine::answer(std::string Text, MessageStyle Style, std::string BoxTitle, Answer Reply, std::function<void()> Then) {
    Boxes.answer(std::move(Text), Style, std::move(BoxTitle), Reply, std::move(Then));
    return *this;
}

Machine& Machine::respond(std::function<Answer(const Box&)> NewResponder) {
    Boxes.respond(std::move(NewResponder));
    return *this;
}

Machine& Machine::atYield(int N, UserAction Action) {
    // Yields count from 1, since YieldToUi raises its count before it asks which actions are due.
    Boxes.atYield(N, std::move(Action));
    return *this;
}

Machine& Machine::when(std::function<bool()> Condition, UserAction Action) {
    Boxes.when(std::move(Condition), std::move(Action));
    return *this;
}

// ---- Faults and the counted operations -------------------------------------------------------

Machine& Machine::fail(Op What, std::string Subject, int Number, std::string Description, Times How) {
    Boxes.fail(What, std::move(Subject), Number, std::move(Description), How);
    return *this;
}

Machine& Machine::failFileOperation(int N, int Number, std::string Description, Times How) {
    Boxes.failFileOperation(N, Number, std::move(Description), How);
    return *this;
}

bool Machine::countdownFired() const { return Boxes.countdownFired(); }

Machine& Machine::afterEachChange(std::function<void(const std::string&)> Check) {
    // Holds one check at a time: a second call replaces the first. It runs at the end of
    // changed(), when the change is already in the list and the transcript.
    ChangeCheck = std::move(Check);
    return *this;
}

// Every call into the machine passes here, so a program that goes on after its end is caught.
void Machine::alive() {
    // The flag keeps this to one report per machine, however many calls follow. The call itself
    // still goes ahead.
    if (Ended && !RanAfterEnd) {
        RanAfterEnd = true;
        ADD_FAILURE() << "the program ran on after EndProgram";
    }
}

// The entry of a service that is not a file operation. The call is counted before a fault may
// strike it, so calls() includes the calls that failed.
void Machine::touch(Op What, const std::string& Subject) {
    alive();
    ++Calls[What];
    Boxes.strike(What, {Subject});
}

// The entry of each service that a file fault or the countdown can strike. A move set by before()
// runs first, so the operation meets the files as the move left them; only then is the call
// counted and offered to the faults. Several subjects let a fault on either the source or the
// target of a copy strike it.
void Machine::fileOperation(Op What, std::initializer_list<std::string> Subjects) {
    alive();
    for (auto Move = Moves.begin(); Move != Moves.end(); ++Move) {
        if (Move->first != What) continue;
        // Taken out and erased before it runs, because the move may itself call before() or reach
        // another file operation, and either could change Moves under the loop. It also makes each
        // move run once.
        const std::function<void()> Run = std::move(Move->second);
        Moves.erase(Move);
        Run();
        // One move per call: two moves set for the same operation run at its next two calls, in
        // the order they were set. Going on would also use an iterator that the erase has made
        // invalid.
        break;
    }
    ++Calls[What];
    Boxes.strikeFileOperation(What, Subjects);
}

// Runs an operation of the file system and rethrows its refusal as the failure that Lines makes of
// the same number and description. The decltype return keeps a reference a reference; plain auto
// would try to copy a Node, which cannot be copied because it owns its children.
template <class Body>
auto Machine::onFiles(Body&& Operation) -> decltype(Operation()) {
    try {
        return Operation();
    } catch (const OperationError& Failure) {
        throw Lines.failure(Failure.Number, Failure.Description);
    }
}

// The result refers to the node inside Files, so it must be used before anything removes that
// folder.
const FileSystem::Node& Machine::listFolder(const std::string& Path) {
    fileOperation(Op::ListFolder, {Path});
    return onFiles([&]() -> const FileSystem::Node& { return Files.openFolder(Path); });
}

// Called only once an operation has succeeded, so a struck or refused one leaves no entry. The
// test's check comes last and sees the change both made and recorded.
void Machine::changed(std::string Change) {
    Changes.push_back(Change);
    Lines.record(Line::Kind::End, "file change: " + Change);
    if (ChangeCheck) ChangeCheck(Change);
}

// ---- The services ----------------------------------------------------------------------------

std::string Machine::CommandLine() {
    touch(Op::CommandLine);
    return CommandLineText;
}

std::string Machine::ReadSetting(const std::string& Application, const std::string& Section, const std::string& Key) {
    // A fault is matched on the section alone, not on the application or the key. A setting that
    // does not exist reads as an empty string, just like one stored empty.
    touch(Op::ReadSetting, Section);
    const auto Found = Settings.find(Folded(Application + '\x1f' + Section + '\x1f' + Key));
    return Found == Settings.end() ? std::string() : Found->second;
}

bool Machine::ProbeFile(const std::string& Path) {
    fileOperation(Op::ProbeFile, {Path});
    return onFiles([&] { return Files.probe(Path); });
}

std::uint32_t Machine::GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                                const std::string& Default, char* Buffer, std::uint32_t Size,
                                                const std::string& FileName) {
    fileOperation(Op::ReadProfile, {FileName});
    // A missing file arrives as empty text and not as a failure, so ReadProfileString handles it
    // like a file that lacks the key.
    const std::string Contents = onFiles([&] { return Files.profileText(FileName); });
    return ReadProfileString(Contents, Section, Key, Default, Buffer, Size);
}

// The pattern of the services that change files: count the call and let a fault strike, then do
// the work, then record it. An exception in either of the first two steps skips the record.
void Machine::StageCopy(const std::string& Source, const std::string& Target) {
    fileOperation(Op::StageCopy, {Source, Target});
    onFiles([&] { Files.stageCopy(Source, Target); });
    changed("stage " + Source + " -> " + Target);
}

void Machine::CommitStaged(const std::string& Target) {
    fileOperation(Op::CommitStaged, {Target});
    onFiles([&] { Files.commitStaged(Target); });
    changed("commit " + Target);
}

// Never fails, so it is no file operation that a fault or the countdown can strike.
void Machine::DiscardStaged(const std::string& Target) noexcept {
    alive();
    // Recorded only if a staging file was there. The check from afterEachChange runs inside this
    // noexcept function, so it must not throw here: that would end the whole test process.
    if (Files.discardStaged(Target)) changed("discard " + Target);
}

void Machine::RemoveFile(const std::string& Path) {
    fileOperation(Op::RemoveFile, {Path});
    onFiles([&] { Files.removeFile(Path); });
    changed("remove " + Path);
}

FolderSeen Machine::SeeFolder(const std::string& Path) {
    fileOperation(Op::SeeFolder, {Path});
    return onFiles([&] { return Files.seeFolder(Path); });
}

std::optional<std::string> Machine::ResolvedName(const std::string&) {
    alive();
    // Every folder this machine can resolve it can also identify.
    return std::nullopt;
}

// A replacement as it was opened: its contents then, and which file it was.
struct Machine::Opened : OpenedFile {
    std::string Path;
    std::string Contents;
    // Compared in RemoveReplacement, to tell the opened file from another one made later under the
    // same path.
    unsigned long Serial = 0;
};

// The folder that an update holds: its changes land in that folder, wherever it has been moved
// to, and are described under the path that the update gave.
class Machine::Held : public HeldFolder {
public:
    // Takes over a folder that Files.holdFolder has already marked as held. File names are
    // appended to Path as they stand, so it must end in a backslash: "c:\abc\" and "ABC.mdb" give
    // "c:\abc\ABC.mdb" for faults and the transcript.
    Held(Machine& On, FileSystem::Node* Folder, std::string Path) : M(On), Node(Folder), Shown(std::move(Path)) {}
    // The hold lasts as long as this object, even when an exception ends the update. The machine
    // must outlive it, since M is a reference.
    ~Held() override { M.Files.releaseFolder(Node); }
    bool HasFile(const std::string& Name) override {
        // Counted under the same Op as ProbeFile, so a fault set on the full path strikes
        // whichever way the program probes. Stage and Commit share theirs with StageCopy and
        // CommitStaged in the same way.
        M.fileOperation(Op::ProbeFile, {Shown + Name});
        return M.onFiles([&] { return M.Files.probeIn(Node, Name); });
    }
    std::optional<std::string> Stage(OpenedFile& From, const std::string& Name) override {
        // Only a file from this machine's OpenReplacement will do; another kind of OpenedFile
        // makes the cast throw std::bad_cast.
        const Opened& Source = dynamic_cast<const Opened&>(From);
        M.fileOperation(Op::StageCopy, {Source.Path, Shown + Name});
        M.onFiles([&] { M.Files.stageIn(Node, Name, Source.Contents, Shown + Name); });
        M.changed("stage " + Source.Path + " -> " + Shown + Name);
        // The digest is taken from the contents held since the file was opened, the same bytes
        // that were staged, and not from the file as it now is on the drive.
        Sha256 Sum;
        Sum.Add(Source.Contents.data(), Source.Contents.size());
        return Sum.HexDigest();
    }
    void Commit(const std::string& Name) override {
        M.fileOperation(Op::CommitStaged, {Shown + Name});
        M.onFiles([&] { M.Files.commitIn(Node, Name, Shown + Name); });
        M.changed("commit " + Shown + Name);
    }
    void Discard(const std::string& Name) noexcept override {
        M.alive();
        if (M.Files.discardIn(Node, Name)) M.changed("discard " + Shown + Name);
    }

private:
    Machine& M;
    FileSystem::Node* Node;
    std::string Shown;
};

std::unique_ptr<HeldFolder> Machine::HoldFolder(const std::string& Folder) {
    fileOperation(Op::HoldFolder, {Folder});
    // A move set before HoldFolder has already run here, so a test can swap the folder just before
    // it is taken.
    FileSystem::Node* Node = onFiles([&] { return Files.holdFolder(Folder); });
    return std::make_unique<Held>(*this, Node, Folder);
}

std::unique_ptr<OpenedFile> Machine::OpenReplacement(const std::string& Path) {
    fileOperation(Op::OpenReplacement, {Path});
    const FileSystem::Node& File = onFiles([&]() -> const FileSystem::Node& { return Files.openFile(Path); });
    auto Made = std::make_unique<Opened>();
    Made->Path = Path;
    // A copy, so that a later change to the file on the drive does not alter what Stage writes.
    Made->Contents = File.Contents;
    Made->Serial = File.Serial;
    return Made;
}

void Machine::RemoveReplacement(OpenedFile& File) {
    const Opened& Source = dynamic_cast<const Opened&>(File);
    fileOperation(Op::RemoveFile, {Source.Path});
    onFiles([&] {
        const FileSystem::Node& Now = Files.openFile(Source.Path);
        // The path may by now lead to a different file. If the replacement was opened with serial
        // 7 and someone has since put a new file with serial 9 there, the removal is refused and
        // the new file stays.
        if (Now.Serial != Source.Serial) {
            throw OperationError(ErrorNumber::PathAccessError, Source.Path + " is no longer the file that was copied");
        }
        Files.removeFile(Source.Path);
    });
    changed("remove " + Source.Path);
}

std::optional<std::string> Machine::ReadKitFile(const std::string& Path) {
    fileOperation(Op::ReadKitFile, {Path});
    return onFiles([&]() -> std::optional<std::string> {
        const std::optional<std::string> Text = Files.contents(Path);
        // The limit is 1,048,576 bytes: a file of exactly that size is read, one byte more is
        // refused. A missing file gives an empty optional and no failure.
        if (Text && Text->size() > (std::size_t{1} << 20)) {
            throw OperationError(ErrorNumber::PathAccessError, Path + " is too large");
        }
        return Text;
    });
}

Machine& Machine::updating(const std::string& Folder, bool IsHeld) {
    Files.heldByAnotherUpdate(Folder, IsHeld);
    return *this;
}

Machine& Machine::swapFolders(const std::string& A, const std::string& B) {
    Files.swapFolders(A, B);
    return *this;
}

Machine& Machine::before(Op What, std::function<void()> Move) {
    Moves.emplace_back(What, std::move(Move));
    return *this;
}

std::string Machine::ProgramFolder() {
    touch(Op::ProgramFolder);
    return ProgramFolderText;
}

unsigned Machine::GetDriveTypeA(const std::string& Root) {
    // Neither counted nor open to faults; it only notices a program that runs on after its end.
    alive();
    return Files.driveType(Root);
}

DateTime Machine::CurrentTime() {
    touch(Op::CurrentTime);
    // The caller gets the time before the step is added.
    const std::int64_t Now = Clock;
    Clock += ClockStep;
    return {Now};
}

// Does not return. The exception unwinds the program to guarded(), or to UpdateElevated when the
// elevated step ends, and Ended is set first so that a later call into the machine is caught.
void Machine::EndProgram(ExitStatus How) {
    alive();
    Ended = true;
    Status = How;
    Lines.record(Line::Kind::End, std::string(Files.Elevated ? "elevated step" : "program") + " ended with status " +
                                      std::to_string(static_cast<int>(How)));
    throw ProgramEnded{};
}

std::optional<std::string> Machine::RedirectedPath(const std::string& Path) {
    touch(Op::RedirectedPath, Path);
    return Files.redirectedPath(Path);
}

bool Machine::NeedsElevation(const std::string& Path) {
    touch(Op::NeedsElevation, Path);
    // Answered before Files is asked, so on such a machine an unreachable drive or a missing
    // folder causes no failure here.
    if (ElevationAnswer == Elevation::Unavailable) return false;
    return onFiles([&] { return Files.needsAdministrator(Path); });
}

// Runs the elevated step to its end inside this call and returns its exit status. The step shares
// the files, script, clock and counts with the program that asked; only its window parts and form
// are its own. A declined request gives an empty result and changes no file.
std::optional<ExitStatus> Machine::UpdateElevated(const std::string& Folder, const std::string& SetName) {
    touch(Op::UpdateElevated, Folder);
    Lines.record(Line::Kind::User, "elevation asked for set " + Quoted(SetName) + " in " + Quoted(Folder));
    if (ElevationAnswer == Elevation::Unavailable) {
        ADD_FAILURE() << "elevation was asked for on a machine that cannot elevate";
        throw Lines.failure(ErrorNumber::PathAccessError, "Elevation is not available");
    }
    if (ElevationAnswer == Elevation::Declined) return std::nullopt;

    // A second program on the same machine and desktop: a window of its own that it never
    // shows, an administrator's rights, and an end of its own.
    Controls StepParts(Part{*this, Lines, Files});
    // Declared after StepParts, whose controls it uses, so that it is destroyed before them.
    FindForm Step(*this, StepParts.all());
    Files.Elevated = true;
    try {
        Step.ElevatedStep(Folder, SetName);
    } catch (const ProgramEnded&) {
    } catch (...) {
        // Any other exception passes on to the asking program, which must not keep an
        // administrator's rights.
        Files.Elevated = false;
        throw;
    }
    Files.Elevated = false;
    // The step's EndProgram set this flag on the shared machine. Left set, it would make the
    // asking program's next call look like one made after its end.
    Ended = false;
    const std::optional<ExitStatus> How = Status;
    // Cleared once copied, since the status belonged to the step and the asking program has not
    // ended.
    Status.reset();
    return How;
}

Answer Machine::ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& TitleText) {
    touch(Op::ShowMessage, Text);
    return Boxes.show(Text, Style, TitleText.value_or(DefaultMessageTitle));
}

void Machine::YieldToUi() {
    alive();
    ++YieldCount;
    Lines.record(Line::Kind::Yield, "yield " + std::to_string(YieldCount));
    // A copy, because an action may lead the program to yield again before it returns. The nested
    // yield raises YieldCount, while this loop goes on asking for the actions of its own yield.
    const int ThisYield = YieldCount;
    while (const std::optional<UserAction> Action = Boxes.due(ThisYield)) deliver(*Action);
}

// ---- The user's hand -------------------------------------------------------------------------

void Machine::deliver(const UserAction& Action) {
    using Kind = UserAction::Kind;
    // Handled before the form is made and its visibility checked, so a test can act while the
    // window is hidden.
    if (Action.What == Kind::Custom) return act(Action.Run);
    form();
    if (!Parts->Form.Visible) {
        ADD_FAILURE() << "a user event while the window is hidden";
        return;
    }
    switch (Action.What) {
    case Kind::ClickAbort: return clickAbort();
    case Kind::Esc: return pressEsc();
    case Kind::ClickExpert: return clickExpert();
    case Kind::Select: return selectEntry(Action.Index);
    case Kind::SelectText: return selectEntry(Action.Text);
    case Kind::ClearSelection: return selectEntry(-1);
    case Kind::ChooseDrive: return chooseDrive(Action.Text);
    case Kind::OpenFolder: return openFolder(Action.Text);
    case Kind::Custom: return;
    }
}

void Machine::act(const std::function<void()>& Run) {
    Lines.record(Line::Kind::User, "user: (the test acts)");
    Run();
}

void Machine::clickAbort() {
    Lines.record(Line::Kind::User, "user: click AbortButton " + Quoted(Parts->AbortButton.Text));
    Form->Dispatch(FormEvent::AbortButton_Click);
}

// Esc is the window's cancel key, which the abort button answers.
void Machine::pressEsc() {
    Lines.record(Line::Kind::User, "user: Esc");
    Form->Dispatch(FormEvent::AbortButton_Click);
}

void Machine::clickExpert() {
    Lines.record(Line::Kind::User, "user: click ExpertButton " + Quoted(Parts->ExpertButton.Text));
    Form->Dispatch(FormEvent::ExpertButton_Click);
}

// Index -1 clears the selection; with three entries, -1 to 2 are accepted. ADD_FAILURE does not
// stop the test, hence the returns after it.
void Machine::selectEntry(int Index) {
    Controls::ListPart& List = Parts->LocationList;
    if (!List.Shown) {
        ADD_FAILURE() << "a click on LocationList while it is hidden";
        return;
    }
    // The cast matters: compared with an unsigned size, -1 would turn into a huge number and be
    // refused.
    if (Index < -1 || Index >= static_cast<int>(List.Entries.size())) {
        ADD_FAILURE() << "LocationList has no entry " << Index;
        return;
    }
    Lines.record(Line::Kind::User, Index < 0 ? std::string("user: clears the selection") : "user: selects entry " + std::to_string(Index));
    // Selected before the event, so that the handler finds the new entry. Picking the entry
    // already selected still dispatches a click.
    List.select(Index);
    Form->Dispatch(FormEvent::LocationList_Click);
}

void Machine::selectEntry(const std::string& Text) {
    const std::vector<std::string>& Entries = Parts->LocationList.Entries;
    if (!Parts->LocationList.Shown) {
        ADD_FAILURE() << "a click on LocationList while it is hidden";
        return;
    }
    // The text must match exactly, case included; of several equal entries the first is taken.
    const auto Found = std::find(Entries.begin(), Entries.end(), Text);
    if (Found == Entries.end()) {
        ADD_FAILURE() << "LocationList has no entry " << Quoted(Text);
        return;
    }
    selectEntry(static_cast<int>(Found - Entries.begin()));
}

void Machine::chooseDrive(const std::string& Letter) {
    Controls::DrivePart& Box = Parts->DriveBox;
    if (!Box.Shown) {
        ADD_FAILURE() << "a drive chosen while DriveBox is hidden";
        return;
    }
    if (!Files.findDrive(Letter)) {
        ADD_FAILURE() << "DriveBox has no drive " << Letter;
        return;
    }
    // Only the letter and colon count, in either case, so "C:" matches a box that shows "c:
    // [label]". Choosing the same drive again is recorded but is no change, so no event follows.
    const bool Same = Folded(Box.selected().substr(0, 2)) == Folded(Letter.substr(0, 2));
    Lines.record(Line::Kind::User, "user: chooses drive " + Letter + (Same ? " (already chosen)" : ""));
    if (Same) return;
    Box.Chosen = Letter.substr(0, 2);
    Form->Dispatch(FormEvent::DriveBox_Change);
}

void Machine::openFolder(const std::string& Folder) {
    Controls::FolderPart& List = Parts->DirectoryBox;
    if (!List.Shown) {
        ADD_FAILURE() << "a folder opened while DirectoryBox is hidden";
        return;
    }
    List.start();
    const FileSystem::Node* Target = Files.folderAt(Folder);
    if (!Target) {
        ADD_FAILURE() << "no folder " << Quoted(Folder) << " to open";
        return;
    }
    Lines.record(Line::Kind::User, "user: opens folder " + Folder);
    // As on the real machines, the list only asks: the logic opens the folder.
    List.Selected = Folder;
    Form->Dispatch(FormEvent::DirectoryBox_Open);
}

// ---- Running ---------------------------------------------------------------------------------

FindForm& Machine::form() {
    // Made at first use, so the window settings a test gives while building are in place when the
    // form's constructor runs. Later calls return the same form.
    if (!Form) Form = std::make_unique<FindForm>(*this, Parts->all());
    return *Form;
}

// Turns the way Body finished into an Outcome: a plain return is Waiting, EndProgram is Ended, and
// a broken script or an escaped failure is Broken. Other exceptions pass through to the test
// framework.
Outcome Machine::guarded(const std::function<void()>& Body) {
    if (Ended) {
        ADD_FAILURE() << "the program has ended already";
        return Outcome::Ended;
    }
    try {
        Body();
        return Outcome::Waiting;
    } catch (const ProgramEnded&) {
        return Outcome::Ended;
    } catch (const ScriptBroken&) {
        return Outcome::Broken;
    } catch (const OperationError& Failure) {
        // On a real machine this failure would reach the runtime and end the program badly.
        ADD_FAILURE() << "a failure escaped to the runtime: error " << Failure.Number << " - " << Failure.Description;
        return Outcome::Broken;
    }
}

Outcome Machine::run() {
    form();
    Lines.record(Line::Kind::Window, "window shown by the runtime");
    return guarded([&] { Form->Activate(); });
}

// Delivers the action from outside the program, while it waits for events; actions set with
// atYield or when reach deliver() from within a yield instead.
Outcome Machine::user(const UserAction& Action) {
    return guarded([&] { deliver(Action); });
}

Outcome Machine::call(const std::function<void(FindForm&)>& Procedure) {
    return guarded([&] { Procedure(form()); });
}

// ---- Looking at and describing the machine ---------------------------------------------------

bool Machine::exists(const std::string& Path) const { return contents(Path).has_value(); }

std::optional<std::string> Machine::contents(const std::string& Path) const { return Files.contents(Path); }

std::vector<std::string> Machine::subfolders(const std::string& Folder) {
    // Read through the same kind of part as DirectoryBox, so the test gets the list that the
    // program would. It goes through listFolder, so it counts as a ListFolder call and a fault can
    // strike it.
    Controls::FolderPart Reader(Part{*this, Lines, Files}, "a folder list", false);
    Reader.read(listFolder(Folder));
    return Reader.SubFolders;
}

std::vector<std::string> Machine::labelHistory(Which Label) const {
    return (Label == Which::Status ? Parts->StatusLabel : Parts->SearchLabel).History;
}

std::string Machine::label(Which Label) const { return (Label == Which::Status ? Parts->StatusLabel : Parts->SearchLabel).Text; }
std::string Machine::title() const { return Parts->Form.Title; }
bool Machine::windowVisible() const { return Parts->Form.Visible; }
int Machine::left() const { return Parts->Form.Left; }
int Machine::top() const { return Parts->Form.Top; }
std::string Machine::abortCaption() const { return Parts->AbortButton.Text; }
std::string Machine::expertCaption() const { return Parts->ExpertButton.Text; }
std::vector<std::string> Machine::locations() const { return Parts->LocationList.Entries; }
bool Machine::locationsVisible() const { return Parts->LocationList.Shown; }
int Machine::selection() const { return Parts->LocationList.Selected; }
bool Machine::pickersVisible() const { return Parts->DriveBox.Shown && Parts->DirectoryBox.Shown; }
std::string Machine::pickedFolder() const {
    Parts->DirectoryBox.start();
    return Parts->DirectoryBox.Open;
}

int Machine::calls(Op What) const {
    // Looked up with find, because operator[] would add an entry and cannot be used in a const
    // method. An operation never called gives 0.
    const auto Found = Calls.find(What);
    return Found == Calls.end() ? 0 : Found->second;
}

std::string Machine::describe() const {
    std::ostringstream Out;
    Out << "---- simulated machine ----\n";
    Out << "command line " << Quoted(CommandLineText) << ", program folder " << Quoted(ProgramFolderText)
        << ", current folder " << Quoted(Files.currentFolderText()) << "\n";
    Files.describe(Out);
    for (const auto& [Key, Value] : Settings) {
        std::string Shown = Key;
        // The separator inside the key does not print, so it is shown as a backslash.
        std::replace(Shown.begin(), Shown.end(), '\x1f', '\\');
        Out << "  setting " << Shown << " = " << Quoted(Value) << "\n";
    }
    Parts->describe(Out);
    Boxes.describe(Out);
    const std::vector<Line>& All = Lines.all();
    Out << "---- transcript (" << All.size() << " lines) ----\n";
    // Keeps the last 400 lines: with 450 the output starts at index 50 and reports 50 earlier
    // lines. The comparison comes first because the unsigned subtraction would wrap round for a
    // shorter transcript.
    const std::size_t From = All.size() > 400 ? All.size() - 400 : 0;
    if (From > 0) Out << "  ... " << From << " earlier lines\n";
    for (std::size_t Index = From; Index < All.size(); ++Index) Out << "  " << All[Index].Text << "\n";
    return Out.str();
}

}  // namespace kestrune::sim
