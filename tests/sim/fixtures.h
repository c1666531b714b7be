// Installations and updater folders as the tests build them, and the texts the updater shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace kestrune::sim {

inline const std::string OldDatabase = "old database";
inline const std::string NewDatabase = "new database";
inline const std::string NewData = "new data";
inline const std::string AttachedProfile = "[Run-Time Options]\r\nAttachedPath=c:\\shared\\ABCdata.mdb\r\n";

/// The files an installation of set ABC holds when the folder search is to find it: the
/// database, a settings file that names the attached data, and the runtime.
inline Machine& RuntimeInstallation(Machine& M, const std::string& Folder) {
    return M.file(Folder + "ABC.mdb", OldDatabase)
        .file(Folder + "ABC.ini", AttachedProfile)
        .file(Folder + "msaccess.exe", "runtime")
        .file(Folder + "system.mdw", "workgroup")
        .file(Folder + "utility.mda", "utility");
}

/// The updater's folder with the two replacement files of set ABC.
inline Machine& Replacements(Machine& M, const std::string& Folder = "c:\\updater") {
    return M.programFolder(Folder)
        .file(Folder + "\\ABC.mdb", NewDatabase)
        .file(Folder + "\\ABCdat.ktn", NewData);
}

inline std::string UpdateQuestion(const std::string& Folder) { return "Update Kestrune in " + Folder + "?"; }
inline const std::string Success = "Your Kestrune ABC program was successfully updated.";
inline const std::string CloseAll = "Please close all running copies of Kestrune and press OK.";
inline const std::string NotFound = "Kestrune ABC set was not found!";
inline const std::string Standalone =
    "This program is designed to update Kestrune ver. 3 installations, and cannot be used as a standalone application.";
inline std::string InvalidLocation(const std::string& Set = "ABC") {
    return "Invalid location - Kestrune " + Set + " program not found here.  Exiting.";
}
inline std::string StoredOffer(const std::string& Folder) {
    return "Do you wish to update the Kestrune installation found in " + Folder + "?";
}
inline const std::string ScanElsewhere = "Do you wish to scan elsewhere for Kestrune installation?";
inline const std::string SpecifyLocation = "Do you want to specify an install location?";
inline std::string PickedQuestion(const std::string& Folder) {
    return "Do you wish to update the Kestrune program found at " + Folder + "?";
}
inline std::string NetworkQuestion(const std::string& Found) {
    return Found + " found on your local computer.  Do you want to search your network drives as well?";
}

/// The box that tells the user the scan found nothing, answered as its one button does.
inline Machine& AnswerNotFound(Machine& M) { return M.answer(NotFound, MessageStyle::OkCritical, "Kestrune", Answer::OK); }

/// The box that ends a successful update.
inline Machine& AnswerSuccess(Machine& M) { return M.answer(Success, MessageStyle::OkInformation, "Kestrune", Answer::OK); }

/// The question after a local pass that found Copies installations of set ABC.
inline Machine& AnswerNetworkQuestion(Machine& M, int Copies, Answer Reply = Answer::No) {
    const std::string Found =
        Copies == 1 ? "1 copy of Kestrune ver. 3 ABC was" : std::to_string(Copies) + " copies of Kestrune ver. 3 ABC were";
    return M.answer(NetworkQuestion(Found), MessageStyle::YesNoQuestion, "Kestrune Updater", Reply);
}

/// Holds at the yield that follows the search of Folder's subtree.
inline std::function<bool()> Finished(const Machine& M, std::string Folder) {
    return [&M, Folder] { return M.label(Which::Search) == Folder; };
}

/// Holds only during the yield inside the switch to expert mode: the pickers are shown but
/// the caption has not changed yet.
inline std::function<bool()> EnteringExpertMode(const Machine& M) {
    return [&M] { return M.pickersVisible() && M.expertCaption() == "Expert Mode"; };
}

/// Whether Wanted appears in Seen in this order, other lines between them allowed.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& Seen, const std::vector<std::string>& Wanted) {
    std::size_t At = 0;
    for (const std::string& Line : Seen) {
        if (At < Wanted.size() && Line == Wanted[At]) ++At;
    }
    if (At == Wanted.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing, in this order: \"" << Wanted[At] << "\" (line " << At + 1 << " of "
                                         << Wanted.size() << " wanted)";
}

}  // namespace kestrune::sim
