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
//
// What the update checked is what it acts on: it opens the replacement files once and copies
// from those handles, and it holds the installation folder open (for this update alone) and
// checks it again through that handle, so that renaming a folder or a file on the way
// between the check and the act redirects nothing. Where the kit carries a list of sums, the
// staged copies must match it before either takes its file's place.
#include <functional>
#include <memory>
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

// The sum that a kit's list gives for the file Name, in the format of the sha256sum tool:
// "<64 hex digits>  <name>" a line ("*<name>" where it read the file as binary). Names match
// without regard to case, as the kit's own folder may spell them. Nothing when the list names
// no such file; a line for it whose sum is no sum fails.
std::optional<std::string> SumFor(const std::string& List, const std::string& Name, const std::string& ListName) {
    const auto Folded = [](std::string Text) {
        for (char& C : Text) {
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + ('a' - 'A'));
        }
        return Text;
    };
    std::size_t Start = 0;
    while (Start < List.size()) {
        std::size_t End = List.find('\n', Start);
        if (End == std::string::npos) End = List.size();
        std::string Line = List.substr(Start, End - Start);
        Start = End + 1;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        const std::size_t Gap = Line.find(' ');
        if (Gap == std::string::npos || Gap + 2 > Line.size()) continue;
        std::string Named = Line.substr(Gap + 2);
        if (Line[Gap + 1] != ' ' && Line[Gap + 1] != '*') continue;
        if (Folded(Named) != Folded(Name)) continue;
        std::string Sum = Folded(Line.substr(0, Gap));
        if (Sum.size() != 64 || Sum.find_first_not_of("0123456789abcdef") != std::string::npos) {
            throw OperationError(ErrorNumber::PathAccessError, ListName + " gives no valid sum for " + Name);
        }
        return Sum;
    }
    return std::nullopt;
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
    // The installation folder as the update holds it, the replacement files as it opened
    // them, and the sums that the kit gives for them.
    const std::string DatabaseName = SetName + ".mdb", DataName = SetName + "dat.ktn";
    std::unique_ptr<HeldFolder> Held;
    std::unique_ptr<OpenedFile> Opened[2];
    std::optional<std::string> Sums[2];
    bool SumsRead = false;

    // Nothing that the update staged outlives a run that ends without it.
    const auto EndWithout = [&](ExitStatus How) {
        if (Held) {
            Held->Discard(DatabaseName);
            Held->Discard(DataName);
        }
        System.EndProgram(How);
    };
    const auto RefuseLocation = [&] {
        System.ShowMessage("Invalid location - Kestrune " + SetName + " program not found here.  Exiting.",
                           MessageStyle::OkOnly, std::nullopt);
        EndWithout(ExitStatus::Failed);
    };

    for (;;) {
        try {
            if (StepsDone < Installed) {
                StatusLabel.SetText("Now updating " + SetName + " in " + Location);
                if (!Doing("examining " + Into, [&] { return IsUpdateTarget(Location); })) RefuseLocation();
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

                // From here on the update works on the files it opened and in the folder it
                // holds, which must still hold the installation.
                const std::string Replacements[2] = {NewDatabase, NewData};
                for (int Index = 0; Index < 2; ++Index) {
                    if (Opened[Index]) continue;
                    Opened[Index] = Doing("opening " + Replacements[Index],
                                          [&] { return System.OpenReplacement(Replacements[Index]); });
                }
                if (!Held) {
                    const std::string Shown = Folder.empty() ? std::string("the current folder") : Folder;
                    Held = Doing("opening " + Shown, [&] { return System.HoldFolder(Folder); });
                    // The current user's own copy holds the database alone.
                    const bool Installation = Doing("examining " + Shown, [&] {
                        return Held->HasFile(DatabaseName) &&
                               (Folder != Location || Held->HasFile(SetName + "dat.ktl") || Held->HasFile(SetName + ".ini"));
                    });
                    if (!Installation) RefuseLocation();
                }
                if (!SumsRead) {
                    const std::string ListName = Source + "SHA256SUMS";
                    const std::optional<std::string> List =
                        Doing("reading " + ListName, [&] { return System.ReadKitFile(ListName); });
                    // A list of the kit's own files alone says nothing of the new files; one
                    // that gives a sum for one of them must give both.
                    if (List) {
                        const std::string Names[2] = {DatabaseName, DataName};
                        for (int Index = 0; Index < 2; ++Index) {
                            Sums[Index] = Doing("reading " + ListName, [&] { return SumFor(*List, Names[Index], ListName); });
                        }
                        for (int Index = 0; Index < 2; ++Index) {
                            if (!Sums[Index] && Sums[1 - Index]) {
                                throw OperationError(ErrorNumber::PathAccessError,
                                                     ListName + " gives no sum for " + Names[Index]);
                            }
                        }
                    }
                    SumsRead = true;
                }
                // A staged copy that is not what the kit's list says never takes a file's place.
                const auto StageChecked = [&](int Index, const std::string& Name) {
                    const std::optional<std::string> Sum = Held->Stage(*Opened[Index], Name);
                    if (!Sums[Index]) return;
                    if (!Sum) {
                        throw OperationError(ErrorNumber::PathAccessError,
                                             "This system cannot check " + Replacements[Index] + " against " + Source +
                                                 "SHA256SUMS");
                    }
                    if (*Sum != *Sums[Index]) {
                        throw OperationError(ErrorNumber::PathAccessError, Replacements[Index] +
                                                                               " does not match its sum in " + Source +
                                                                               "SHA256SUMS");
                    }
                };
                const std::function<void()> Steps[Installed] = {
                    [&] { Doing("copying " + NewDatabase + " to " + Into, [&] { StageChecked(0, DatabaseName); }); },
                    [&] { Doing("copying " + NewData + " to " + Into, [&] { StageChecked(1, DataName); }); },
                    [&] { Doing("replacing " + Database, [&] { Held->Commit(DatabaseName); }); },
                    [&] { Doing("installing " + Data, [&] { Held->Commit(DataName); }); },
                };
                for (; StepsDone < Installed; ++StepsDone) Steps[StepsDone]();
            }

            // The update has happened: from here on the user hears of success, and of every
            // replacement file that had to stay behind, and why.
            for (; StepsDone < AllDone; ++StepsDone) {
                const std::string& File = StepsDone == Installed ? NewDatabase : NewData;
                try {
                    System.RemoveReplacement(*Opened[StepsDone - Installed]);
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
