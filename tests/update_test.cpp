// The update: what it shows, which files it leaves, and that the installation always keeps a
// whole database, whatever file operation fails and however the user answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "platform/shared/sha256.h"
#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

const std::string Install = "c:\\apps\\kestrune\\";

// The machine of the update tests: an installation of ABC that the main program stored, the
// updater beside its replacement files, and the start-up offer accepted.
void UpdatableMachine(Machine& m, std::function<void()> OnOffer = {}) {
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed).drive("d:", DriveType::Fixed);
    RuntimeInstallation(m, Install);
    m.file(Install + "ABCdat.ktl", "old data");
    Replacements(m);
    m.setting("Kestrune", "ABC", "ProgramPath", Install);
    m.answer(StoredOffer(Install), MessageStyle::OkCancelQuestion, "Kestrune ABC 3 ver. 3 Updater", Answer::OK,
             std::move(OnOffer));
}

// The installation as it was, and nothing staged left beside it.
void ExpectUntouched(const Machine& m) {
    EXPECT_TRUE(m.staged().empty());
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), OldDatabase);
    EXPECT_FALSE(m.exists(Install + "ABCdat.ktn"));
    EXPECT_EQ(m.contents("c:\\updater\\ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\updater\\ABCdat.ktn"), NewData);
}

