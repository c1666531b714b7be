// FindForm's command handlers: what the buttons, the location list and the pickers do.
// They run either nested in a yield of the start-up or the scan, or from the idle window, and
// reach the scan only through StopSearch, ExpertMode and the controls.
#include "ui/find_form.h"
#include "ui/layout.h"

namespace kestrune {

void FindForm::AbortButton_Click() {
    StopSearch = true;
    if (AbortButton.Caption() == Caption::Close) System.EndProgram(ExitStatus::NotUpdated);
}

void FindForm::ExpertButton_Click() {
    if (ExpertButton.Caption() == Caption::ExpertMode) {
        if (AbortButton.Caption() != Caption::Close) {
            const Answer Reply = System.ShowMessage("Do you want to specify an install location?",
                                                    MessageStyle::YesNoQuestion, "Kestrune");
            if (Reply != Answer::Yes) return;
        }
        ExpertMode = true;
        StopSearch = true;
        LocationList.SetVisible(false);
        DirectoryBox.SetVisible(true);
        DriveBox.SetVisible(true);
        // A click on this button handled during the yield enters expert mode again: the
        // caption changes only afterwards.
        System.YieldToUi();
        StatusLabel.SetText("Find Kestrune folder (location of file " + SetName + ".mdb)");
        ExpertButton.SetCaption(Caption::AutoMode);
        LocationList.SetVisible(false);
        return;
    }
    DirectoryBox.SetVisible(false);
    DriveBox.SetVisible(false);
    LocationList.SetVisible(true);
    StopSearch = false;
    ExpertMode = false;
    ExpertButton.SetCaption(Caption::ExpertMode);
}

void FindForm::LocationList_Click() {
    StopSearch = true;
    const std::string Location = LocationList.Text();
    if (LocationList.ListIndex() < 0) return;
    const Answer Reply = System.ShowMessage("Update Kestrune in " + Location + "?",
                                            MessageStyle::OkCancelQuestion, "Kestrune");
    if (Reply == Answer::OK) {
        Form.Hide();
        Update(Location);
    }
    LocationList.SetListIndex(-1);
}

void FindForm::DriveBox_Change() {
    DirectoryBox.SetPath(DriveBox.Drive().substr(0, 2));
    DirectoryBox_Change();
}

// Every machine's picker only asks; opening here gives a folder that cannot be read the same
// box on every machine, and the picker keeps the folder it showed.
void FindForm::DirectoryBox_Open() {
    const std::string Folder = DirectoryBox.SelectedFolder();
    if (Folder.empty()) return;
    const std::string Before = DirectoryBox.Path();
    DirectoryBox.SetPath(Folder);
    if (DirectoryBox.Path() != Before) DirectoryBox_Change();
}

void FindForm::DirectoryBox_Change() {
    std::string Folder = DirectoryBox.Path();
    if (Folder.empty() || Folder.back() != '\\') Folder += '\\';
    if (!IsPickedInstallFolder(Folder)) return;
    const Answer Reply =
        System.ShowMessage("Do you wish to update the Kestrune program found at " + Folder + "?",
                           MessageStyle::YesNoQuestion, "Kestrune Updater");
    if (Reply == Answer::Yes) Update(Folder);
}

}  // namespace kestrune
