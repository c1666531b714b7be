// The simulated machine's window and its controls, as FindForm sees them through the
// platform interface. Each control keeps what the user would see, so that the machine can
// show it to the test and the user's hand can act on it.
#pragma once

#include <string>
#include <vector>

#include "platform/controls.h"
#include "sim/file_system.h"
#include "sim/script.h"
#include "sim/transcript.h"
#include "ui/find_form.h"

namespace kestrune::sim {

/// What the controls need of the machine they sit on.
class ControlHost {
public:
    virtual ~ControlHost() = default;
    /// Every control operation passes here, so a program that goes on after its end is caught.
    virtual void alive() = 0;
    /// A window operation, counted, that a fault can strike.
    virtual void touch(Op What) = 0;
    /// Reads a folder for a folder list, as a file operation that a fault can strike.
    virtual const FileSystem::Node& listFolder(const std::string& Path) = 0;
};

/// What every control reaches: the machine it sits on, the transcript and the files.
struct Part {
    ControlHost& Host;
    Transcript& Lines;
    const FileSystem& Files;
};

class Controls {
public:
    explicit Controls(Part On);
    FormControls all();
    void describe(std::ostream& Out) const;

    class WindowPart : public Window, public Part {
    public:
        explicit WindowPart(Part On) : Part(On) {}
        void Hide() override;
        void Show() override;
        void Move(int NewLeft, int NewTop) override;
        void Repaint() override;
        WindowState State() override;
        double Width() override;
        double Height() override;
        void SetTitle(const std::string& Text) override;
        double ScreenWidth() override;
        double ScreenHeight() override;

        WindowState Now = WindowState::Normal;
        double OuterWidth = 6840, OuterHeight = 3180;  // the client area and a plain frame
        double ScreenW = 15360, ScreenH = 11520;       // 1024 x 768 pixels at 15 twips each
        int Left = 1800, Top = 1545;
        bool Visible = true;  // the runtime shows the window, and showing it activates it
        std::string Title;
    };

    class LabelPart : public Label, public Part {
    public:
        LabelPart(Part On, std::string Called) : Part(On), Name(std::move(Called)) {}
        void SetText(const std::string& NewText) override;
        std::string Name;
        std::string Text;
        std::vector<std::string> History;
    };

    class ButtonPart : public Button, public Part {
    public:
        ButtonPart(Part On, std::string Called, std::string Initial) : Part(On), Name(std::move(Called)), Text(std::move(Initial)) {}
        std::string Caption() override;
        void SetCaption(const std::string& NewText) override;
        std::string Name;
        std::string Text;
    };

    class ListPart : public ListBox, public Part {
    public:
        explicit ListPart(Part On) : Part(On) {}
        void AddItem(const std::string& Entry) override;
        int ListCount() override;
        std::string List(int Index) override;
        bool Visible() override;
        void SetVisible(bool Show) override;
        int ListIndex() override;
        void SetListIndex(int Index) override;
        std::string Text() override;
        void SetText(const std::string& Entry) override;
        void select(int Index);
        std::vector<std::string> Entries;
        bool Shown = false;
        int Selected = -1;
    };

    class DrivePart : public DriveList, public Part {
    public:
        explicit DrivePart(Part On) : Part(On) {}
        int ListCount() override;
        std::string List(int Index) override;
        std::string Drive() override;
        void SetVisible(bool Show) override;
        /// The entry the list shows as chosen.
        std::string selected() const;
        bool Shown = false;
        std::string Chosen;  // the letter the user chose
    };

    class FolderPart : public FolderList, public Part {
    public:
        FolderPart(Part On, std::string Called, bool Logged) : Part(On), Name(std::move(Called)), Recorded(Logged) {}
        std::string Path() override;
        void SetPath(const std::string& Folder) override;
        int ListCount() override;
        std::string List(int Index) override;
        void SetVisible(bool Show) override;
        std::string SelectedFolder() override { return Selected; }
        /// Shows what Folder holds now, as a real list does when it reads a folder.
        void read(const FileSystem::Node& Folder);
        /// The list opens on the current folder when the window is created.
        void start();
        std::string Name;
        bool Recorded;
        bool Started = false;
        bool Shown = false;
        std::string Open;
        std::string Selected;  // the row the user selected before asking to open it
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

}  // namespace kestrune::sim
