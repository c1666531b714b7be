// The simulated machine. Its divisions: paths and the file system; building; faults and the
// countdown; the services; message boxes and user events; the window and its controls;
// running and describing the machine.
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "platform/profile.h"
#include "ui/layout.h"

namespace kestrune::sim {

namespace {

// Unwinds a run whose script was violated; the test has failed already.
struct ScriptBroken {};

bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

bool HasDrive(const std::string& Path) { return Path.size() >= 2 && IsLetter(Path[0]) && Path[1] == ':'; }

// A name that no file may have: the name rules of the machine's file system.
bool IsBadName(const std::string& Name) {
    return std::any_of(Name.begin(), Name.end(), [](char C) {
        return static_cast<unsigned char>(C) < 0x20 || std::string_view("<>\"|?*:").find(C) != std::string_view::npos;
    });
}

std::vector<std::string> SplitPath(const std::string& Text) {
    std::vector<std::string> Names;
    std::string Piece;
    for (const char C : Text) {
        if (C == '\\' || C == '/') {
            Names.push_back(Piece);
            Piece.clear();
        } else {
            Piece += C;
        }
    }
    Names.push_back(Piece);
    return Names;
}

const char* StyleName(MessageStyle Style) {
    switch (Style) {
    case MessageStyle::OkOnly: return "OkOnly(0)";
    case MessageStyle::OkCritical: return "OkCritical(16)";
    case MessageStyle::OkCancelQuestion: return "OkCancelQuestion(33)";
    case MessageStyle::YesNoQuestion: return "YesNoQuestion(36)";
    case MessageStyle::OkInformation: return "OkInformation(64)";
    case MessageStyle::OkCancelInformation: return "OkCancelInformation(65)";
    }
    return "unknown style";
}

const char* AnswerName(Answer Reply) {
    switch (Reply) {
    case Answer::OK: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    }
    return "?";
}

bool Offers(MessageStyle Style, Answer Reply) {
    switch (Style) {
    case MessageStyle::OkOnly:
    case MessageStyle::OkCritical:
    case MessageStyle::OkInformation: return Reply == Answer::OK;
    case MessageStyle::OkCancelQuestion:
    case MessageStyle::OkCancelInformation: return Reply == Answer::OK || Reply == Answer::Cancel;
    case MessageStyle::YesNoQuestion: return Reply == Answer::Yes || Reply == Answer::No;
    }
    return false;
}

// Where two texts differ, for a readable diff of a box that was not the one expected.
std::string Difference(const std::string& Expected, const std::string& Actual) {
    std::size_t At = 0;
    while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At]) ++At;
    return "  expected: \"" + Expected + "\"\n  shown:    \"" + Actual + "\"\n  first difference at character " +
           std::to_string(At) + ": expected \"" + Expected.substr(At, 12) + "\", shown \"" + Actual.substr(At, 12) + "\"\n";
}

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

}  // namespace

