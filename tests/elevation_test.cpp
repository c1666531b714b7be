// An installation under Program Files, for a standard user: the update follows the main
// program into the user's VirtualStore when the system keeps the program's database there,
// and otherwise has a folder that the user may not write updated by the elevated step.
#include <gtest/gtest.h>

#include "sim/fixtures.h"

namespace kestrune::sim {
namespace {

const std::string Install = "c:\\program files (x86)\\kestrune\\";
const std::string Store = "c:\\users\\ann\\appdata\\local\\virtualstore";
const std::string Copy = Store + "\\program files (x86)\\kestrune\\";
const std::string UserCopy = "the user's own database";

std::string Declined(const std::string& Folder) {
    return "error 75 - The request for administrator rights was declined, so Windows did not allow the update of " +
           Folder + ".";
}

// The main program stored its folder under Program Files; the updater runs from the user's
// downloads with the replacement files, and the offer is accepted.
void ProgramFilesMachine(Machine& m, std::function<void()> OnOffer = {}) {
    m.commandLine("ABC 3").drive("c:", DriveType::Fixed);
    RuntimeInstallation(m, Install);
    m.file(Install + "ABCdat.ktl", "old data");
    Replacements(m, "c:\\users\\ann\\downloads");
    m.setting("Kestrune", "ABC", "ProgramPath", Install);
    m.answer(StoredOffer(Install), MessageStyle::OkCancelQuestion, "Kestrune ABC 3 ver. 3 Updater", Answer::OK,
             std::move(OnOffer));
}

void Virtualised(Machine& m) { m.virtualStore(Store, {"c:\\program files", "c:\\program files (x86)", "c:\\windows"}); }

void ExpectReplacementsConsumed(const Machine& m) {
    EXPECT_FALSE(m.exists("c:\\users\\ann\\downloads\\ABC.mdb"));
    EXPECT_FALSE(m.exists("c:\\users\\ann\\downloads\\ABCdat.ktn"));
    EXPECT_TRUE(m.staged().empty());
}

// Updated: both new files in Folder, and the replacements gone.
void ExpectUpdatedIn(const Machine& m, const std::string& Folder) {
    EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
    EXPECT_EQ(m.contents(Folder + "ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents(Folder + "ABCdat.ktn"), NewData);
    ExpectReplacementsConsumed(m);
}

void ExpectRealFolderUntouched(const Machine& m) {
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), OldDatabase);
    EXPECT_FALSE(m.exists(Install + "ABCdat.ktn"));
}

TEST(ProgramFilesUpdate, TheVirtualStoreCopyIsTheDatabaseThatIsReplaced) {
    Machine m;
    ProgramFilesMachine(m);
    Virtualised(m);
    m.adminOnly(Install).elevation(Elevation::Granted).file(Copy + "ABC.mdb", UserCopy);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    ExpectUpdatedIn(m, Copy);
    ExpectRealFolderUntouched(m);
    EXPECT_EQ(m.calls(Op::UpdateElevated), 0);
    // The user reads of the folder they chose.
    EXPECT_EQ(m.label(Which::Status), "Now updating ABC in " + Install);
}

TEST(ProgramFilesUpdate, WithoutACopyAWritableFolderIsUpdatedInPlace) {
    Machine m;
    ProgramFilesMachine(m);
    Virtualised(m);
    m.elevation(Elevation::Granted);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    ExpectUpdatedIn(m, Install);
    EXPECT_FALSE(m.exists(Copy + "ABC.mdb"));
    EXPECT_EQ(m.calls(Op::UpdateElevated), 0);
}

// The elevated step is a second program that does the whole update and tells of it itself;
// the updater that asked for it ends as the step ended.
TEST(ProgramFilesUpdate, AFolderTheUserMayNotWriteIsUpdatedByTheElevatedStep) {
    Machine m;
    ProgramFilesMachine(m);
    Virtualised(m);
    m.adminOnly(Install).elevation(Elevation::Granted);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    ExpectUpdatedIn(m, Install);
    EXPECT_EQ(m.calls(Op::UpdateElevated), 1);
    EXPECT_EQ(m.boxes().size(), 2u) << "the offer, and the step's success; nothing after it";
    const std::vector<std::string> Ends = m.lines(Line::Kind::End);
    EXPECT_NE(std::find(Ends.begin(), Ends.end(), "elevated step ended with status 0"), Ends.end()) << m;
    // Nothing was written before the step: every change is the step's.
    EXPECT_EQ(m.changes().front(), "stage c:\\users\\ann\\downloads\\ABC.mdb -> " + Install + "ABC.mdb");
}

TEST(ProgramFilesUpdate, ADeclinedPromptChangesNothing) {
    Machine m;
    ProgramFilesMachine(m);
    m.adminOnly(Install).elevation(Elevation::Declined);
    m.answer(Declined(Install), MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
    EXPECT_TRUE(m.changes().empty());
    ExpectRealFolderUntouched(m);
    EXPECT_EQ(m.contents("c:\\users\\ann\\downloads\\ABC.mdb"), NewDatabase);
}

// Where the system virtualises nothing, a copy in the VirtualStore is no longer what the
// main program reads: only the rights decide.
TEST(ProgramFilesUpdate, WithoutVirtualisationALeftoverCopyIsIgnored) {
    Machine m;
    ProgramFilesMachine(m);
    m.adminOnly(Install).elevation(Elevation::Granted).file(Copy + "ABC.mdb", UserCopy);
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.contents(Copy + "ABC.mdb"), UserCopy);
    EXPECT_FALSE(m.exists(Copy + "ABCdat.ktn"));
    EXPECT_EQ(m.calls(Op::UpdateElevated), 1);
}

// The copy is updated with the promises of every update: both new files staged beside it
// before either takes its place, a retry after 70 from the step that failed, the replacement
// files removed last.
TEST(ProgramFilesUpdate, TheVirtualStoreCopyIsReplacedAsEveryDatabaseIs) {
    Machine m;
    ProgramFilesMachine(m);
    Virtualised(m);
    m.adminOnly(Install).file(Copy + "ABC.mdb", UserCopy).lock(Copy + "ABC.mdb");
    m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Answer::OK, [&] { m.unlock(Copy + "ABC.mdb"); });
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
    EXPECT_EQ(m.changes(), (std::vector<std::string>{
                               "stage c:\\users\\ann\\downloads\\ABC.mdb -> " + Copy + "ABC.mdb",
                               "stage c:\\users\\ann\\downloads\\ABCdat.ktn -> " + Copy + "ABCdat.ktn",
                               "commit " + Copy + "ABC.mdb",
                               "commit " + Copy + "ABCdat.ktn",
                               "remove c:\\users\\ann\\downloads\\ABC.mdb",
                               "remove c:\\users\\ann\\downloads\\ABCdat.ktn",
                           }));
    ExpectRealFolderUntouched(m);
    EXPECT_EQ(m.boxes().back().Text, Success);
}

// Every file operation on both roads fails in turn, with 70 (answered OK or Cancel) and with
// another number: the database that the main program reads is the whole old one or the whole
// new one at every instant, the replacements go only once both are in place, nothing staged
// outlives the run, the other folder is never written, and the exit status tells the truth.
TEST(ProgramFilesUpdate, FaultSweepOnBothRoadsKeepsTheDatabaseWhole) {
    const std::string Kit = "c:\\users\\ann\\downloads\\";
    for (const bool ThroughStore : {true, false}) {
        const std::string Target = ThroughStore ? Copy : Install;
        const std::string Other = ThroughStore ? Install : Copy;
        for (const int Number : {ErrorNumber::FileInUse, ErrorNumber::DeviceIoError}) {
            for (const Answer Reply : {Answer::OK, Answer::Cancel}) {
                if (Number != ErrorNumber::FileInUse && Reply == Answer::Cancel) continue;
                bool Reached = false;
                for (int N = 1; N < 200; ++N) {
                    SCOPED_TRACE(std::string(ThroughStore ? "VirtualStore copy" : "elevated step") + ", error " +
                                 std::to_string(Number) + (Reply == Answer::OK ? ", OK" : ", Cancel") +
                                 ", failing file operation " + std::to_string(N));
                    Machine m;
                    // The count begins with the update.
                    ProgramFilesMachine(m, [&m, N, Number] { m.failFileOperation(N, Number, "Device I/O error"); });
                    Virtualised(m);
                    m.adminOnly(Install).elevation(Elevation::Granted);
                    if (ThroughStore) m.file(Copy + "ABC.mdb", OldDatabase);
                    m.respond([Reply](const Box& B) { return B.Text == CloseAll ? Reply : Answer::OK; });
                    m.afterEachChange([&](const std::string& Change) {
                        const auto Database = m.contents(Target + "ABC.mdb");
                        EXPECT_TRUE(Database == OldDatabase || Database == NewDatabase) << "after " << Change;
                        if (Change.rfind("remove " + Kit, 0) == 0) {
                            EXPECT_EQ(Database, NewDatabase) << "after " << Change;
                            EXPECT_EQ(m.contents(Target + "ABCdat.ktn"), NewData) << "after " << Change;
                        }
                        EXPECT_EQ(Change.find(Other), std::string::npos) << Change;
                    });
                    ASSERT_EQ(m.run(), Outcome::Ended);
                    const bool Installed =
                        m.contents(Target + "ABC.mdb") == NewDatabase && m.contents(Target + "ABCdat.ktn") == NewData;
                    EXPECT_TRUE(m.staged().empty());
                    if (!m.exists(Kit + "ABC.mdb") || !m.exists(Kit + "ABCdat.ktn")) {
                        EXPECT_TRUE(Installed) << "a replacement file is gone, so both must be in place";
                    }
                    if (Installed) {
                        EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
                        EXPECT_EQ(m.boxes().back().Text, Success);
                    } else {
                        // Giving up once the database took its place is a failure, not an end
                        // without an update.
                        const bool Untouched = m.contents(Target + "ABC.mdb") == OldDatabase;
                        EXPECT_EQ(m.exitStatus(), Number == ErrorNumber::FileInUse && Untouched ? ExitStatus::NotUpdated
                                                                                                : ExitStatus::Failed);
                    }
                    if (Number == ErrorNumber::FileInUse && Reply == Answer::OK) {
                        EXPECT_TRUE(Installed) << "a retry after 70 completes the update";
                    }
                    // The user is asked for rights once at most, and never to update a copy.
                    EXPECT_LE(m.calls(Op::UpdateElevated), ThroughStore ? 0 : 1);
                    if (!m.countdownFired()) {
                        EXPECT_TRUE(Installed) << "the update with no failure";
                        Reached = true;
                        break;
                    }
                }
                EXPECT_TRUE(Reached) << "the sweep reached the end of the update";
            }
        }
    }
}

// A database held by the main program is asked about by the step, which holds the files; the
// user is not asked for rights again for the retry.
TEST(ProgramFilesUpdate, TheElevatedStepAsksToCloseTheProgramItself) {
    Machine m;
    ProgramFilesMachine(m);
    m.adminOnly(Install).elevation(Elevation::Granted).lock(Install + "ABC.mdb");
    m.answer(CloseAll, MessageStyle::OkCancelInformation, "Kestrune", Answer::OK, [&] { m.unlock(Install + "ABC.mdb"); });
    AnswerSuccess(m);
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.exitStatus(), ExitStatus::Updated);
    EXPECT_EQ(m.contents(Install + "ABC.mdb"), NewDatabase);
    EXPECT_EQ(m.calls(Op::UpdateElevated), 1);
}

