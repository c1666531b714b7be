// The update: replaces the installation's database with the new one shipped beside the
// updater, adds the new data file, and takes both out of the updater's folder. Every way out
// of it ends the program.
//
// The installation never lacks a database and never changes halfway: both new files are
// first copied into the installation folder under staging names (where a full disk or an I/O
// error strikes while nothing visible has changed), and only then does each take its file's
// place in one atomic step, the database first. The replacement files are removed only after
// both are in place. A retry after a file in use goes on from the step that failed, so a
// second attempt never finds the replacement files half consumed.
#include <functional>
#include <vector>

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

// A system's description as part of a sentence: without its closing full stop.
std::string Clause(std::string Text) {
    while (!Text.empty() && (Text.back() == '.' || Text.back() == ' ' || Text.back() == '\n' || Text.back() == '\r')) {
        Text.pop_back();
    }
    return Text;
}

// The same clause inside a sentence of the updater's own: a leading capital that begins a
// plain word is lowered ("Permission denied" but not "CD").
std::string InnerClause(std::string Text) {
    Text = Clause(std::move(Text));
    if (Text.size() >= 2 && Text[0] >= 'A' && Text[0] <= 'Z' && Text[1] >= 'a' && Text[1] <= 'z') Text[0] += 'a' - 'A';
    return Text;
}

// Runs one step of the update; its failure says what the update was doing, and to which file.
template <class Step>
auto Doing(const std::string& What, Step&& Run) -> decltype(Run()) {
    try {
        return Run();
    } catch (const OperationError& Failure) {
        throw OperationError(Failure.Number, Clause(Failure.Description) + " while " + What);
    }
}

}  // namespace