std::string Folded(std::string Text) {
    for (char& C : Text) {
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
    return Text;
}

std::ostream& operator<<(std::ostream& Out, Outcome Value) {
    switch (Value) {
    case Outcome::Ended: return Out << "Ended";
    case Outcome::Waiting: return Out << "Waiting";
    case Outcome::Broken: return Out << "Broken";
    }
    return Out;
}

UserAction Select(int Index) { return {UserAction::Kind::Select, Index, {}, {}}; }
UserAction Select(std::string Text) { return {UserAction::Kind::SelectText, -1, std::move(Text), {}}; }
UserAction ClearSelection() { return {UserAction::Kind::ClearSelection, -1, {}, {}}; }
UserAction ChooseDrive(std::string Letter) { return {UserAction::Kind::ChooseDrive, -1, std::move(Letter), {}}; }
UserAction OpenFolder(std::string Folder) { return {UserAction::Kind::OpenFolder, -1, std::move(Folder), {}}; }
UserAction Do(std::function<void()> Run) { return {UserAction::Kind::Custom, -1, {}, std::move(Run)}; }

// ---- The window and its controls -----------------------------------------------------------

class Machine::Controls {
public:
    explicit Controls(Machine& M)
        : Form(M), DirectoryFindBox(M, "DirectoryFindBox", false), DirectoryBox(M, "DirectoryBox", true),
          ExpertButton(M, "ExpertButton", Caption::ExpertMode), AbortButton(M, "AbortButton", Caption::StopSearch),
          DriveBox(M), LocationList(M), SearchLabel(M, "SearchLabel"), StatusLabel(M, "StatusLabel") {}

    FormControls all() {
        return {Form, DirectoryFindBox, DirectoryBox, ExpertButton, AbortButton, DriveBox, LocationList, SearchLabel, StatusLabel};
    }

    class WindowPart : public Window {
    public:
        explicit WindowPart(Machine& Of) : M(Of) {}
        void Hide() override {
            M.touch(Op::Hide);
            M.Visible = false;
            M.record(Line::Kind::Window, "window hidden");
        }
        void Show() override {
            M.touch(Op::Show);
            M.Visible = true;
            M.record(Line::Kind::Window, "window shown");
        }
        void Move(int NewLeft, int NewTop) override {
            M.touch(Op::Move);
            M.Left = NewLeft;
            M.Top = NewTop;
            M.record(Line::Kind::Window, "window moved to " + std::to_string(NewLeft) + ", " + std::to_string(NewTop));
        }
        void Repaint() override {
            M.touch(Op::Repaint);
            M.record(Line::Kind::Window, "window repainted");
        }
        WindowState State() override {
            M.touch(Op::WindowState);
            return M.State;
        }
        double Width() override {
            M.touch(Op::WindowSize);
            return M.OuterWidth;
        }
        double Height() override {
            M.touch(Op::WindowSize);
            return M.OuterHeight;
        }
        void SetTitle(const std::string& Text) override {
            M.touch(Op::SetTitle);
            M.Title = Text;
            M.record(Line::Kind::Window, "window title " + Quoted(Text));
        }
        double ScreenWidth() override {
            M.touch(Op::ScreenSize);
            return M.ScreenW;
        }
        double ScreenHeight() override {
            M.touch(Op::ScreenSize);
            return M.ScreenH;
        }

    private:
        Machine& M;
    };

    class LabelPart : public Label {
    public:
        LabelPart(Machine& Of, std::string Called) : M(Of), Name(std::move(Called)) {}
        void SetText(const std::string& NewText) override {
            M.alive();
            Text = NewText;
            History.push_back(NewText);
            M.record(Line::Kind::Label, Name + ": " + Quoted(NewText));
        }
        Machine& M;
        std::string Name;
        std::string Text;
        std::vector<std::string> History;
    };

    class ButtonPart : public Button {
    public:
        ButtonPart(Machine& Of, std::string Called, std::string Initial) : M(Of), Name(std::move(Called)), Text(std::move(Initial)) {}
        std::string Caption() override {
            M.alive();
            return Text;
        }
        void SetCaption(const std::string& NewText) override {
            M.alive();
            Text = NewText;
            M.record(Line::Kind::Control, Name + " caption " + Quoted(NewText));
        }
        Machine& M;
        std::string Name;
        std::string Text;
    };

    class ListPart : public ListBox {
    public:
        explicit ListPart(Machine& Of) : M(Of) {}
        void AddItem(const std::string& Entry) override {
            M.alive();
            Entries.push_back(Entry);
            M.record(Line::Kind::List, "LocationList added " + Quoted(Entry));
        }
        int ListCount() override {
            M.alive();
            return static_cast<int>(Entries.size());
        }
        std::string List(int Index) override {
            M.alive();
            if (Index < 0 || Index >= static_cast<int>(Entries.size())) {
                ADD_FAILURE() << "LocationList.List(" << Index << ") with " << Entries.size() << " entries";
                return {};
            }
            return Entries[static_cast<std::size_t>(Index)];
        }
        bool Visible() override {
            M.alive();
            return Shown;
        }
        void SetVisible(bool Show) override {
            M.alive();
            if (Show != Shown) M.record(Line::Kind::Control, Show ? "LocationList shown" : "LocationList hidden");
            Shown = Show;
        }
        int ListIndex() override {
            M.alive();
            return Selected;
        }
        void SetListIndex(int Index) override {
            M.alive();
            if (Index < -1 || Index >= static_cast<int>(Entries.size())) {
                ADD_FAILURE() << "LocationList.SetListIndex(" << Index << ") with " << Entries.size() << " entries";
                return;
            }
            select(Index);
        }
        std::string Text() override {
            M.alive();
            return Selected < 0 ? std::string() : Entries[static_cast<std::size_t>(Selected)];
        }
        void SetText(const std::string& Entry) override {
            M.alive();
            const auto Found = std::find(Entries.begin(), Entries.end(), Entry);
            if (Found != Entries.end()) select(static_cast<int>(Found - Entries.begin()));
        }
        void select(int Index) {
            Selected = Index;
            M.record(Line::Kind::List, Index < 0 ? std::string("LocationList selection cleared")
                                                 : "LocationList selected " + std::to_string(Index));
        }
        Machine& M;
        std::vector<std::string> Entries;
        bool Shown = false;
        int Selected = -1;
    };

    class DrivePart : public DriveList {
    public:
        explicit DrivePart(Machine& Of) : M(Of) {}
        int ListCount() override {
            M.alive();
            return static_cast<int>(M.driveEntries().size());
        }
        std::string List(int Index) override {
            M.alive();
            const auto Entries = M.driveEntries();
            if (Index < 0 || Index >= static_cast<int>(Entries.size())) {
                ADD_FAILURE() << "DriveBox.List(" << Index << ") with " << Entries.size() << " entries";
                return {};
            }
            return Entries[static_cast<std::size_t>(Index)];
        }
        std::string Drive() override {
            M.alive();
            return selected();
        }
        void SetVisible(bool Show) override {
            M.alive();
            if (Show != Shown) M.record(Line::Kind::Control, Show ? "DriveBox shown" : "DriveBox hidden");
            Shown = Show;
        }
        std::string selected() const {
            const auto Entries = M.driveEntries();
            if (Entries.empty()) return {};
            if (Chosen.empty()) {
                // Until the user chooses, the list shows the drive of the current folder.
                const Machine::Drive* Current = M.driveOf(M.currentFolderNode());
                for (const auto& Entry : Entries) {
                    if (Current && Folded(Entry.substr(0, 2)) == Folded(Current->Letter)) return Entry;
                }
                return Entries.front();
            }
            for (const auto& Entry : Entries) {
                if (Folded(Entry.substr(0, 2)) == Folded(Chosen)) return Entry;
            }
            return Entries.front();
        }
        Machine& M;
        bool Shown = false;
        std::string Chosen;  // the letter the user chose
    };

    class FolderPart : public FolderList {
    public:
        FolderPart(Machine& Of, std::string Called, bool Logged) : M(Of), Name(std::move(Called)), Recorded(Logged) {}
        std::string Path() override {
            M.alive();
            start();
            return Open;
        }
        void SetPath(const std::string& Folder) override {
            M.alive();
            start();
            // A drive entry alone ("d:", "d: [data]") means that drive's current folder.
            std::string Wanted = Folder;
            if (HasDrive(Wanted) && (Wanted.size() == 2 || Wanted[2] == ' ')) Wanted = Wanted.substr(0, 2);
            const Node* Already = M.resolveFolderQuietly(Wanted);
            if (Already && Already == M.resolveFolderQuietly(Open)) return;
            read(M.openFolder(Wanted, true));
            if (Recorded) M.record(Line::Kind::Control, Name + " opened " + Quoted(Open));
        }
        int ListCount() override {
            M.alive();
            start();
            return static_cast<int>(SubFolders.size());
        }
        std::string List(int Index) override {
            M.alive();
            start();
            if (Index < 0 || Index >= static_cast<int>(SubFolders.size())) {
                ADD_FAILURE() << Name << ".List(" << Index << ") with " << SubFolders.size() << " subfolders";
                return {};
            }
            return SubFolders[static_cast<std::size_t>(Index)];
        }
        void SetVisible(bool Show) override {
            M.alive();
            if (Show != Shown) M.record(Line::Kind::Control, Name + (Show ? " shown" : " hidden"));
            Shown = Show;
        }
        // The list shows what the folder held when it was read, as a real list does.
        void read(const Node* Folder) {
            Open = M.pathOf(Folder);
            if (Open.size() > 3 && Open.back() == '\\') Open.pop_back();
            SubFolders.clear();
            for (const auto& Child : Folder->Children) {
                if (!Child->Folder) continue;
                std::string Full = M.pathOf(Child.get());
                Full.pop_back();
                SubFolders.push_back(Full);
            }
        }
        // The list opens on the current folder when the window is created.
        void start() {
            if (Started) return;
            Started = true;
            if (const Node* Current = M.currentFolderNode()) read(Current);
        }
        Machine& M;
        std::string Name;
        bool Recorded;
        bool Started = false;
        bool Shown = false;
        std::string Open;
        std::vector<std::string> SubFolders;
    };

    WindowPart Form;
    FolderPart DirectoryFindBox;
    FolderPart DirectoryBox;
    ButtonPart ExpertButton;
    ButtonPart AbortButton;
    DrivePart DriveBox;
    ListPart LocationList;
    LabelPart SearchLabel;
    LabelPart StatusLabel;
};

// ---- Paths and the file system -------------------------------------------------------------

Machine::Node* Machine::Node::child(const std::string& ChildName) const {
    const std::string Key = Folded(ChildName);
    const auto Found = Index.find(Key);
    return Found == Index.end() ? nullptr : Found->second;
}

Machine::Node* Machine::Node::add(std::string ChildName, bool IsFolder) {
    auto Made = std::make_unique<Node>();
    Made->Name = std::move(ChildName);
    Made->Folder = IsFolder;
    Made->Parent = this;
    Node* Raw = Made.get();
    Index[Folded(Raw->Name)] = Raw;
    Children.push_back(std::move(Made));
    return Raw;
}

void Machine::Node::drop(const Node* Child) {
    Index.erase(Folded(Child->Name));
    Children.erase(std::find_if(Children.begin(), Children.end(), [&](const auto& C) { return C.get() == Child; }));
}

Machine::Drive* Machine::findDrive(const std::string& Letter) const {
    for (const auto& D : Drives) {
        if (Folded(D->Letter) == Folded(Letter.substr(0, 2))) return D.get();
    }
    return nullptr;
}

Machine::Drive& Machine::needDrive(const std::string& Letter) {
    Drive* Found = findDrive(Letter);
    if (!Found) throw std::logic_error("the machine has no drive " + Letter.substr(0, 2));
    return *Found;
}

Machine::Node* Machine::currentFolderNode() const {
    return resolveFolderQuietly(CurrentFolderText.value_or(ProgramFolderText), true);
}

// Resolves as Windows does: "d:\x" from d's root, "d:x" from d's own current folder, "\x"
// from the root of the current folder's drive, anything else from the current folder.
// Names match without regard to case. A name no file may have and an unknown drive set
// Error; a missing folder on the way leaves the place without a parent, but still on its
// drive, so that a drive that is not ready fails whatever the path.
Machine::Place Machine::resolve(const std::string& Path, bool FromStart) const {
    Place Where;
    Node* At = nullptr;
    std::string Rest = Path;
    if (HasDrive(Path)) {
        Drive* D = findDrive(Path);
        if (!D) {
            Where.Error = ErrorNumber::DeviceUnavailable;
            return Where;
        }
        Rest = Path.substr(2);
        Node* Root = D->AliasOf ? D->AliasOf : &D->Root;
        At = (!Rest.empty() && (Rest[0] == '\\' || Rest[0] == '/')) ? Root : (D->Current ? D->Current : Root);
        Where.Top = Root;
        Where.On = driveOf(Root);
    } else {
        Node* Current = FromStart ? nullptr : currentFolderNode();
        if (!Current) return Where;
        if (!Rest.empty() && (Rest[0] == '\\' || Rest[0] == '/')) {
            while (Current->Parent) Current = Current->Parent;
        }
        At = Current;
        Node* Root = At;
        while (Root->Parent) Root = Root->Parent;
        Where.Top = Root;
        Where.On = driveOf(Root);
    }
    const std::vector<std::string> Pieces = SplitPath(Rest);
    for (std::size_t Index = 0; Index < Pieces.size(); ++Index) {
        const std::string& Piece = Pieces[Index];
        const bool Last = Index + 1 == Pieces.size();
        if (Piece.empty() || Piece == ".") continue;
        if (IsBadName(Piece)) {
            Where.Error = ErrorNumber::BadFileName;
            return Where;
        }
        if (Piece == "..") {
            if (At != Where.Top && At->Parent) At = At->Parent;
            continue;
        }
        if (Last) {
            Where.Name = Piece;
            break;
        }
        Node* Next = At->child(Piece);
        if (!Next || !Next->Folder) return Where;  // no such folder on the way
        At = Next;
    }
    Where.Parent = At;
    return Where;
}

Machine::Node* Machine::resolveNode(const Place& Where) const {
    if (!Where.Parent) return nullptr;
    return Where.Name.empty() ? Where.Parent : Where.Parent->child(Where.Name);
}

Machine::Node* Machine::resolveFolderQuietly(const std::string& Path, bool FromStart) const {
    Node* Found = resolveNode(resolve(Path, FromStart));
    return Found && Found->Folder ? Found : nullptr;
}

// The failures that reaching a place can raise: a bad name, an unknown or empty drive.
void Machine::checkReady(const Place& Where) const {
    if (Where.Error == ErrorNumber::DeviceUnavailable) throw raised(Where.Error, "Device unavailable");
    if (Where.Error == ErrorNumber::BadFileName) throw raised(Where.Error, "Bad file name");
    if (Where.On && !Where.On->Ready) throw raised(ErrorNumber::DiskNotReady, "Disk not ready");
}

Machine::Drive* Machine::driveOf(const Node* Folder) const {
    if (!Folder) return nullptr;
    while (Folder->Parent) Folder = Folder->Parent;
    for (const auto& D : Drives) {
        if (&D->Root == Folder) return D.get();
    }
    return nullptr;
}

std::string Machine::pathOf(const Node* Folder) const {
    std::string Path;
    for (const Node* At = Folder; At->Parent; At = At->Parent) Path = At->Name + (At->Folder ? "\\" : "") + Path;
    const Drive* D = driveOf(Folder);
    return (D ? D->Letter : std::string("?:")) + "\\" + Path;
}

Machine::Node* Machine::makeFolders(const std::string& Path) {
    if (!HasDrive(Path)) throw std::logic_error("a fixture path needs a drive: " + Path);
    Drive& D = needDrive(Path);
    Node* At = &D.Root;
    for (const std::string& Piece : SplitPath(Path.substr(2))) {
        if (Piece.empty()) continue;
        Node* Next = At->child(Piece);
        if (Next && !Next->Folder) throw std::logic_error("a file stands where a folder is wanted: " + Path);
        At = Next ? Next : At->add(Piece, true);
    }
    return At;
}

std::vector<std::string> Machine::driveEntries() const {
    std::vector<const Drive*> Listed;
    for (const auto& D : Drives) {
        if (!D->AliasOf) Listed.push_back(D.get());
    }
    // A drive list shows its drives in letter order.
    std::sort(Listed.begin(), Listed.end(), [](const Drive* A, const Drive* B) { return Folded(A->Letter) < Folded(B->Letter); });
    std::vector<std::string> Entries;
    for (const Drive* D : Listed) Entries.push_back(D->Letter + (D->Shown.empty() ? "" : " [" + D->Shown + "]"));
    return Entries;
}

// Reads a folder for a folder list: fails as a real list does when the drive is not ready or
// the folder is missing.
Machine::Node* Machine::openFolder(const std::string& Path, bool CountAsFileOperation) {
    if (CountAsFileOperation) fileOperation(Op::ListFolder, {Path});
    const Place Where = resolve(Path);
    checkReady(Where);
    Node* Found = resolveNode(Where);
    if (!Found || !Found->Folder) throw raised(ErrorNumber::PathNotFound, "Path not found");
    return Found;
}

// The identity of a file or folder however it is spelled, for faults and locks.
std::string Machine::identity(const std::string& Path) const {
    const Place Where = resolve(Path);
    if (Where.Parent) {
        std::ostringstream Key;
        Key << static_cast<const void*>(Where.Parent) << '|' << Folded(Where.Name);
        return Key.str();
    }
    std::string Text = Folded(Path);
    while (Text.size() > 1 && Text.back() == '\\') Text.pop_back();
    return Text;
}

// ---- Building --------------------------------------------------------------------------------

namespace {

int FailuresSoFar() {
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!Test) return 0;
    const ::testing::TestResult* Result = Test->result();
    int Failed = 0;
    for (int Index = 0; Index < Result->total_part_count(); ++Index) Failed += Result->GetTestPartResult(Index).failed();
    return Failed;
}

}  // namespace