void ExpectUpdated(const Machine& m, const std::string& Folder = Install, const std::string& Source = "c:\\updater\\") {
    EXPECT_EQ(m.contents(Folder + "ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents(Folder + "ABCdat.ktn"), NewData);
    EXPECT_FALSE(m.exists(Source + "ABC.mdb"));
    EXPECT_FALSE(m.exists(Source + "ABCdat.ktn"));
    EXPECT_TRUE(m.staged().empty());
    EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
}

// Both new files are staged in the installation folder before either takes its file's place.
TEST(Update, StagesBothFilesBeforeSwappingAndConsumesTheReplacementsLast) {
    Machine m;
    UpdatableMachine(m);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    ExpectUpdated(m);
    EXPECT_EQ(m.changes(), (std::vector<std::string>{
                               "stage c:\\updater\\ABC.mdb -> c:\\apps\\kestrune\\ABC.mdb",
                               "stage c:\\updater\\ABCdat.ktn -> c:\\apps\\kestrune\\ABCdat.ktn",
                               "commit c:\\apps\\kestrune\\ABC.mdb",
                               "commit c:\\apps\\kestrune\\ABCdat.ktn",
                               "remove c:\\updater\\ABC.mdb",
                               "remove c:\\updater\\ABCdat.ktn",
                           }));
    EXPECT_EQ(m.label(Which::Status), "Now updating ABC in c:\\apps\\kestrune\\");
    EXPECT_FALSE(m.windowVisible());
}

// The updater's folder however the program gives it: the replacement files are found beside
// it, and a root gets no second backslash.
TEST(Update, SourceFolderWithOrWithoutBackslash) {
    const struct {
        const char* ProgramFolder;
        const char* Source;
    } Cases[] = {{"c:\\updater", "c:\\updater\\"}, {"c:\\updater\\", "c:\\updater\\"}, {"d:\\", "d:\\"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.ProgramFolder);
        Machine m;
        UpdatableMachine(m);
        m.programFolder(Case.ProgramFolder)
            .file(std::string(Case.Source) + "ABC.mdb", NewDatabase)
            .file(std::string(Case.Source) + "ABCdat.ktn", NewData);
        AnswerSuccess(m);
        ASSERT_EQ(m.run(), Outcome::Ended);
        ExpectUpdated(m, Install, Case.Source);
    }
}

// Every way the update refuses before touching a file: the location is no installation, a
// replacement file is missing, or the location is the updater's own folder.
TEST(Update, RefusesAndTouchesNothing) {
    const std::string SelfRefusal = " is the updater's own folder, so Kestrune ABC cannot be updated there.  Exiting.";
    const struct {
        const char* Why;
        std::function<void(Machine&)> Change;
        std::string Text;
        MessageStyle Style;
        std::string Title;
    } Cases[] = {
        {"settings without AttachedPath and no data file",
         [](Machine& m) { m.file(Install + "ABC.ini", "[Run-Time Options]\r\nOther=1\r\n").remove(Install + "ABCdat.ktl"); },
         InvalidLocation(), MessageStyle::OkOnly, DefaultMessageTitle},
        {"an empty AttachedPath and no data file",
         [](Machine& m) { m.file(Install + "ABC.ini", "[Run-Time Options]\r\nAttachedPath=\r\n").remove(Install + "ABCdat.ktl"); },
         InvalidLocation(), MessageStyle::OkOnly, DefaultMessageTitle},
        {"the new database is missing", [](Machine& m) { m.remove("c:\\updater\\ABC.mdb"); },
         "error 53 - Replacement file not found: c:\\updater\\ABC.mdb", MessageStyle::OkOnly, DefaultMessageTitle},
        {"the new data file is missing", [](Machine& m) { m.remove("c:\\updater\\ABCdat.ktn"); },
         "error 53 - Replacement file not found: c:\\updater\\ABCdat.ktn", MessageStyle::OkOnly, DefaultMessageTitle},
        {"the installation is the updater's folder", [](Machine& m) { m.programFolder("c:\\apps\\kestrune"); },
         "Invalid location - " + Install + SelfRefusal, MessageStyle::OkCritical, "Kestrune"},
        {"the updater's folder in other letter case and with a backslash", [](Machine& m) { m.programFolder("C:\\Apps\\KESTRUNE\\"); },
         "Invalid location - " + Install + SelfRefusal, MessageStyle::OkCritical, "Kestrune"},
        {"the updater's folder under another drive letter",
         [](Machine& m) { m.alias("k:", "c:\\apps\\kestrune").programFolder("k:\\"); },
         "Invalid location - " + Install + SelfRefusal, MessageStyle::OkCritical, "Kestrune"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m);
        // The replacement files stay beside the updater wherever the case puts it.
        Case.Change(m);
        std::map<std::string, std::optional<std::string>> Before;
        for (const char* Name : {"ABC.mdb", "ABC.ini", "ABCdat.ktl", "ABCdat.ktn"}) {
            Before[Install + Name] = m.contents(Install + Name);
            Before[std::string("c:\\updater\\") + Name] = m.contents(std::string("c:\\updater\\") + Name);
        }
        m.answer(Case.Text, Case.Style, Case.Title, Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_TRUE(m.changes().empty());
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        for (const auto& [Path, Contents] : Before) EXPECT_EQ(m.contents(Path), Contents) << Path;
    }
}

// The empty stored folder makes the update work on bare names in the current folder; when
// that is the updater's own folder, the "replacement" files are the installation's.
TEST(Update, BareNamesInTheUpdatersOwnFolderAreRefused) {
    Machine m;
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    Replacements(m);
    m.file("c:\\updater\\ABC.ini", AttachedProfile).currentFolder("c:\\updater");
    m.answer(StoredOffer(""), MessageStyle::OkCancelQuestion, "Kestrune ABC 3 ver. 3 Updater", Answer::OK)
        .answer("Invalid location - c:\\updater\\ is the updater's own folder, so Kestrune ABC cannot be updated there.  Exiting.",
                MessageStyle::OkCritical, "Kestrune", Answer::OK);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_TRUE(m.changes().empty());
    EXPECT_EQ(m.contents("c:\\updater\\ABC.mdb"), NewDatabase);
}

// The database open in the main program: the user is asked to close it, and the update goes
// on once it is closed, or ends on Cancel with the installation as it was.
TEST(Update, FileInUseAsksToCloseTheProgram) {
    const struct {
        const char* Why;
        std::vector<Answer> Replies;  // to the close-all question, in turn
        bool ClosedAtLastOK;
        bool Updated;
    } Cases[] = {
        {"closed, then OK", {Answer::OK}, true, true},
        {"OK twice while still open, then closed", {Answer::OK, Answer::OK, Answer::OK}, true, true},
        {"Cancel", {Answer::Cancel}, false, false},
        {"OK while still open, then Cancel", {Answer::OK, Answer::Cancel}, false, false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m);
        m.lock(Install + "ABC.mdb");
        for (std::size_t Index = 0; Index < Case.Replies.size(); ++Index) {
            const bool Last = Index + 1 == Case.Replies.size();
            m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Case.Replies[Index], [&m, Last, &Case] {
                if (Last && Case.ClosedAtLastOK) m.unlock(Install + "ABC.mdb");
            });
        }
        if (Case.Updated) AnswerSuccess(m);
        ASSERT_EQ(m.run(), Outcome::Ended);
        if (Case.Updated) {
            ExpectUpdated(m);
        } else {
            ExpectUntouched(m);
            EXPECT_EQ(m.exitStatus(), ExitStatus::NotUpdated);
        }
    }
}

// The data file held by another program only after both files were staged: once the new
// database is in place, giving up at the close-all question is no end "without an update".
// The box names the data file that stayed old, the status is a failure, and the replacement
// files stay for another attempt.
TEST(Update, GivingUpOnTheDataFileAfterTheDatabaseSwapIsAFailure) {
    Machine m;
    UpdatableMachine(m, [&] {
        m.fail(Op::CommitStaged, Install + "ABCdat.ktn", ErrorNumber::FileInUse, "The file is in use.");
    });
    m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Answer::OK);
    m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Answer::Cancel);
    m.answer("error 70 - The file is in use while installing c:\\apps\\kestrune\\ABCdat.ktn", MessageStyle::OkOnly,
             DefaultMessageTitle, Answer::OK);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), NewDatabase);
    EXPECT_FALSE(m.exists(Install + "ABCdat.ktn"));
    EXPECT_EQ(m.contents("c:\\updater\\ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\updater\\ABCdat.ktn"), NewData);
    EXPECT_TRUE(m.staged().empty());
}

