// The window's activation: the start-up sequence, then, in the same event, the drive scan.
// Both continue on failure: a step that fails is skipped and the next one runs.
#include <cmath>
#include <optional>

#include "ui/find_form.h"
#include "ui/layout.h"

namespace kestrune {

namespace {

std::string TrimSpaces(const std::string& Text) {
    const auto First = Text.find_first_not_of(' ');
    if (First == std::string::npos) return {};
    return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

// Half the room left beside the window, rounded to whole twips first; negative when the
// window is larger than the screen.
int CentredOffset(double Screen, double Window) {
    return static_cast<int>(std::lround(Screen - Window) / 2);
}

}  // namespace

void FindForm::Form_Activate() {
    StartUp();
    DriveScan();
}

void FindForm::StartUp() {
    StopSearch = false;
    ExpertMode = false;
    FoundCount = 0;

    // The set name is the first word, and only when a space follows it.
    CommandLineText = ValueOr(std::string(), [&] { return System.CommandLine(); });
    const auto Space = CommandLineText.find(' ');
    SetName = Space == std::string::npos ? std::string() : TrimSpaces(CommandLineText.substr(0, Space + 1));

    // A set name becomes part of file names and of the settings key; one that could reach
    // another folder or key is refused before anything is read.
    if (!SetName.empty()) RefuseUnsafeSetName(SetName);

    const std::string StoredFolder =
        ValueOr(std::string(), [&] { return System.ReadSetting("Kestrune", SetName, "ProgramPath"); });

    // A probe that fails rather than answering (a drive that is not ready) counts as no
    // installation: the search follows.
    if (ValueOr(false, [&] { return IsInstallFolder(StoredFolder); })) {
        ContinueOnFailure([&] { Form.Hide(); });
        // Nothing is updated without an answer, and nothing ends without one either.
        const Answer Offer = ValueOr(Answer::Cancel, [&] {
            return System.ShowMessage("Do you wish to update the Kestrune installation found in " + StoredFolder + "?",
                                      MessageStyle::OkCancelQuestion, UpdaterTitle());
        });
        if (Offer == Answer::OK) Update(StoredFolder);
        const Answer Elsewhere = ValueOr(Answer::OK, [&] {
            return System.ShowMessage("Do you wish to scan elsewhere for Kestrune installation?",
                                      MessageStyle::OkCancelQuestion, UpdaterTitle());
        });
        if (Elsewhere == Answer::Cancel) System.EndProgram(ExitStatus::NotUpdated);
        ContinueOnFailure([&] { Form.Show(); });
    }

    ContinueOnFailure([&] {
        if (Form.State() != WindowState::Normal) return;
        Form.Move(CentredOffset(Form.ScreenWidth(), Form.Width()),
                  CentredOffset(Form.ScreenHeight(), Form.Height()));
    });

    ContinueOnFailure([&] { System.YieldToUi(); });
    ContinueOnFailure([&] { Form.Repaint(); });
    ContinueOnFailure([&] { System.YieldToUi(); });
    ContinueOnFailure([&] { System.YieldToUi(); });

    if (SetName.empty()) {
        ContinueOnFailure([&] {
            System.ShowMessage("This program is designed to update Kestrune ver. 3 installations, and cannot be used as a standalone application.",
                               MessageStyle::OkInformation, "Kestrune");
        });
        System.EndProgram(ExitStatus::NotUpdated);
    }

    ContinueOnFailure([&] { Form.SetTitle(UpdaterTitle()); });
}

void FindForm::DriveScan() {
    bool NetworkDriveSeen = false;
    std::optional<DateTime> SearchStart;

    // One pass over the drive entries: names each in StatusLabel and searches those of the
    // given type. The local pass also notes when each search starts and whether a network
    // drive exists.
    const auto Pass = [&](const char* Where, unsigned SearchedType) {
        const int Entries = ValueOr(0, [&] { return DriveBox.ListCount(); });
        for (int Index = 0; Index < Entries; ++Index) {
            const auto Entry = ValueOr(std::optional<std::string>(), [&] {
                return std::optional<std::string>(DriveBox.List(Index));
            });
            if (!Entry) continue;
            ContinueOnFailure([&] {
                StatusLabel.SetText("Searching on " + std::string(Where) + " drive " + *Entry + " for " + SetName);
            });
            const std::string Root = Entry->substr(0, 2) + "\\";
            const unsigned Type = ValueOr(DriveType::Unknown, [&] { return System.GetDriveTypeA(Root); });
            if (SearchedType == DriveType::Fixed) {
                ContinueOnFailure([&] { SearchStart = System.CurrentTime(); });
                if (Type == DriveType::Remote) NetworkDriveSeen = true;
            }
            // A failure inside ends this drive's search only.
            if (Type == SearchedType) ContinueOnFailure([&] { FindFile(Root); });
        }
    };

    Pass("local", DriveType::Fixed);
    ContinueOnFailure([&] {
        SearchLabel.SetText(StopSearch ? "Local drive search cancelled." : "Local drive search complete.");
    });
    ContinueOnFailure([&] { StatusLabel.SetText("Finished local drive search."); });

    if (FoundCount == 0) ContinueOnFailure([&] { FindNormalPath(); });

    if (NetworkDriveSeen && !ExpertMode && !StopSearch) {
        const Answer Reply = ValueOr(Answer::No, [&] {
            return System.ShowMessage(FoundText() + " found on your local computer.  Do you want to search your network drives as well?",
                                      MessageStyle::YesNoQuestion, "Kestrune Updater");
        });
        if (Reply == Answer::Yes) {
            StopSearch = false;
            Pass("network", DriveType::Remote);
        }
    }
    ContinueOnFailure([&] {
        SearchLabel.SetText(StopSearch ? "Network drive search cancelled." : "Network drive search complete.");
    });
    ContinueOnFailure([&] { StatusLabel.SetText("Finished network drive search."); });

    ContinueOnFailure([&] {
        const DateTime Now = System.CurrentTime();
        SearchLabel.SetText(FoundText() + " found in " + std::to_string(DirectoryCount) + " directories " +
                            ElapsedText(SearchStart.value_or(Now), Now));
    });

    ContinueOnFailure([&] { AbortButton.SetCaption(Caption::Close); });
    ContinueOnFailure([&] { System.YieldToUi(); });

    // What the user is to do next: the first case that applies.
    const int Entries = ValueOr(-1, [&] { return LocationList.ListCount(); });
    if (Entries == 0 && !ExpertMode) {
        ContinueOnFailure([&] { StatusLabel.SetText(""); });
        ContinueOnFailure([&] {
            System.ShowMessage("Kestrune " + SetName + " set was not found!", MessageStyle::OkCritical, "Kestrune");
        });
    } else if (Entries == 1 && !ExpertMode) {
        ContinueOnFailure([&] { StatusLabel.SetText(""); });
        // The only location is picked as a user's click would pick it.
        ContinueOnFailure([&] {
            LocationList.SetText(LocationList.List(0));
            Dispatch(FormEvent::LocationList_Click);
        });
    } else if (ValueOr(false, [&] { return LocationList.Visible(); })) {
        ContinueOnFailure([&] {
            StatusLabel.SetText("Pick which location you would like Kestrune to update, or press Close to exit.");
        });
    } else if (ExpertMode) {
        ContinueOnFailure([&] { StatusLabel.SetText("Find Kestrune folder (location of file " + SetName + ".mdb)"); });
    }
}

}  // namespace kestrune