Machine::Machine() : Parts(std::make_unique<Controls>(*this)), FailuresBefore(FailuresSoFar()) {}

Machine::~Machine() {
    if (NextScripted < Script.size()) {
        std::string Missing;
        for (std::size_t Index = NextScripted; Index < Script.size(); ++Index) {
            Missing += "  " + Quoted(Script[Index].Text) + " " + StyleName(Script[Index].Style) + " " + Quoted(Script[Index].Title) + "\n";
        }
        ADD_FAILURE() << "message boxes that the script expected were never shown:\n" << Missing;
    }
    if (!Events.empty()) {
        ADD_FAILURE() << Events.size() << " scheduled user event(s) were never delivered";
    }
    // Only the machine on which the test failed describes itself.
    if (FailuresSoFar() > FailuresBefore) std::cout << describe() << std::flush;
}

Machine& Machine::commandLine(std::string Text) {
    CommandLineText = std::move(Text);
    return *this;
}

Machine& Machine::drive(const std::string& Letter, unsigned Type, std::string Shown, bool Ready) {
    if (!HasDrive(Letter) || Letter.size() != 2) throw std::logic_error("a drive is a letter and a colon: " + Letter);
    if (findDrive(Letter)) throw std::logic_error("the drive exists already: " + Letter);
    auto D = std::make_unique<Drive>();
    D->Letter = Letter;
    D->Type = Type;
    D->Shown = std::move(Shown);
    D->Ready = Ready;
    D->Root.Folder = true;
    Drives.push_back(std::move(D));
    return *this;
}