// A failure other than 70 is told with the step and the files it struck. While staging,
// nothing visible has changed; a failure after the database took its place leaves the new
// database and the replacement files for another attempt. Nothing staged is left behind.
TEST(Update, OtherFailureNamesTheStepAndTheFilesAndEnds) {
    const struct {
        const char* Why;
        Op Where;
        std::string Subject;
        std::string Text;
        const std::string& DatabaseAfter;
    } Cases[] = {
        {"staging the data file", Op::StageCopy, Install + "ABCdat.ktn",
         "error 61 - Disk full while copying c:\\updater\\ABCdat.ktn to c:\\apps\\kestrune\\", OldDatabase},
        {"staging the database", Op::StageCopy, Install + "ABC.mdb",
         "error 61 - Disk full while copying c:\\updater\\ABC.mdb to c:\\apps\\kestrune\\", OldDatabase},
        {"swapping the database", Op::CommitStaged, Install + "ABC.mdb",
         "error 61 - Disk full while replacing c:\\apps\\kestrune\\ABC.mdb", OldDatabase},
        {"swapping the data file", Op::CommitStaged, Install + "ABCdat.ktn",
         "error 61 - Disk full while installing c:\\apps\\kestrune\\ABCdat.ktn", NewDatabase},
        {"examining the installation", Op::ProbeFile, Install + "ABC.mdb",
         "error 61 - Disk full while examining c:\\apps\\kestrune\\", OldDatabase},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m, [&] { m.fail(Case.Where, Case.Subject, ErrorNumber::DiskFull, "Disk full."); });
        m.answer(Case.Text, MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        EXPECT_EQ(m.contents(Install + "ABC.mdb"), Case.DatabaseAfter);
        EXPECT_FALSE(m.exists(Install + "ABCdat.ktn"));
        EXPECT_EQ(m.contents("c:\\updater\\ABC.mdb"), NewDatabase);
        EXPECT_EQ(m.contents("c:\\updater\\ABCdat.ktn"), NewData);
        EXPECT_TRUE(m.staged().empty());
    }
}

