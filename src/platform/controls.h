// The window and its controls as the updater's logic sees them. Each machine builds them from
// the layout table (ui/layout.h). Sizes and positions are in twips (1/1440 inch).
//
// Programmatic changes raise no event: the logic raises the events that its own changes
// imply. Every event that the user causes enters the logic through EventSink::Dispatch.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

/// The control events that the window delivers to the logic.
enum class FormEvent {
    AbortButton_Click,    // a click on AbortButton, or the Esc key
    ExpertButton_Click,
    LocationList_Click,   // the user changed the selection of LocationList
    DriveBox_Change,      // the user chose another drive in DriveBox
    DirectoryBox_Change,  // the folder of DirectoryBox changed
    DirectoryBox_Open,    // the user asked to open the selected row of DirectoryBox
};

/// Where a machine delivers control events. Dispatch contains every OperationError that a
/// handler raises; only program end passes through it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Dispatch(FormEvent Event) = 0;
};

enum class WindowState { Normal, Minimised, Maximised };

class Window {
public:
    virtual ~Window() = default;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    /// Moves the window's outer top-left corner to Left, Top from the top-left corner of the
    /// screen's work area (see ScreenWidth); negative positions are allowed.
    virtual void Move(int Left, int Top) = 0;
    /// Paints the window and its controls now.
    virtual void Repaint() = 0;
    virtual WindowState State() = 0;
    /// The window's outer size, frame included.
    virtual double Width() = 0;
    virtual double Height() = 0;
    virtual void SetTitle(const std::string& Title) = 0;
    /// The size of the screen that holds the window, less the desktop's task bars and
    /// panels: its work area.
    virtual double ScreenWidth() = 0;
    virtual double ScreenHeight() = 0;
};

class Label {
public:
    virtual ~Label() = default;
    /// May be called thousands of times a second: the screen catches up at its own pace. A
    /// text longer than the label can show is still there whole, as the label's tool tip.
    virtual void SetText(const std::string& Text) = 0;
};

class Button {
public:
    virtual ~Button() = default;
    virtual std::string Caption() = 0;
    virtual void SetCaption(const std::string& Caption) = 0;
};

/// The list of found installation folders: entries in the order added, never sorted.
class ListBox {
public:
    virtual ~ListBox() = default;
    virtual void AddItem(const std::string& Entry) = 0;
    virtual int ListCount() = 0;
    virtual std::string List(int Index) = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool Visible) = 0;
    /// The selected entry's index, -1 when nothing is selected.
    virtual int ListIndex() = 0;
    /// Selects the entry at Index; -1 clears the selection.
    virtual void SetListIndex(int Index) = 0;
    /// The selected entry's text, empty when nothing is selected.
    virtual std::string Text() = 0;
    /// Selects the first entry whose text is Text.
    virtual void SetText(const std::string& Text) = 0;
};

/// The drive picker: one entry per drive, each beginning with the letter and a colon ("c:"),
/// then what a drive list shows of it (label, share name or mount point).
class DriveList {
public:
    virtual ~DriveList() = default;
    virtual int ListCount() = 0;
    virtual std::string List(int Index) = 0;
    /// The selected entry.
    virtual std::string Drive() = 0;
    virtual void SetVisible(bool Visible) = 0;
};

/// The subfolders of a folder list's open folder at the moment they were kept: they stay as
/// they were while the list opens other folders. A machine may share its own listing here
/// rather than copy it.
class SubFolderList {
public:
    SubFolderList() = default;
    /// Each subfolder's full path is Prefix followed by its entry of Names, in the list's
    /// order; Prefix is empty when Names holds full paths.
    SubFolderList(std::shared_ptr<const std::vector<std::string>> Names, std::string Prefix)
        : Shared(std::move(Names)), Before(std::move(Prefix)) {}

    int Count() const { return Shared ? static_cast<int>(Shared->size()) : 0; }
    /// The full path of the subfolder at Index, without a trailing backslash but with room for
    /// one; empty for an index out of range.
    std::string Path(int Index) const {
        if (Index < 0 || Index >= Count()) return {};
        const std::string& Name = (*Shared)[static_cast<std::size_t>(Index)];
        std::string Full;
        Full.reserve(Before.size() + Name.size() + 1);
        Full.append(Before).append(Name);
        return Full;
    }

private:
    std::shared_ptr<const std::vector<std::string>> Shared;
    std::string Before;
};

/// A folder list: the open folder's ancestors and its immediate subfolders. Serves both as
/// the hand picker (DirectoryBox) and as the hidden lister of the folder search
/// (DirectoryFindBox).
class FolderList {
public:
    virtual ~FolderList() = default;
    /// The open folder: "c:\apps", or "c:\" for a drive's root.
    virtual std::string Path() = 0;
    /// Opens Folder ("c:\apps" or "c:\apps\"), or a drive's current folder when given only the
    /// drive ("d:", or a drive entry that begins with it). Fails with OperationError when the
    /// folder cannot be read, with FolderNotListable when access to it is denied or its path is
    /// longer than any call takes; the list then keeps the folder it had. Opening the folder
    /// that is already open does not read it again.
    virtual void SetPath(const std::string& Folder) = 0;
    /// The number of immediate subfolders of the open folder.
    virtual int ListCount() = 0;
    /// The full path of the subfolder at Index, without a trailing backslash.
    virtual std::string List(int Index) = 0;
    /// The open folder's subfolders, the same as List gives them, kept for as long as the
    /// caller holds them.
    virtual SubFolderList KeepSubFolders() {
        auto Paths = std::make_shared<std::vector<std::string>>();
        const int Count = ListCount();
        Paths->reserve(static_cast<std::size_t>(Count > 0 ? Count : 0));
        for (int Index = 0; Index < Count; ++Index) Paths->push_back(List(Index));
        return SubFolderList(std::move(Paths), {});
    }
    virtual void SetVisible(bool Visible) = 0;
    /// The folder of the row that the user selected, which an open request means: the open
    /// folder, one of its ancestors or one of its subfolders. Empty when no row is selected,
    /// and always for a list that shows no rows. The list opens nothing by itself: the logic
    /// opens the folder on DirectoryBox_Open.
    virtual std::string SelectedFolder() { return {}; }
};

/// The window's controls, as FindForm reaches them.
struct FormControls {
    Window& Form;
    FolderList& DirectoryFindBox;
    FolderList& DirectoryBox;
    Button& ExpertButton;
    Button& AbortButton;
    DriveList& DriveBox;
    ListBox& LocationList;
    Label& SearchLabel;
    Label& StatusLabel;
};

}  // namespace kestrune