Machine& Machine::ready(const std::string& Letter, bool Ready) {
    needDrive(Letter).Ready = Ready;
    return *this;
}

Machine& Machine::alias(const std::string& Letter, const std::string& Folder) {
    drive(Letter, DriveType::Remote);
    Drives.back()->AliasOf = makeFolders(Folder);
    return *this;
}

Machine& Machine::folder(const std::string& Path, Mark Marks) {
    makeFolders(Path)->Marks = Marks;
    return *this;
}

Machine& Machine::file(const std::string& Path, std::string Contents, Mark Marks) {
    const auto Slash = Path.find_last_of('\\');
    if (!HasDrive(Path) || Slash == std::string::npos || Slash + 1 == Path.size()) {
        throw std::logic_error("a fixture file needs a drive, a folder and a name: " + Path);
    }
    Node* Parent = makeFolders(Path.substr(0, Slash + 1));
    Node* Existing = Parent->child(Path.substr(Slash + 1));
    if (Existing && Existing->Folder) throw std::logic_error("a folder stands where a file is wanted: " + Path);
    Node* Made = Existing ? Existing : Parent->add(Path.substr(Slash + 1), false);
    Made->Contents = std::move(Contents);
    Made->Marks = Marks;
    return *this;
}

Machine& Machine::remove(const std::string& Path) {
    Node* Found = resolveNode(resolve(Path, true));
    if (!Found || !Found->Parent) throw std::logic_error("nothing to remove at " + Path);
    Found->Parent->drop(Found);
    return *this;
}