// Read-only is no file in use: the user is told which file and why, once, and the
// installation stays as it was. Replacement files that cannot be removed once both new
// files are installed are named in one warning before the success message; a read-only mark
// alone does not keep them.
TEST(Update, ReadOnlyFilesAreToldTruthfully) {
    const struct {
        const char* Why;
        std::function<void(Machine&)> Change;
        std::vector<std::pair<std::string, MessageStyle>> Boxes;  // after the offer
        bool Installed;
        bool ReplacementsLeft;
    } Cases[] = {
        {"the installation's database is read-only",
         [](Machine& m) { m.file(Install + "ABC.mdb", OldDatabase, Mark::ReadOnly); },
         {{"error 75 - c:\\apps\\kestrune\\ABC.mdb is read-only while copying c:\\updater\\ABC.mdb to c:\\apps\\kestrune\\",
           MessageStyle::OkOnly}},
         false, true},
        {"the installation's data file is read-only",
         [](Machine& m) { m.file(Install + "ABCdat.ktn", "older data", Mark::ReadOnly); },
         {{"error 75 - c:\\apps\\kestrune\\ABCdat.ktn is read-only while copying c:\\updater\\ABCdat.ktn to c:\\apps\\kestrune\\",
           MessageStyle::OkOnly}},
         false, true},
        {"the installation on a write-protected medium", [](Machine& m) { m.writeProtect("c:"); },
         {{"error 75 - The media is write protected while copying c:\\updater\\ABC.mdb to c:\\apps\\kestrune\\",
           MessageStyle::OkOnly}},
         false, true},
        {"the replacements marked read-only on a writable disk",
         [](Machine& m) {
             m.file("c:\\updater\\ABC.mdb", NewDatabase, Mark::ReadOnly).file("c:\\updater\\ABCdat.ktn", NewData, Mark::ReadOnly);
         },
         {{Success, MessageStyle::OkInformation}}, true, false},
        {"the update kit on a write-protected medium",
         [](Machine& m) {
             m.drive("e:", DriveType::CdRom).programFolder("e:\\kit").file("e:\\kit\\ABC.mdb", NewDatabase)
                 .file("e:\\kit\\ABCdat.ktn", NewData).remove("c:\\updater\\ABC.mdb").remove("c:\\updater\\ABCdat.ktn")
                 .writeProtect("e:");
         },
         {{"The new files are installed, but e:\\kit\\ABC.mdb could not be removed: the media is write protected, and "
           "e:\\kit\\ABCdat.ktn could not be removed: the media is write protected.",
           MessageStyle::OkExclamation},
          {Success, MessageStyle::OkInformation}},
         true, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m);
        Case.Change(m);
        for (const auto& [Text, Style] : Case.Boxes) {
            m.answer(Text, Style, Style == MessageStyle::OkOnly ? DefaultMessageTitle : "Kestrune", Answer::OK);
        }
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), Case.Installed ? ExitStatus::Updated : ExitStatus::Failed);
        EXPECT_EQ(m.contents(Install + "ABC.mdb"), Case.Installed ? NewDatabase : OldDatabase);
        EXPECT_EQ(m.contents(Install + "ABCdat.ktn") == NewData, Case.Installed);
        const std::string Kit = m.exists("e:\\kit\\ABC.mdb") || m.exists("c:\\updater\\ABC.mdb") ? "left" : "gone";
        EXPECT_EQ(Kit == "left", Case.ReplacementsLeft);
        EXPECT_TRUE(m.staged().empty());
    }
}

