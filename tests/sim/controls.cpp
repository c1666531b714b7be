// The simulated window and its controls. Its divisions: the window; labels and buttons; the
// location list; the drive list; the folder lists; describing the window.
#include "sim/controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/shared/folder_picker.h"
#include "ui/layout.h"

namespace kestrune::sim {

// The parts share one host, transcript and file system, because On holds references; all three
// must outlive this object. The flag given to the folder lists decides whether SetPath writes a
// transcript line, so DirectoryBox reports its moves and DirectoryFindBox stays silent.
Controls::Controls(Part On)
    : Form(On), DirectoryFindBox(On, "DirectoryFindBox", false), DirectoryBox(On, "DirectoryBox", true),
      ExpertButton(On, "ExpertButton", Caption::ExpertMode), AbortButton(On, "AbortButton", Caption::StopSearch), DriveBox(On),
      LocationList(On), SearchLabel(On, "SearchLabel"), StatusLabel(On, "StatusLabel") {}

FormControls Controls::all() {
    // The braces fill by position. Several neighbours have the same type (the two folder lists,
    // the two buttons, the two labels), so swapping them would still compile and wire the form to
    // the wrong control.
    return {Form, DirectoryFindBox, DirectoryBox, ExpertButton, AbortButton, DriveBox, LocationList, SearchLabel, StatusLabel};
}

// ---- The window ------------------------------------------------------------------------------

void Controls::WindowPart::Hide() {
    // The host is asked first, here and in the other window operations: if a fault throws from
    // touch, the window keeps its old state and the transcript gets no line.
    Host.touch(Op::Hide);
    Visible = false;
    Lines.record(Line::Kind::Window, "window hidden");
}

void Controls::WindowPart::Show() {
    Host.touch(Op::Show);
    Visible = true;
    Lines.record(Line::Kind::Window, "window shown");
}

void Controls::WindowPart::Move(int NewLeft, int NewTop) {
    Host.touch(Op::Move);
    Left = NewLeft;
    Top = NewTop;
    Lines.record(Line::Kind::Window, "window moved to " + std::to_string(NewLeft) + ", " + std::to_string(NewTop));
}

void Controls::WindowPart::Repaint() {
    Host.touch(Op::Repaint);
    Lines.record(Line::Kind::Window, "window repainted");
}

WindowState Controls::WindowPart::State() {
    // Reading counts as an operation too, so a fault can strike a query as well as a change.
    Host.touch(Op::WindowState);
    return Now;
}

double Controls::WindowPart::Width() {
    // Width and height count under the same Op, so a caller that reads both uses up two WindowSize
    // operations.
    Host.touch(Op::WindowSize);
    return OuterWidth;
}

double Controls::WindowPart::Height() {
    Host.touch(Op::WindowSize);
    return OuterHeight;
}

void Controls::WindowPart::SetTitle(const std::string& Text) {
    Host.touch(Op::SetTitle);
    Title = Text;
    Lines.record(Line::Kind::Window, "window title " + Quoted(Text));
}

double Controls::WindowPart::ScreenWidth() {
    Host.touch(Op::ScreenSize);
    return ScreenW;
}

double Controls::WindowPart::ScreenHeight() {
    Host.touch(Op::ScreenSize);
    return ScreenH;
}

// ---- Labels and buttons ----------------------------------------------------------------------

void Controls::LabelPart::SetText(const std::string& NewText) {
    Host.alive();
    Text = NewText;
    // History keeps each text in order, repeats included, so a short-lived status can still be
    // checked after Text has moved on.
    History.push_back(NewText);
    Lines.record(Line::Kind::Label, Name + ": " + Quoted(NewText));
}

std::string Controls::ButtonPart::Caption() {
    Host.alive();
    return Text;
}

void Controls::ButtonPart::SetCaption(const std::string& NewText) {
    Host.alive();
    Text = NewText;
    // Recorded even when the caption is unchanged, unlike the SetVisible methods, which record
    // changes alone.
    Lines.record(Line::Kind::Control, Name + " caption " + Quoted(NewText));
}

// ---- The location list -----------------------------------------------------------------------

void Controls::ListPart::AddItem(const std::string& Entry) {
    Host.alive();
    // Entries are appended unsorted and duplicates stay, so the index of an earlier entry does not
    // shift.
    Entries.push_back(Entry);
    Lines.record(Line::Kind::List, "LocationList added " + Quoted(Entry));
}

int Controls::ListPart::ListCount() {
    Host.alive();
    return static_cast<int>(Entries.size());
}

std::string Controls::ListPart::List(int Index) {
    Host.alive();
    if (Index < 0 || Index >= static_cast<int>(Entries.size())) {
        // A bad index marks the running test as failed but does not throw; the caller gets an
        // empty string and goes on.
        ADD_FAILURE() << "LocationList.List(" << Index << ") with " << Entries.size() << " entries";
        return {};
    }
    return Entries[static_cast<std::size_t>(Index)];
}

bool Controls::ListPart::Visible() {
    Host.alive();
    return Shown;
}

void Controls::ListPart::SetVisible(bool Show) {
    Host.alive();
    // The comparison must come before the assignment below, or no change would ever be seen.
    if (Show != Shown) Lines.record(Line::Kind::Control, Show ? "LocationList shown" : "LocationList hidden");
    Shown = Show;
}

int Controls::ListPart::ListIndex() {
    Host.alive();
    return Selected;
}

void Controls::ListPart::SetListIndex(int Index) {
    Host.alive();
    // Here -1 is valid and clears the selection: with three entries, -1 to 2 are accepted. A
    // refused index leaves the selection as it was.
    if (Index < -1 || Index >= static_cast<int>(Entries.size())) {
        ADD_FAILURE() << "LocationList.SetListIndex(" << Index << ") with " << Entries.size() << " entries";
        return;
    }
    select(Index);
}

std::string Controls::ListPart::Text() {
    Host.alive();
    // Indexing without a check relies on Selected being -1 or a valid row, which SetListIndex and
    // SetText ensure.
    return Selected < 0 ? std::string() : Entries[static_cast<std::size_t>(Selected)];
}

void Controls::ListPart::SetText(const std::string& Entry) {
    Host.alive();
    const auto Found = std::find(Entries.begin(), Entries.end(), Entry);
    // The match is exact, case included, and takes the first of equal entries. Text that is not in
    // the list leaves the selection alone and is no failure.
    if (Found != Entries.end()) select(static_cast<int>(Found - Entries.begin()));
}

// Checks neither the index nor the host, so callers must do both first. Selecting the row that is
// already selected is recorded again.
void Controls::ListPart::select(int Index) {
    Selected = Index;
    Lines.record(Line::Kind::List,
                 Index < 0 ? std::string("LocationList selection cleared") : "LocationList selected " + std::to_string(Index));
}

// ---- The drive list --------------------------------------------------------------------------

int Controls::DrivePart::ListCount() {
    Host.alive();
    return static_cast<int>(Files.driveEntries().size());
}

std::string Controls::DrivePart::List(int Index) {
    Host.alive();
    // The list is built anew on each call; one copy serves both the range check and the access, so
    // the two agree.
    const auto Entries = Files.driveEntries();
    if (Index < 0 || Index >= static_cast<int>(Entries.size())) {
        ADD_FAILURE() << "DriveBox.List(" << Index << ") with " << Entries.size() << " entries";
        return {};
    }
    return Entries[static_cast<std::size_t>(Index)];
}

std::string Controls::DrivePart::Drive() {
    Host.alive();
    return selected();
}

void Controls::DrivePart::SetVisible(bool Show) {
    Host.alive();
    if (Show != Shown) Lines.record(Line::Kind::Control, Show ? "DriveBox shown" : "DriveBox hidden");
    Shown = Show;
}

std::string Controls::DrivePart::selected() const {
    const auto Entries = Files.driveEntries();
    if (Entries.empty()) return {};
    if (Chosen.empty()) {
        // Until the user chooses, the list shows the drive of the current folder.
        const FileSystem::Drive* Current = Files.driveOf(Files.currentFolderNode());
        for (const auto& Entry : Entries) {
            if (Current && Folded(Entry.substr(0, 2)) == Folded(Current->Letter)) return Entry;
        }
        return Entries.front();
    }
    for (const auto& Entry : Entries) {
        // The first two characters of the entry are compared, so Chosen must be a letter and a
        // colon: "D: [data]" matches "d:".
        if (Folded(Entry.substr(0, 2)) == Folded(Chosen)) return Entry;
    }
    // The chosen drive is not in the list, so the first entry stands in.
    return Entries.front();
}

// ---- The folder lists ------------------------------------------------------------------------

std::string Controls::FolderPart::Path() {
    Host.alive();
    start();
    return Open;
}

void Controls::FolderPart::SetPath(const std::string& Folder) {
    Host.alive();
    start();
    // A drive entry alone ("d:", "d: [data]") means that drive's current folder.
    std::string Wanted = Folder;
    if (NamesDriveOnly(Wanted)) Wanted = Wanted.substr(0, 2);
    const FileSystem::Node* Already = Files.folderAt(Wanted);
    // Nodes are compared, not texts, so "C:\Data" and "c:\data\" count as the same folder. Staying
    // put reads nothing, meets no fault and records nothing.
    if (Already && Already == Files.folderAt(Open)) return;
    // If listFolder throws, read never runs and the list still shows the previous folder.
    read(Host.listFolder(Wanted));
    if (Recorded) Lines.record(Line::Kind::Control, Name + " opened " + Quoted(Open));
}

int Controls::FolderPart::ListCount() {
    Host.alive();
    start();
    return static_cast<int>(SubFolders.size());
}

std::string Controls::FolderPart::List(int Index) {
    Host.alive();
    start();
    if (Index < 0 || Index >= static_cast<int>(SubFolders.size())) {
        ADD_FAILURE() << Name << ".List(" << Index << ") with " << SubFolders.size() << " subfolders";
        return {};
    }
    // Rows are full paths, not bare names.
    return SubFolders[static_cast<std::size_t>(Index)];
}

void Controls::FolderPart::SetVisible(bool Show) {
    Host.alive();
    if (Show != Shown) Lines.record(Line::Kind::Control, Name + (Show ? " shown" : " hidden"));
    Shown = Show;
}

// The list shows what the folder held when it was read, as a real list does.
void Controls::FolderPart::read(const FileSystem::Node& Folder) {
    constexpr unsigned Unlisted = static_cast<unsigned>(Mark::Hidden | Mark::System | Mark::ReparsePoint);
    Open = Files.pathOf(&Folder);
    // pathOf ends a folder with a backslash. A root such as "c:\" has three characters and keeps
    // it; "c:\data\" becomes "c:\data".
    if (Open.size() > 3 && Open.back() == '\\') Open.pop_back();
    if (Files.LowerCaseLists) Open = Folded(Open);
    SubFolders.clear();
    for (const auto& Child : Folder.Children) {
        // One of the three marks is enough to leave a folder out; files are left out too. The rows
        // keep the order in which the children were added.
        if (!Child->Folder || (static_cast<unsigned>(Child->Marks) & Unlisted) != 0) continue;
        std::string Full = Files.pathOf(Child.get());
        // A child is never a root, so its path always has a trailing backslash to drop.
        Full.pop_back();
        SubFolders.push_back(Files.LowerCaseLists ? Folded(Full) : Full);
    }
}

void Controls::FolderPart::start() {
    if (Started) return;
    // Set before the read, so the list starts once. If there is no current folder, Open stays
    // empty until SetPath succeeds. The read bypasses the host, so no fault can strike it.
    Started = true;
    if (const FileSystem::Node* Current = Files.currentFolderNode()) read(*Current);
}

// ---- Describing the window -------------------------------------------------------------------

void Controls::describe(std::ostream& Out) const {
    // The fields are read directly, not through the control methods, so describing the window
    // counts no operation and also works after the program has ended.
    Out << "window " << (Form.Visible ? "visible" : "hidden") << " at " << Form.Left << ", " << Form.Top << ", title "
        << Quoted(Form.Title) << "\n";
    Out << "StatusLabel " << Quoted(StatusLabel.Text) << ", SearchLabel " << Quoted(SearchLabel.Text) << "\n";
    Out << "AbortButton " << Quoted(AbortButton.Text) << ", ExpertButton " << Quoted(ExpertButton.Text) << "\n";
    Out << "LocationList " << (LocationList.Shown ? "visible" : "hidden") << ", selection " << LocationList.Selected << ":";
    for (const auto& E : LocationList.Entries) Out << " " << Quoted(E);
    // DriveBox alone decides what is printed for the pickers' visibility.
    Out << "\npickers " << (DriveBox.Shown ? "visible" : "hidden") << ", DirectoryBox " << Quoted(DirectoryBox.Open) << "\n";
}

}  // namespace kestrune::sim