Machine& Machine::setting(const std::string& Application, const std::string& Section, const std::string& Key,
                          std::string Value) {
    Settings[Folded(Application + '\x1f' + Section + '\x1f' + Key)] = std::move(Value);
    return *this;
}

Machine& Machine::programFolder(std::string Path) {
    ProgramFolderText = std::move(Path);
    return *this;
}

Machine& Machine::currentFolder(std::string Path) {
    CurrentFolderText = std::move(Path);
    return *this;
}

Machine& Machine::driveFolder(const std::string& Letter, const std::string& Folder) {
    needDrive(Letter).Current = makeFolders(Folder);
    return *this;
}

Machine& Machine::lock(const std::string& Path) {
    Locks.push_back(identity(Path));
    return *this;
}

Machine& Machine::unlock(const std::string& Path) {
    const std::string Key = identity(Path);
    Locks.erase(std::remove(Locks.begin(), Locks.end(), Key), Locks.end());
    return *this;
}

Machine& Machine::windowState(WindowState NewState) {
    State = NewState;
    return *this;
}

Machine& Machine::windowSize(double Width, double Height) {
    OuterWidth = Width;
    OuterHeight = Height;
    return *this;
}

Machine& Machine::screenSize(double Width, double Height) {
    ScreenW = Width;
    ScreenH = Height;
    return *this;
}

Machine& Machine::clockStep(std::int64_t Milliseconds) {
    ClockStep = Milliseconds;
    return *this;
}

Machine& Machine::advanceClock(std::int64_t Milliseconds) {
    Clock += Milliseconds;
    return *this;
}

Machine& Machine::answer(std::string Text, MessageStyle Style, std::string BoxTitle, Answer Reply, std::function<void()> Then) {
    if (!Offers(Style, Reply)) {
        ADD_FAILURE() << "the script answers " << AnswerName(Reply) << " to a box of style " << StyleName(Style)
                      << ", which has no such button: " << Quoted(Text);
    }
    Script.push_back({std::move(Text), Style, std::move(BoxTitle), Reply, std::move(Then)});
    return *this;
}

Machine& Machine::respond(std::function<Answer(const Box&)> NewResponder) {
    Responder = std::move(NewResponder);
    return *this;
}

Machine& Machine::atYield(int N, UserAction Action) {
    Events.push_back({N, {}, std::move(Action)});
    return *this;
}

Machine& Machine::when(std::function<bool()> Condition, UserAction Action) {
    Events.push_back({0, std::move(Condition), std::move(Action)});
    return *this;
}

// ---- Faults and the countdown ----------------------------------------------------------------

Machine& Machine::fail(Op What, std::string Subject, int Number, std::string Description, Times How) {
    Faults.push_back({What, std::move(Subject), Number, std::move(Description), How});
    return *this;
}

Machine& Machine::failFileOperation(int N, int Number, std::string Description, Times How) {
    Countdown = Fault{Op::ProbeFile, {}, Number, std::move(Description), How};
    CountdownLeft = N;
    CountdownHit = false;
    return *this;
}

bool Machine::countdownFired() const { return CountdownHit; }

Machine& Machine::afterEachChange(std::function<void(const std::string&)> Check) {
    ChangeCheck = std::move(Check);
    return *this;
}

// Every call into the machine passes here, so a program that goes on after its end is caught.
void Machine::alive() {
    if (Ended && !RanAfterEnd) {
        RanAfterEnd = true;
        ADD_FAILURE() << "the program ran on after EndProgram";
    }
}

void Machine::touch(Op What, const std::string& Subject) {
    alive();
    ++Calls[What];
    injected(What, {Subject});
}

void Machine::injected(Op What, std::initializer_list<std::string> Subjects) {
    for (Fault& F : Faults) {
        if (F.What != What || F.Spent) continue;
        const bool Matches = F.Subject.empty() || std::any_of(Subjects.begin(), Subjects.end(), [&](const std::string& S) {
                                 return What == Op::ReadSetting || What == Op::ShowMessage ? Folded(S) == Folded(F.Subject)
                                                                                           : identity(S) == identity(F.Subject);
                             });
        if (!Matches) continue;
        if (F.How == Times::Once) F.Spent = true;
        throw raised(F.Number, F.Description);
    }
}