// The close-all question for a replacement file that another program holds once both new
// files are installed: OK goes on from that removal; Cancel leaves it behind, says so, and
// still reports the update that happened.
TEST(Update, HeldReplacementAfterTheInstallAsksAndStillReportsTheUpdate) {
    for (const Answer Reply : {Answer::OK, Answer::Cancel}) {
        SCOPED_TRACE(Reply == Answer::OK ? "OK after closing it" : "Cancel");
        Machine m;
        UpdatableMachine(m);
        m.afterEachChange([&m](const std::string& Change) {
            if (Change == "commit " + Install + "ABCdat.ktn") m.lock("c:\\updater\\ABCdat.ktn");
        });
        m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Reply, [&m, Reply] {
            if (Reply == Answer::OK) m.unlock("c:\\updater\\ABCdat.ktn");
        });
        if (Reply == Answer::Cancel) {
            m.answer("The new files are installed, but c:\\updater\\ABCdat.ktn could not be removed: permission denied.",
                     MessageStyle::OkExclamation, "Kestrune", Answer::OK);
        }
        m.answer(Success, MessageStyle::OkInformation, "Kestrune", Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
        EXPECT_EQ(m.contents(Install + "ABC.mdb"), NewDatabase);
        EXPECT_EQ(m.contents(Install + "ABCdat.ktn"), NewData);
        EXPECT_FALSE(m.exists("c:\\updater\\ABC.mdb"));
        EXPECT_EQ(m.exists("c:\\updater\\ABCdat.ktn"), Reply == Answer::Cancel);
        // The retry went on from the removal: nothing was staged or swapped twice.
        EXPECT_EQ(std::count_if(m.changes().begin(), m.changes().end(),
                                [](const std::string& C) { return C.rfind("stage", 0) == 0 || C.rfind("commit", 0) == 0; }),
                  4);
    }
}