// Without any way to raise rights (Linux) the update tries, and says what stopped it.
TEST(ProgramFilesUpdate, WhereRightsCannotBeRaisedTheRefusalIsReported) {
    Machine m;
    ProgramFilesMachine(m);
    m.adminOnly(Install);
    m.respond([](const Box&) { return Answer::OK; });
    ASSERT_EQ(m.run(), Outcome::Ended);
    EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
    ASSERT_FALSE(m.boxes().empty());
    EXPECT_EQ(m.boxes().back().Text.rfind("error 75 - Access to " + Install + "ABC.mdb is denied", 0), 0u)
        << m.boxes().back().Text;
    ExpectRealFolderUntouched(m);
    EXPECT_TRUE(m.staged().empty());
}

// The failures of the two checks: the rights check that cannot answer leaves the update to
// try; a VirtualStore that cannot be looked at ends the update before anything changes,
// since the wrong database could be replaced otherwise.
TEST(ProgramFilesUpdate, ChecksThatFail) {
    {
        Machine m;
        ProgramFilesMachine(m);
        Virtualised(m);
        m.adminOnly(Install).elevation(Elevation::Granted);
        m.fail(Op::NeedsElevation, "", ErrorNumber::DeviceIoError, "Device I/O error");
        m.respond([](const Box&) { return Answer::OK; });
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.calls(Op::UpdateElevated), 0);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        ExpectRealFolderUntouched(m);
    }
    {
        Machine m;
        ProgramFilesMachine(m);
        Virtualised(m);
        m.file(Copy + "ABC.mdb", UserCopy).fail(Op::RedirectedPath, "", ErrorNumber::BadFileName, "Bad file name");
        m.answer("error 52 - Bad file name while looking for the current user's own copy of " + Install + "ABC.mdb",
                 MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_TRUE(m.changes().empty());
        EXPECT_EQ(m.contents(Copy + "ABC.mdb"), UserCopy);
    }
    {
        // The step could not be started, or ended without telling how.
        Machine m;
        ProgramFilesMachine(m);
        m.adminOnly(Install).elevation(Elevation::Granted);
        m.fail(Op::UpdateElevated, "", ErrorNumber::InternalError, "The step ended without telling its outcome (exit code 3)");
        m.answer("error 51 - The step ended without telling its outcome (exit code 3) while updating " + Install +
                     " with administrator rights",
                 MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        EXPECT_TRUE(m.changes().empty());
    }
}

// What the step refuses on its machine reaches the user once, from whichever program saw it,
// and changes nothing: a folder on a network drive, for which no rights are asked, and a folder
// that users without administrator rights may change, which the step refuses as it holds it.
TEST(ProgramFilesUpdate, TheStepsRefusalsChangeNothing) {
    const std::string Network = Install + " is on a network drive, where administrator rights give no right to change "
                                          "it; the update needs a user who may write that folder";
    const std::string Others = Install + " may be changed by users without administrator rights (BUILTIN\\Users may "
                                         "remove or rename " + Install + "), so the update with administrator rights "
                                         "does not write there";
    struct Case {
        Op Refuses;
        std::string Description;
        std::string Box;
        const char* Ends;
    };
    const Case Cases[] = {
        {Op::UpdateElevated, Network,
         "error 75 - " + Network + " while updating " + Install + " with administrator rights",
         "program ended with status 2"},
        {Op::HoldFolder, Others, "error 75 - " + Others + " while opening " + Install, "elevated step ended with status 2"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Ends);
        Machine m;
        ProgramFilesMachine(m);
        m.adminOnly(Install).elevation(Elevation::Granted);
        m.fail(Each.Refuses, "", ErrorNumber::PathAccessError, Each.Description);
        m.answer(Each.Box, MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        ASSERT_EQ(m.run(), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        EXPECT_EQ(m.boxes().size(), 2u) << "the offer and the refusal";
        const std::vector<std::string> Ends = m.lines(Line::Kind::End);
        EXPECT_NE(std::find(Ends.begin(), Ends.end(), Each.Ends), Ends.end()) << m;
        EXPECT_TRUE(m.changes().empty());
        ExpectRealFolderUntouched(m);
        EXPECT_EQ(m.contents("c:\\users\\ann\\downloads\\ABC.mdb"), NewDatabase);
    }
}

// The elevated step is started with arguments anyone could give: it checks the set name, and
// updates only a folder that holds an installation.
TEST(ElevatedStep, ChecksItsArgumentsAsOutsideInput) {
    struct Case {
        const char* Set;
        std::string Folder;
        std::string Message;
    };
    const Case Cases[] = {
        {"..", Install, "\"..\" is not a valid Kestrune set name, so no installation can be updated for it.  Exiting."},
        {"A\\B", Install, "\"A\\B\" is not a valid Kestrune set name, so no installation can be updated for it.  Exiting."},
        {"ABC", "c:\\windows\\", InvalidLocation()},
        {"XYZ", Install, InvalidLocation("XYZ")},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Set + (" in " + Each.Folder));
        Machine m;
        m.drive("c:", DriveType::Fixed);
        RuntimeInstallation(m, Install);
        m.file(Install + "ABCdat.ktl", "old data").folder("c:\\windows");
        Replacements(m);
        const bool BadName = Each.Message.front() == '"';
        m.answer(Each.Message, BadName ? MessageStyle::OkCritical : MessageStyle::OkOnly,
                 BadName ? "Kestrune" : DefaultMessageTitle, Answer::OK);
        ASSERT_EQ(m.call([&](FindForm& F) { F.ElevatedStep(Each.Folder, Each.Set); }), Outcome::Ended);
        EXPECT_EQ(m.exitStatus(), ExitStatus::Failed);
        EXPECT_TRUE(m.changes().empty());
    }
}

// The step updates the folder it was given, as it is: it neither follows a VirtualStore copy
// of its own user nor asks for rights again (called directly here, it has none).
TEST(ElevatedStep, UpdatesExactlyTheFolderItWasGiven) {
    for (const bool AdminOnly : {false, true}) {
        SCOPED_TRACE(AdminOnly ? "a folder only an administrator may write" : "a folder the user may write");
        Machine m;
        m.drive("c:", DriveType::Fixed);
        RuntimeInstallation(m, Install);
        m.file(Install + "ABCdat.ktl", "old data").file(Copy + "ABC.mdb", UserCopy);
        Replacements(m);
        Virtualised(m);
        m.elevation(Elevation::Granted);
        if (AdminOnly) {
            m.adminOnly(Install);
            m.answer("error 75 - Access to " + Install + "ABC.mdb is denied while copying c:\\updater\\ABC.mdb to " + Install,
                     MessageStyle::OkOnly, DefaultMessageTitle, Answer::OK);
        } else {
            AnswerSuccess(m);
        }
        ASSERT_EQ(m.call([&](FindForm& F) { F.ElevatedStep(Install, "ABC"); }), Outcome::Ended);
        EXPECT_EQ(m.calls(Op::UpdateElevated), 0);
        EXPECT_EQ(m.calls(Op::RedirectedPath), 0);
        EXPECT_EQ(m.contents(Copy + "ABC.mdb"), UserCopy);
        EXPECT_EQ(m.contents(Install + "ABC.mdb"), AdminOnly ? OldDatabase : NewDatabase);
    }
}

}  // namespace
}  // namespace kestrune::sim