void Machine::fileOperation(Op What, std::initializer_list<std::string> Subjects) {
    alive();
    ++Calls[What];
    if (Countdown && !(CountdownHit && Countdown->How == Times::Once)) {
        if (CountdownHit || --CountdownLeft == 0) {
            CountdownHit = true;
            record(Line::Kind::End, "countdown reached");
            throw raised(Countdown->Number, Countdown->Description);
        }
    }
    injected(What, Subjects);
}

bool Machine::locked(const std::string& Path) const {
    return std::find(Locks.begin(), Locks.end(), identity(Path)) != Locks.end();
}

void Machine::changed(std::string Change) {
    Changes.push_back(Change);
    record(Line::Kind::End, "file change: " + Change);
    if (ChangeCheck) ChangeCheck(Change);
}

// ---- The services ----------------------------------------------------------------------------

std::string Machine::CommandLine() {
    touch(Op::CommandLine);
    return CommandLineText;
}

std::string Machine::ReadSetting(const std::string& Application, const std::string& Section, const std::string& Key) {
    touch(Op::ReadSetting, Section);
    const auto Found = Settings.find(Folded(Application + '\x1f' + Section + '\x1f' + Key));
    return Found == Settings.end() ? std::string() : Found->second;
}

bool Machine::ProbeFile(const std::string& Path) {
    fileOperation(Op::ProbeFile, {Path});
    const Place Where = resolve(Path);
    checkReady(Where);
    if (Where.Name.empty()) return false;
    const Node* Found = resolveNode(Where);
    return Found && !Found->Folder && Found->Marks == Mark::None;
}

std::uint32_t Machine::GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                                const std::string& Default, char* Buffer, std::uint32_t Size,
                                                const std::string& FileName) {
    fileOperation(Op::ReadProfile, {FileName});
    const Place Where = resolve(FileName);
    checkReady(Where);
    const Node* Found = Where.Name.empty() ? nullptr : resolveNode(Where);
    const std::string Contents = Found && !Found->Folder ? Found->Contents : std::string();
    return ReadProfileString(Contents, Section, Key, Default, Buffer, Size);
}

// One step: the target is the old file until the copy is complete, and stays the old file
// when the copy fails.
void Machine::CopyOver(const std::string& Source, const std::string& Target) {
    fileOperation(Op::CopyOver, {Source, Target});
    if (locked(Source) || locked(Target)) throw raised(ErrorNumber::FileInUse, "Permission denied");
    const Place From = resolve(Source);
    checkReady(From);
    const Node* Original = From.Name.empty() ? nullptr : resolveNode(From);
    if (!Original || Original->Folder) throw raised(ErrorNumber::FileNotFound, "File not found");
    const Place To = resolve(Target);
    checkReady(To);
    if (!To.Parent) throw raised(ErrorNumber::PathNotFound, "Path not found");
    if (To.Name.empty()) throw raised(ErrorNumber::BadFileName, "Bad file name");
    Node* Existing = To.Parent->child(To.Name);
    if (Existing && Existing->Folder) throw raised(ErrorNumber::PathAccessError, "Path/File access error");
    const std::string Contents = Original->Contents;
    const Mark Marks = Original->Marks;
    Node* Made = Existing ? Existing : To.Parent->add(To.Name, false);
    Made->Contents = Contents;
    Made->Marks = Marks;
    changed("copy " + Source + " -> " + Target);
}

void Machine::RemoveFile(const std::string& Path) {
    fileOperation(Op::RemoveFile, {Path});
    if (locked(Path)) throw raised(ErrorNumber::FileInUse, "Permission denied");
    const Place Where = resolve(Path);
    checkReady(Where);
    Node* Found = Where.Name.empty() ? nullptr : resolveNode(Where);
    if (!Found || Found->Folder) throw raised(ErrorNumber::FileNotFound, "File not found");
    Where.Parent->drop(Found);
    changed("remove " + Path);
}

bool Machine::IsSameFolder(const std::string& A, const std::string& B) {
    fileOperation(Op::IsSameFolder, {A, B});
    const auto Open = [&](const std::string& Path) -> Node* {
        const Place Where = resolve(Path);
        if (Where.Error == ErrorNumber::DeviceUnavailable) return nullptr;
        checkReady(Where);
        Node* Found = resolveNode(Where);
        return Found && Found->Folder ? Found : nullptr;
    };
    Node* First = Open(A);
    Node* Second = Open(B);
    return First && First == Second;
}

std::string Machine::ProgramFolder() {
    touch(Op::ProgramFolder);
    return ProgramFolderText;
}

unsigned Machine::GetDriveTypeA(const std::string& Root) {
    alive();
    const Drive* D = findDrive(Root);
    return D ? D->Type : DriveType::NoRootDir;
}

DateTime Machine::CurrentTime() {
    touch(Op::CurrentTime);
    const std::int64_t Now = Clock;
    Clock += ClockStep;
    return {Now};
}

void Machine::EndProgram() {
    alive();
    Ended = true;
    record(Line::Kind::End, "program ended");
    throw ProgramEnded{};
}

// ---- Message boxes and user events -----------------------------------------------------------