// A failure at every file operation of the update, one run per operation, for each way of
// answering it and on each kind of disk. At every instant the installation holds the complete
// old or the complete new database, and a replacement file is removed only once both are
// installed. The user hears the truth: "updated" exactly when both new files are installed,
// an error exactly when they are not (unless the user ended it at the close-all question),
// and a warning exactly when a replacement file stays behind after the update. Nothing
// staged outlives the run.
TEST(Update, FaultSweepKeepsTheInstallationWholeAndTellsTheTruth) {
    enum class Mode { InUseThenOK, InUseThenCancel, InUseAlwaysOKThenCancel, OtherNumber };
    const struct {
        const char* Why;
        Mode How;
        int Number;
        Times Fault;
    } Modes[] = {
        {"70, then OK", Mode::InUseThenOK, ErrorNumber::FileInUse, Times::Once},
        {"70, then Cancel", Mode::InUseThenCancel, ErrorNumber::FileInUse, Times::Once},
        {"70 from then on, OK twice, then Cancel", Mode::InUseAlwaysOKThenCancel, ErrorNumber::FileInUse, Times::Always},
        {"another number", Mode::OtherNumber, ErrorNumber::DeviceIoError, Times::Once},
    };
    const struct {
        const char* Why;
        std::function<void(Machine&)> Change;
    } Disks[] = {
        {"writable disks", [](Machine&) {}},
        {"replacements marked read-only",
         [](Machine& m) {
             m.file("c:\\updater\\ABC.mdb", NewDatabase, Mark::ReadOnly).file("c:\\updater\\ABCdat.ktn", NewData, Mark::ReadOnly);
         }},
        {"the kit on a write-protected medium",
         [](Machine& m) {
             m.drive("e:", DriveType::CdRom).programFolder("e:\\").file("e:\\ABC.mdb", NewDatabase).file("e:\\ABCdat.ktn", NewData)
                 .writeProtect("e:");
         }},
    };
    int Runs = 0;
    for (const auto& Disk : Disks) {
        for (const auto& Case : Modes) {
            bool StruckAfterTheInstall = false;
            for (int N = 1;; ++N) {
                SCOPED_TRACE(std::string(Disk.Why) + ", " + Case.Why + ", failing file operation " + std::to_string(N));
                ++Runs;
                Machine m;
                UpdatableMachine(m, [&m, &Case, N] { m.failFileOperation(N, Case.Number, "Device I/O error", Case.Fault); });
                Disk.Change(m);
                const std::string Kit = m.ProgramFolder().back() == '\\' ? m.ProgramFolder() : m.ProgramFolder() + "\\";
                int CloseAllAsked = 0;
                m.respond([&](const Box& B) {
                    if (B.Text != CloseAll) return Answer::OK;
                    ++CloseAllAsked;
                    if (Case.How == Mode::InUseThenOK) return Answer::OK;
                    if (Case.How == Mode::InUseAlwaysOKThenCancel && CloseAllAsked <= 2) return Answer::OK;
                    return Answer::Cancel;
                });
                m.afterEachChange([&m, Kit](const std::string& Change) {
                    const auto Database = m.contents(Install + "ABC.mdb");
                    EXPECT_TRUE(Database == OldDatabase || Database == NewDatabase) << "after " << Change;
                    if (Change.rfind("remove " + Kit, 0) == 0) {
                        EXPECT_EQ(Database, NewDatabase) << "after " << Change;
                        EXPECT_EQ(m.contents(Install + "ABCdat.ktn"), NewData) << "after " << Change;
                    }
                });
                ASSERT_EQ(m.run(), Outcome::Ended);

                const auto Database = m.contents(Install + "ABC.mdb");
                EXPECT_TRUE(Database == OldDatabase || Database == NewDatabase);
                const bool Installed = Database == NewDatabase && m.contents(Install + "ABCdat.ktn") == NewData;
                const bool Left = m.exists(Kit + "ABC.mdb") || m.exists(Kit + "ABCdat.ktn");
                if (!m.exists(Kit + "ABC.mdb") || !m.exists(Kit + "ABCdat.ktn")) {
                    EXPECT_TRUE(Installed) << "a replacement file is gone, so both must be in place";
                }
                EXPECT_TRUE(m.staged().empty()) << "a staging file outlived the run";

                // What the user was told after the offer, box by box.
                std::vector<const Box*> Told;
                for (const Box& B : m.boxes()) {
                    if (B.Text != StoredOffer(Install)) Told.push_back(&B);
                }
                const auto Count = [&](auto&& Which) { return std::count_if(Told.begin(), Told.end(), Which); };
                const auto Successes = Count([](const Box* B) { return B->Text == Success; });
                const auto Errors = Count([](const Box* B) { return B->Text.rfind("error ", 0) == 0; });
                const auto Warnings = Count([](const Box* B) { return B->Style == MessageStyle::OkExclamation; });
                const bool Cancelled = !Told.empty() && Told.back()->Text == CloseAll && Told.back()->Reply == Answer::Cancel;
                EXPECT_EQ(Successes, Installed ? 1 : 0);
                EXPECT_EQ(Errors, Installed || Cancelled ? 0 : 1);
                EXPECT_EQ(Warnings, Installed && Left ? 1 : 0);
                if (Installed) {
                    EXPECT_EQ(Told.back()->Text, Success) << "success is the last word";
                    EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
                } else {
                    EXPECT_EQ(m.exitStatus(), Cancelled ? ExitStatus::NotUpdated : ExitStatus::Failed);
                }
                if (Installed && !Left) ExpectUpdated(m, Install, Kit);
                if (Case.How == Mode::InUseThenOK) {
                    EXPECT_TRUE(Installed) << "a retry after 70 completes the update";
                }
                if (Case.How == Mode::OtherNumber && !Installed) {
                    EXPECT_EQ(Told.back()->Text.rfind("error 57 - Device I/O error while ", 0), 0u) << Told.back()->Text;
                    EXPECT_EQ(Told.back()->Style, MessageStyle::OkOnly);
                }
                StruckAfterTheInstall |= Installed && m.countdownFired();
                if (!m.countdownFired()) {
                    EXPECT_TRUE(Installed) << "the update with no failure";
                    break;
                }
            }
            // The sweep reached the removals after the install.
            EXPECT_TRUE(StruckAfterTheInstall) << Disk.Why << ", " << Case.Why;
        }
    }
    std::cout << "update fault sweep: " << Runs << " runs\n";
}

}  // namespace
}  // namespace kestrune::sim

