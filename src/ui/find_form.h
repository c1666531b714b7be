// FindForm: the updater's one window, the search state that every procedure shares, and the
// procedures themselves. Each folder of src/ defines the procedures that belong to it:
//   app/      Form_Activate (the start-up sequence, then the drive scan)
//   install/  the installation tests, GETINISetting and Update
//   search/   FindFile and FindNormalPath
//   ui/       the command handlers and the dispatch point
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls.h"
#include "platform/services.h"

namespace kestrune {

// The controls are FindForm's own members, as the window's layout names them.
class FindForm : public EventSink, private FormControls {
public:
    FindForm(Services& Machine, FormControls Controls);

    /// The window's activation: runs Form_Activate the first time only.
    void Activate();

    /// The one entry of control events into the logic. A failure inside a handler is shown to
    /// the user and goes no further, so it never reaches a scan that yielded to the handler.
    void Dispatch(FormEvent Event) override;

    // Search state, kept for the life of the program.
    bool StopSearch = false;
    bool ExpertMode = false;
    std::int32_t FoundCount = 0;
    std::int32_t DirectoryCount = 0;
    std::string SetName;

    // Start-up sequence followed by the drive scan.
    void Form_Activate();

    // Folder search and the well-known folders.
    void FindFile(const std::string& DrivePath);
    void FindNormalPath();

    // Installation tests, the profile reader and the update.
    bool IsInstallFolder(const std::string& Folder);
    bool IsRuntimeInstallFolder(const std::string& Folder);
    bool IsPickedInstallFolder(const std::string& Folder);
    bool IsUpdateTarget(const std::string& Folder);
    std::string GETINISetting(const std::string& INISection, const std::string& INISetting,
                              const std::string& INIFile);
    [[noreturn]] void Update(std::string InLocation);
    /// The update run with an administrator's rights on behalf of an updater that could not
    /// write Folder: the update of Folder for set Set, exactly, checked as outside input.
    [[noreturn]] void ElevatedStep(const std::string& Folder, const std::string& Set);

    // Command handlers.
    void AbortButton_Click();
    void ExpertButton_Click();
    void LocationList_Click();
    void DriveBox_Change();
    void DirectoryBox_Change();
    void DirectoryBox_Open();

    /// "Kestrune " + the whole command line + " ver. 3 Updater".
    std::string UpdaterTitle();

private:
    void StartUp();
    void DriveScan();
    std::string FoundText() const;
    void AddLocation(const std::string& Folder);
    bool Exists(const std::string& Folder, const char* Name);
    bool ExistsInSet(const std::string& Folder, const char* Suffix);
    /// Ends the program with a box when Name may not serve as a set name.
    void RefuseUnsafeSetName(const std::string& Name);
    /// The set's database and data file in Folder.
    std::string DatabaseIn(const std::string& Folder) const { return Folder + SetName + ".mdb"; }
    std::string DataFileIn(const std::string& Folder) const { return Folder + SetName + "dat.ktn"; }
    /// The folder the update writes for Location: the current user's own redirected copy of
    /// it where the installation's database lives there, else Location itself.
    std::string FolderToWrite(const std::string& Location);
    /// Whether updating Folder takes the elevated step.
    bool NeedsElevation(const std::string& Folder);

    Services& System;

    std::string CommandLineText;
    bool Activated = false;
    bool InElevatedStep = false;
};

/// Adds one to a counter; fails with Overflow instead of passing 2,147,483,647.
void CountUp(std::int32_t& Counter);

/// Runs one step of a procedure that continues on failure: an OperationError skips the step,
/// anything else (program end among it) passes through.
template <class Step>
void ContinueOnFailure(Step&& Run) {
    try {
        Run();
    } catch (const OperationError&) {
    }
}

/// The value of a step that continues on failure, or Fallback when it fails.
template <class T, class Step>
T ValueOr(T Fallback, Step&& Run) {
    try {
        return Run();
    } catch (const OperationError&) {
        return Fallback;
    }
}

/// Whether Name may serve as a set name: a plain file name part that keeps every path
/// formed from it inside the folder it is joined to and names a file, never a device, on
/// every machine the updater runs on.
bool IsSafeSetName(const std::string& Name);

/// The elapsed time between two points in whole seconds, short: "7s", "2m 5s", "1h 0m 40s".
std::string ElapsedText(DateTime From, DateTime To);

}  // namespace kestrune
