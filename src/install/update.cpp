// The update: replaces the installation's database with the new one shipped beside the
// updater, adds the new data file, and takes both out of the updater's folder. Every way out
// of it ends the program.
//
// The installation never lacks a database: the new one is copied over the old in one atomic
// step, and the replacement files are removed only after both are in place. A retry after a
// file in use goes on from the step that failed, so a second attempt never finds the
// replacement files half consumed.
#include <array>
#include <functional>

#include "ui/find_form.h"

namespace kestrune {

namespace {

std::string WithBackslash(std::string Folder) {
    if (Folder.empty() || Folder.back() != '\\') Folder += '\\';
    return Folder;
}

// Whether the installation's database, Location + set name + ".mdb", is the replacement
// database itself: the location names the updater's folder with nothing between the folder
// and the set name. Bare names stand in the current folder, and "d:" + a name in that drive's
// current folder, so those are compared under names that every machine opens.
bool IsUpdatersOwnFolder(Services& System, std::string Location, const std::string& Source) {
    if (!Location.empty() && Location.find_last_of("\\/:") != Location.size() - 1) return false;
    if (Location.empty() || Location.back() == ':') Location += '.';
    return System.IsSameFolder(Location, Source);
}

}  // namespace

void FindForm::Update(std::string InLocation) {
    const std::string Location = std::move(InLocation);
    int StepsDone = 0;

    for (;;) {
        try {
            StatusLabel.SetText("Now updating " + SetName + " in " + Location);
            if (!IsUpdateTarget(Location)) {
                System.ShowMessage("Invalid location - Kestrune " + SetName +
                                       " program not found here.  Exiting.",
                                   MessageStyle::OkOnly, std::nullopt);
                System.EndProgram();
            }
            const std::string Source = WithBackslash(System.ProgramFolder());
            const std::string NewDatabase = Source + SetName + ".mdb";
            const std::string NewData = Source + SetName + "dat.ktn";

            // Copying the updater's own files over themselves and then removing the
            // "replacements" would leave the installation without a database.
            if (IsUpdatersOwnFolder(System, Location, Source)) {
                System.ShowMessage("Invalid location - " + (Location.empty() ? Source : Location) +
                                       " is the updater's own folder, so Kestrune " + SetName +
                                       " cannot be updated there.  Exiting.",
                                   MessageStyle::OkCritical, "Kestrune");
                System.EndProgram();
            }
            if (StepsDone == 0) {
                for (const std::string& File : {NewDatabase, NewData}) {
                    if (!System.ProbeFile(File)) {
                        throw OperationError(ErrorNumber::FileNotFound,
                                             "Replacement file not found: " + File);
                    }
                }
            }

            const std::array<std::function<void()>, 4> Steps{
                [&] { System.CopyOver(NewDatabase, Location + SetName + ".mdb"); },
                [&] { System.CopyOver(NewData, Location + SetName + "dat.ktn"); },
                [&] { System.RemoveFile(NewDatabase); },
                [&] { System.RemoveFile(NewData); },
            };
            for (; StepsDone < static_cast<int>(Steps.size()); ++StepsDone) Steps[StepsDone]();

            System.ShowMessage("Your Kestrune " + SetName + " program was successfully updated.",
                               MessageStyle::OkInformation, "Kestrune");
            System.EndProgram();
        } catch (const OperationError& Failure) {
            // A box that cannot be shown still ends the program: nobody can answer it.
            if (Failure.Number == ErrorNumber::FileInUse) {
                const Answer Reply = ValueOr(Answer::Cancel, [&] {
                    return System.ShowMessage("Please close all running copies of Kestrune and press OK.",
                                              MessageStyle::OkCancelInformation, "Kestrune");
                });
                if (Reply == Answer::OK) continue;
                System.EndProgram();
            }
            ContinueOnFailure([&] {
                System.ShowMessage(ErrorText(Failure), MessageStyle::OkOnly, std::nullopt);
            });
            System.EndProgram();
        }
    }
}

}  // namespace kestrune