namespace kestrune::sim {
namespace {

std::string SumOf(const std::string& Text) {
    Sha256 Sum;
    Sum.Add(Text.data(), Text.size());
    return Sum.HexDigest();
}

// What the update checked is what it changes: moves made by someone else between the check and
// the act (a folder renamed away and another put in its place, a junction on the way, a
// replacement file swapped after it was opened) redirect nothing.
TEST(Update, ActsOnlyOnTheFolderAndFilesItChecked) {
    const std::string Decoy = "c:\\decoy\\";
    const struct {
        const char* Why;
        std::function<void(Machine&)> Move;
        std::vector<std::pair<std::string, MessageStyle>> Boxes;  // after the offer
        ExitStatus Status;
        // Where the installation that was checked stands at the end, and what it holds.
        std::string Moved;
        const std::string& DatabaseAfter;
    } Cases[] = {
        {"the installation renamed away and a decoy put in its place once held",
         [&](Machine& m) { m.before(Op::StageCopy, [&m, &Decoy] { m.swapFolders(Install, Decoy); }); },
         {{Success, MessageStyle::OkInformation}}, ExitStatus::Updated, Decoy, NewDatabase},
        {"a decoy put in the installation's place between the check and the hold",
         [&](Machine& m) { m.before(Op::HoldFolder, [&m, &Decoy] { m.swapFolders(Install, Decoy); }); },
         {{InvalidLocation(), MessageStyle::OkOnly}}, ExitStatus::Failed, Decoy, OldDatabase},
        {"a junction on the way to the installation",
         [](Machine& m) { m.folder("c:\\apps", Mark::ReparsePoint); },
         {{"error 75 - c:\\apps\\kestrune\\ is reached through a junction, so the update does not write there while "
           "opening c:\\apps\\kestrune\\",
           MessageStyle::OkOnly}},
         ExitStatus::Failed, Install, OldDatabase},
        {"the new database swapped after it was opened",
         [](Machine& m) { m.before(Op::StageCopy, [&m] { m.file("c:\\updater\\ABC.mdb", "planted"); }); },
         {{"The new files are installed, but c:\\updater\\ABC.mdb could not be removed: c:\\updater\\ABC.mdb is no "
           "longer the file that was copied.",
           MessageStyle::OkExclamation},
          {Success, MessageStyle::OkInformation}},
         ExitStatus::Updated, Install, NewDatabase},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m);
        m.file(Decoy + "ABC.mdb", "decoy database");
        Case.Move(m);
        for (const auto& [Text, Style] : Case.Boxes) {
            m.answer(Text, Style, Style == MessageStyle::OkOnly ? DefaultMessageTitle : "Kestrune", Answer::OK);
        }
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), Case.Status);
        EXPECT_EQ(m.contents(Case.Moved + "ABC.mdb"), Case.DatabaseAfter);
        EXPECT_EQ(m.exists(Case.Moved + "ABCdat.ktn"), Case.Status == ExitStatus::Updated);
        // The folder that was put in the installation's place is never touched.
        const std::string Other = Case.Moved == Decoy ? Install : Decoy;
        EXPECT_EQ(m.contents(Other + "ABC.mdb"), "decoy database");
        EXPECT_FALSE(m.exists(Other + "ABCdat.ktn"));
        EXPECT_TRUE(m.staged().empty());
    }
}