Answer Machine::ShowMessage(const std::string& Text, MessageStyle Style, const std::optional<std::string>& TitleText) {
    touch(Op::ShowMessage, Text);
    Box Shown_{Text, Style, TitleText.value_or(DefaultMessageTitle), Answer::OK};
    const std::string Seen = Quoted(Text) + " " + StyleName(Style) + " title " + Quoted(Shown_.Title);
    std::function<void()> Then;
    if (NextScripted < Script.size()) {
        const Scripted& Expected = Script[NextScripted];
        if (Expected.Text != Text || Expected.Style != Style || Expected.Title != Shown_.Title) {
            record(Line::Kind::Box, "box " + Seen + " NOT AS SCRIPTED");
            std::string Why = "message box " + std::to_string(NextScripted + 1) + " is not the one the script expects\n";
            if (Expected.Text != Text) Why += " text:\n" + Difference(Expected.Text, Text);
            if (Expected.Style != Style) Why += std::string(" style: expected ") + StyleName(Expected.Style) + ", shown " + StyleName(Style) + "\n";
            if (Expected.Title != Shown_.Title) Why += " title:\n" + Difference(Expected.Title, Shown_.Title);
            ++NextScripted;
            broken(Why);
        }
        Shown_.Reply = Expected.Reply;
        Then = Expected.Then;
        ++NextScripted;
    } else if (Responder) {
        Shown_.Reply = Responder(Shown_);
        if (!Offers(Style, Shown_.Reply)) broken("the responder answered " + std::string(AnswerName(Shown_.Reply)) + " to " + Seen);
    } else {
        record(Line::Kind::Box, "box " + Seen + " NOT SCRIPTED");
        broken("a message box that the script does not expect: " + Seen);
    }
    BoxesShown.push_back(Shown_);
    record(Line::Kind::Box, "box " + Seen + " -> " + AnswerName(Shown_.Reply));
    if (Then) Then();
    return Shown_.Reply;
}

void Machine::broken(const std::string& Why) {
    ADD_FAILURE() << Why;
    throw ScriptBroken{};
}

void Machine::YieldToUi() {
    alive();
    ++YieldCount;
    record(Line::Kind::Yield, "yield " + std::to_string(YieldCount));
    const int ThisYield = YieldCount;
    // Events are taken off the list before they run, so a handler that yields in turn sees
    // only the events still pending.
    for (;;) {
        const auto Due = std::find_if(Events.begin(), Events.end(), [&](const Pending& P) {
            return P.AtYield == ThisYield || (P.AtYield == 0 && P.Condition());
        });
        if (Due == Events.end()) break;
        const UserAction Action = Due->Action;
        Events.erase(Due);
        deliver(Action);
    }
}

Outcome Machine::user(const UserAction& Action) {
    return guarded([&] { deliver(Action); });
}

// What the user's hand does to the control, then the event that the window raises.
void Machine::deliver(const UserAction& Action) {
    using Kind = UserAction::Kind;
    if (Action.What == Kind::Custom) {
        record(Line::Kind::User, "user: (the test acts)");
        Action.Run();
        return;
    }
    FindForm& F = form();
    Controls& C = *Parts;
    if (!Visible) {
        ADD_FAILURE() << "a user event while the window is hidden";
        return;
    }
    switch (Action.What) {
    case Kind::ClickAbort:
        record(Line::Kind::User, "user: click AbortButton " + Quoted(C.AbortButton.Text));
        F.Dispatch(FormEvent::AbortButton_Click);
        return;
    case Kind::Esc:
        record(Line::Kind::User, "user: Esc");
        F.Dispatch(FormEvent::AbortButton_Click);
        return;
    case Kind::ClickExpert:
        record(Line::Kind::User, "user: click ExpertButton " + Quoted(C.ExpertButton.Text));
        F.Dispatch(FormEvent::ExpertButton_Click);
        return;
    case Kind::Select:
    case Kind::SelectText:
    case Kind::ClearSelection: {
        if (!C.LocationList.Shown) {
            ADD_FAILURE() << "a click on LocationList while it is hidden";
            return;
        }
        int Index = Action.Index;
        if (Action.What == Kind::SelectText) {
            const auto& E = C.LocationList.Entries;
            const auto Found = std::find(E.begin(), E.end(), Action.Text);
            if (Found == E.end()) {
                ADD_FAILURE() << "LocationList has no entry " << Quoted(Action.Text);
                return;
            }
            Index = static_cast<int>(Found - E.begin());
        }
        if (Index < -1 || Index >= static_cast<int>(C.LocationList.Entries.size())) {
            ADD_FAILURE() << "LocationList has no entry " << Index;
            return;
        }
        record(Line::Kind::User, Index < 0 ? std::string("user: clears the selection") : "user: selects entry " + std::to_string(Index));
        C.LocationList.select(Index);
        F.Dispatch(FormEvent::LocationList_Click);
        return;
    }
    case Kind::ChooseDrive: {
        if (!C.DriveBox.Shown) {
            ADD_FAILURE() << "a drive chosen while DriveBox is hidden";
            return;
        }
        if (!findDrive(Action.Text)) {
            ADD_FAILURE() << "DriveBox has no drive " << Action.Text;
            return;
        }
        const bool Same = Folded(C.DriveBox.selected().substr(0, 2)) == Folded(Action.Text.substr(0, 2));
        record(Line::Kind::User, "user: chooses drive " + Action.Text + (Same ? " (already chosen)" : ""));
        if (Same) return;
        C.DriveBox.Chosen = Action.Text.substr(0, 2);
        F.Dispatch(FormEvent::DriveBox_Change);
        return;
    }
    case Kind::OpenFolder: {
        if (!C.DirectoryBox.Shown) {
            ADD_FAILURE() << "a folder opened while DirectoryBox is hidden";
            return;
        }
        C.DirectoryBox.start();
        const Node* Target = resolveFolderQuietly(Action.Text);
        if (!Target) {
            ADD_FAILURE() << "no folder " << Quoted(Action.Text) << " to open";
            return;
        }
        record(Line::Kind::User, "user: opens folder " + Action.Text);
        if (Target == resolveFolderQuietly(C.DirectoryBox.Open)) return;
        // The list reads the folder as it opens it; a folder it cannot read stays closed.
        try {
            C.DirectoryBox.read(openFolder(Action.Text, true));
        } catch (const OperationError& Failure) {
            record(Line::Kind::User, "user: the folder does not open: error " + std::to_string(Failure.Number));
            return;
        }
        record(Line::Kind::Control, "DirectoryBox opened " + Quoted(C.DirectoryBox.Open));
        F.Dispatch(FormEvent::DirectoryBox_Change);
        return;
    }
    case Kind::Custom: return;
    }
}