void FindForm::Update(std::string InLocation) {
    const std::string Location = std::move(InLocation);
    // The files the main program uses, which may be the current user's redirected copies.
    std::string Folder = Location;
    std::string Database = DatabaseIn(Location);
    std::string Data = DataFileIn(Location);
    const std::string Into = Location.empty() ? std::string("the current folder") : Location;

    // The first four steps install the new files (the database takes its place in the third);
    // the last two consume the replacements.
    constexpr int DatabaseSwapped = 3, Installed = 4, AllDone = 6;
    int StepsDone = 0;
    std::string NewDatabase, NewData;
    // Once the user declines to close the program that holds a replacement file, the files
    // still held are left behind rather than asked about again.
    bool KeepHeldFiles = false;
    std::vector<std::string> LeftBehind;

    // Nothing that the update staged outlives a run that ends without it.
    const auto EndWithout = [&](ExitStatus How) {
        System.DiscardStaged(Database);
        System.DiscardStaged(Data);
        System.EndProgram(How);
    };

    for (;;) {
        try {
            if (StepsDone < Installed) {
                StatusLabel.SetText("Now updating " + SetName + " in " + Location);
                if (!Doing("examining " + Into, [&] { return IsUpdateTarget(Location); })) {
                    System.ShowMessage("Invalid location - Kestrune " + SetName +
                                           " program not found here.  Exiting.",
                                       MessageStyle::OkOnly, std::nullopt);
                    EndWithout(ExitStatus::Failed);
                }
                const std::string Source =
                    WithBackslash(Doing("finding the updater's own folder", [&] { return System.ProgramFolder(); }));
                NewDatabase = DatabaseIn(Source);
                NewData = DataFileIn(Source);
                if (StepsDone == 0) {
                    Folder = Doing("looking for the current user's own copy of " + DatabaseIn(Location),
                                   [&] { return FolderToWrite(Location); });
                    Database = DatabaseIn(Folder);
                    Data = DataFileIn(Folder);
                }

                // Copying the updater's own files over themselves and then removing the
                // "replacements" would leave the installation without a database.
                if (Doing("comparing " + Into + " with " + Source,
                          [&] { return IsUpdatersOwnFolder(System, Folder, Source); })) {
                    System.ShowMessage("Invalid location - " + (Location.empty() ? Source : Location) +
                                           " is the updater's own folder, so Kestrune " + SetName +
                                           " cannot be updated there.  Exiting.",
                                       MessageStyle::OkCritical, "Kestrune");
                    EndWithout(ExitStatus::Failed);
                }
                if (StepsDone == 0) {
                    for (const std::string& File : {NewDatabase, NewData}) {
                        if (!Doing("looking for " + File, [&] { return System.ProbeFile(File); })) {
                            throw OperationError(ErrorNumber::FileNotFound, "Replacement file not found: " + File);
                        }
                    }
                    // The elevated step is a program of its own that tells the user how it
                    // went; this one ends as it ended.
                    if (Folder == Location && NeedsElevation(Location)) {
                        const std::optional<ExitStatus> Ended =
                            Doing("updating " + Into + " with administrator rights",
                                  [&] { return System.UpdateElevated(Location, SetName); });
                        if (!Ended) {
                            throw OperationError(ErrorNumber::PathAccessError,
                                                 "The request for administrator rights was declined, so Windows did "
                                                 "not allow the update of " + Into + ".");
                        }
                        System.EndProgram(*Ended);
                    }
                }

                const std::function<void()> Steps[Installed] = {
                    [&] { Doing("copying " + NewDatabase + " to " + Into, [&] { System.StageCopy(NewDatabase, Database); }); },
                    [&] { Doing("copying " + NewData + " to " + Into, [&] { System.StageCopy(NewData, Data); }); },
                    [&] { Doing("replacing " + Database, [&] { System.CommitStaged(Database); }); },
                    [&] { Doing("installing " + Data, [&] { System.CommitStaged(Data); }); },
                };
                for (; StepsDone < Installed; ++StepsDone) Steps[StepsDone]();
            }

            // The update has happened: from here on the user hears of success, and of every
            // replacement file that had to stay behind, and why.
            for (; StepsDone < AllDone; ++StepsDone) {
                const std::string& File = StepsDone == Installed ? NewDatabase : NewData;
                try {
                    System.RemoveFile(File);
                } catch (const OperationError& Failure) {
                    if (Failure.Number == ErrorNumber::FileInUse && !KeepHeldFiles) {
                        throw OperationError(Failure.Number, Clause(Failure.Description) + " while removing " + File);
                    }
                    LeftBehind.push_back(File + " could not be removed: " + InnerClause(Failure.Description));
                }
            }
            if (!LeftBehind.empty()) {
                std::string Text = "The new files are installed, but " + LeftBehind.front();
                for (std::size_t Index = 1; Index < LeftBehind.size(); ++Index) Text += ", and " + LeftBehind[Index];
                ContinueOnFailure([&] { System.ShowMessage(Text + ".", MessageStyle::OkExclamation, "Kestrune"); });
            }
            ContinueOnFailure([&] {
                System.ShowMessage("Your Kestrune " + SetName + " program was successfully updated.",
                                   MessageStyle::OkInformation, "Kestrune");
            });
            System.EndProgram(ExitStatus::Updated);
        } catch (const OperationError& Failure) {
            // A box that cannot be shown still ends the program: nobody can answer it.
            if (Failure.Number == ErrorNumber::FileInUse) {
                const Answer Reply = ValueOr(Answer::Cancel, [&] {
                    return System.ShowMessage("Please close all running copies of Kestrune and press OK.",
                                              MessageStyle::OkCancelInformation, "Kestrune");
                });
                if (Reply == Answer::OK) continue;
                if (StepsDone >= Installed) {
                    KeepHeldFiles = true;
                    continue;
                }
                // With the new database in place and the data file still the old one, the
                // user who gives up has not ended "without an update": that ends as the
                // failure it is, and the box names the file that was not installed.
                if (StepsDone < DatabaseSwapped) EndWithout(ExitStatus::NotUpdated);
            }
            ContinueOnFailure([&] {
                System.ShowMessage(ErrorText(Failure), MessageStyle::OkOnly, std::nullopt);
            });
            EndWithout(ExitStatus::Failed);
        }
    }
}

}  // namespace kestrune