// One update at a time: while another update holds the installation, this one waits as for a
// file in use, and goes on only once the other let go.
TEST(Update, ASecondUpdateWaitsForTheFirst) {
    for (const Answer Reply : {Answer::OK, Answer::Cancel}) {
        SCOPED_TRACE(Reply == Answer::OK ? "the other update ended, then OK" : "Cancel");
        Machine m;
        UpdatableMachine(m);
        m.updating(Install);
        m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Reply, [&m] { m.updating(Install, false); });
        if (Reply == Answer::OK) AnswerSuccess(m);
        ASSERT_EQ(m.run(), Outcome::Ended);
        if (Reply == Answer::OK) {
            ExpectUpdated(m);
        } else {
            ExpectUntouched(m);
            EXPECT_EQ(m.exitStatus(), ExitStatus::NotUpdated);
        }
    }
}

// A kit's list of sums that names the replacement files: both must match it before either
// takes its file's place; a mismatch, or a list that gives one but not the other, changes
// nothing. A list of the kit's own files alone checks nothing of them.
TEST(Update, TheKitsSumsDecide) {
    const std::string Sums = "c:\\updater\\SHA256SUMS";
    const struct {
        const char* Why;
        std::string List;
        std::string Failure;  // empty: the update is made
    } Cases[] = {
        {"both sums, as sha256sum writes them", SumOf(NewDatabase) + "  ABC.mdb\n" + SumOf(NewData) + "  ABCdat.ktn\n", ""},
        {"binary marks, capitals, other files and CRLF",
         "0000000000000000000000000000000000000000000000000000000000000000  README\r\n" + SumOf(NewDatabase) +
             " *abc.MDB\r\n" + SumOf(NewData) + " *ABCdat.ktn\r\n",
         ""},
        {"the database does not match",
         SumOf("something else") + "  ABC.mdb\n" + SumOf(NewData) + "  ABCdat.ktn\n",
         "error 75 - c:\\updater\\ABC.mdb does not match its sum in c:\\updater\\SHA256SUMS while copying "
         "c:\\updater\\ABC.mdb to c:\\apps\\kestrune\\"},
        {"the data file does not match", SumOf(NewDatabase) + "  ABC.mdb\n" + SumOf(NewDatabase) + "  ABCdat.ktn\n",
         "error 75 - c:\\updater\\ABCdat.ktn does not match its sum in c:\\updater\\SHA256SUMS while copying "
         "c:\\updater\\ABCdat.ktn to c:\\apps\\kestrune\\"},
        {"a list of the kit's own files alone", SumOf("exe") + "  kestrune-updater.exe\n", ""},
        {"no sum for the data file", SumOf(NewDatabase) + "  ABC.mdb\n",
         "error 75 - c:\\updater\\SHA256SUMS gives no sum for ABCdat.ktn"},
        {"a sum that is no sum", "12345  ABC.mdb\n" + SumOf(NewData) + "  ABCdat.ktn\n",
         "error 75 - c:\\updater\\SHA256SUMS gives no valid sum for ABC.mdb while reading c:\\updater\\SHA256SUMS"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Machine m;
        UpdatableMachine(m);
        m.file(Sums, Case.List);
        if (Case.Failure.empty()) {
            AnswerSuccess(m);
        } else {
            m.answer(Case.Failure, MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        }
        ASSERT_EQ(m.run(), Outcome::Ended);
        if (Case.Failure.empty()) {
            ExpectUpdated(m);
        } else {
            ExpectUntouched(m);
            EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
            EXPECT_EQ(std::count_if(m.changes().begin(), m.changes().end(),
                                    [](const std::string& Change) { return Change.rfind("commit ", 0) == 0; }),
                      0);
        }
    }
}

// The sum itself, against the standard's own examples.
TEST(Sha256, KnownAnswers) {
    EXPECT_EQ(SumOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SumOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(SumOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 Million;
    const std::string Chunk(1000, 'a');
    for (int Index = 0; Index < 1000; ++Index) Million.Add(Chunk.data(), Chunk.size());
    EXPECT_EQ(Million.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace kestrune::sim