// ---- Running and describing the machine ------------------------------------------------------

FindForm& Machine::form() {
    if (!Form) Form = std::make_unique<FindForm>(*this, Parts->all());
    return *Form;
}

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
    record(Line::Kind::Window, "window shown by the runtime");
    return guarded([&] { Form->Activate(); });
}

Outcome Machine::call(const std::function<void(FindForm&)>& Procedure) {
    return guarded([&] { Procedure(form()); });
}

void Machine::record(Line::Kind What, std::string Text) const { Lines.push_back({What, std::move(Text)}); }

OperationError Machine::raised(int Number, std::string Description) const {
    record(Line::Kind::End, "failure: error " + std::to_string(Number) + " - " + Description);
    return OperationError(Number, std::move(Description));
}

bool Machine::exists(const std::string& Path) const { return contents(Path).has_value(); }

std::optional<std::string> Machine::contents(const std::string& Path) const {
    const Node* Found = resolveNode(resolve(Path, true));
    if (!Found || Found->Folder) return std::nullopt;
    return Found->Contents;
}

std::vector<std::string> Machine::lines(Line::Kind What) const {
    std::vector<std::string> Texts;
    for (const Line& L : Lines) {
        if (L.What == What) Texts.push_back(L.Text);
    }
    return Texts;
}

std::vector<std::string> Machine::labelHistory(Which Label) const {
    return (Label == Which::Status ? Parts->StatusLabel : Parts->SearchLabel).History;
}

std::string Machine::label(Which Label) const { return (Label == Which::Status ? Parts->StatusLabel : Parts->SearchLabel).Text; }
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
    const auto Found = Calls.find(What);
    return Found == Calls.end() ? 0 : Found->second;
}

std::string Machine::describe() const {
    std::ostringstream Out;
    Out << "---- simulated machine ----\n";
    Out << "command line " << Quoted(CommandLineText) << ", program folder " << Quoted(ProgramFolderText)
        << ", current folder " << Quoted(CurrentFolderText.value_or(ProgramFolderText)) << "\n";
    int Budget = 300;
    const std::function<void(const Node&, int)> Tree = [&](const Node& N, int Depth) {
        for (const auto& Child : N.Children) {
            if (--Budget < 0) return;
            Out << std::string(static_cast<std::size_t>(Depth * 2 + 4), ' ') << Child->Name << (Child->Folder ? "\\" : "");
            if (!Child->Folder) Out << "  " << Quoted(Child->Contents.substr(0, 60));
            if (Child->Marks != Mark::None) Out << "  [marked " << static_cast<unsigned>(Child->Marks) << "]";
            Out << "\n";
            Tree(*Child, Depth + 1);
        }
    };
    for (const auto& D : Drives) {
        Out << "  drive " << D->Letter << " type " << D->Type << (D->Ready ? "" : " NOT READY");
        if (D->AliasOf) Out << " = " << pathOf(D->AliasOf);
        Out << "\n";
        if (!D->AliasOf) Tree(D->Root, 0);
    }
    if (Budget < 0) Out << "    ... (more files)\n";
    for (const auto& [Key, Value] : Settings) {
        std::string Shown = Key;
        std::replace(Shown.begin(), Shown.end(), '\x1f', '\\');
        Out << "  setting " << Shown << " = " << Quoted(Value) << "\n";
    }
    Out << "window " << (Visible ? "visible" : "hidden") << " at " << Left << ", " << Top << ", title " << Quoted(Title) << "\n";
    Out << "StatusLabel " << Quoted(Parts->StatusLabel.Text) << ", SearchLabel " << Quoted(Parts->SearchLabel.Text) << "\n";
    Out << "AbortButton " << Quoted(Parts->AbortButton.Text) << ", ExpertButton " << Quoted(Parts->ExpertButton.Text) << "\n";
    Out << "LocationList " << (Parts->LocationList.Shown ? "visible" : "hidden") << ", selection " << Parts->LocationList.Selected << ":";
    for (const auto& E : Parts->LocationList.Entries) Out << " " << Quoted(E);
    Out << "\npickers " << (Parts->DriveBox.Shown ? "visible" : "hidden") << ", DirectoryBox " << Quoted(Parts->DirectoryBox.Open) << "\n";
    for (std::size_t Index = NextScripted; Index < Script.size(); ++Index) {
        Out << "still scripted: " << Quoted(Script[Index].Text) << "\n";
    }
    Out << "---- transcript (" << Lines.size() << " lines) ----\n";
    const std::size_t From = Lines.size() > 400 ? Lines.size() - 400 : 0;
    if (From > 0) Out << "  ... " << From << " earlier lines\n";
    for (std::size_t Index = From; Index < Lines.size(); ++Index) Out << "  " << Lines[Index].Text << "\n";
    return Out.str();
}

}  // namespace kestrune::sim
