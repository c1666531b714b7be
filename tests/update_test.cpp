// The update: what it shows, which files it leaves, and that the installation always keeps a
// whole database, whatever file operation fails and however the user answers.
#include <gtest/gtest.h>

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

void ExpectUntouched(const Machine& m) {
    EXPECT_TRUE(m.changes().empty());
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
}

TEST(Update, ReplacesTheDatabaseInOneStepAndConsumesTheReplacementsLast) {
    Machine m;
    UpdatableMachine(m);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    ExpectUpdated(m);
    EXPECT_EQ(m.changes(), (std::vector<std::string>{
                               "copy c:\\updater\\ABC.mdb -> c:\\apps\\kestrune\\ABC.mdb",
                               "copy c:\\updater\\ABCdat.ktn -> c:\\apps\\kestrune\\ABCdat.ktn",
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
        }
    }
}

TEST(Update, OtherFailureIsReportedWithItsNumberAndEnds) {
    Machine m;
    UpdatableMachine(m);
    m.fail(Op::CopyOver, Install + "ABCdat.ktn", ErrorNumber::DiskFull, "Disk full");
    m.answer("error 61 - Disk full", MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
    ASSERT_EQ(m.run(), Outcome::Ended);
    // The database was replaced whole; the replacement files stay for another attempt.
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\updater\\ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents("c:\\updater\\ABCdat.ktn"), NewData);
}

// A failure at every file operation of the update, one run per operation, for each way of
// answering it. At every instant the installation holds the complete old or the complete
// new database, and a replacement file is removed only once both are installed.
TEST(Update, FaultSweepKeepsTheInstallationWhole) {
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
    for (const auto& Case : Modes) {
        bool SawInstalledWithoutSuccess = false;
        int N = 1;
        for (;; ++N) {
            SCOPED_TRACE(std::string(Case.Why) + ", failing file operation " + std::to_string(N));
            Machine m;
            UpdatableMachine(m, [&m, &Case, N] { m.failFileOperation(N, Case.Number, "Device I/O error", Case.Fault); });
            int CloseAllAsked = 0;
            m.respond([&](const Box& B) {
                if (B.Text != CloseAll) return Answer::OK;
                ++CloseAllAsked;
                if (Case.How == Mode::InUseThenOK) return Answer::OK;
                if (Case.How == Mode::InUseAlwaysOKThenCancel && CloseAllAsked <= 2) return Answer::OK;
                return Answer::Cancel;
            });
            m.afterEachChange([&m](const std::string& Change) {
                const auto Database = m.contents(Install + "ABC.mdb");
                EXPECT_TRUE(Database == OldDatabase || Database == NewDatabase) << "after " << Change;
                if (Change.rfind("remove c:\\updater\\", 0) == 0) {
                    EXPECT_EQ(Database, NewDatabase) << "after " << Change;
                    EXPECT_EQ(m.contents(Install + "ABCdat.ktn"), NewData) << "after " << Change;
                }
            });
            ASSERT_EQ(m.run(), Outcome::Ended);

            const auto Database = m.contents(Install + "ABC.mdb");
            EXPECT_TRUE(Database == OldDatabase || Database == NewDatabase);
            const bool Installed = Database == NewDatabase && m.contents(Install + "ABCdat.ktn") == NewData;
            const bool Consumed = !m.exists("c:\\updater\\ABC.mdb") || !m.exists("c:\\updater\\ABCdat.ktn");
            if (Consumed) {
                EXPECT_TRUE(Installed) << "a replacement file is gone, so both must be in place";
            }
            const bool Succeeded = !m.boxes().empty() && m.boxes().back().Text == Success;
            if (Succeeded) ExpectUpdated(m);
            if (Case.How == Mode::InUseThenOK) {
                EXPECT_TRUE(Succeeded) << "a retry after 70 completes the update";
            }
            if (Case.How == Mode::OtherNumber && !Succeeded) {
                EXPECT_EQ(m.boxes().back().Text, "error 57 - Device I/O error");
                EXPECT_EQ(m.boxes().back().Style, MessageStyle::OkOnly);
            }
            SawInstalledWithoutSuccess |= Installed && !Succeeded;
            if (!m.countdownFired()) {
                EXPECT_TRUE(Succeeded) << "the update with no failure";
                break;
            }
        }
        // The sweep reached the operations after the database copy.
        EXPECT_TRUE(SawInstalledWithoutSuccess || Case.How == Mode::InUseThenOK) << Case.Why;
    }
}

}  // namespace
}  // namespace kestrune::sim
