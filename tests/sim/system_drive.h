// A drive laid out like the system drive of a real Windows computer, for the tests that must
// see the search where it matters: folders in the case the system gives them, hidden and
// system folders, a junction, another user's profile that may not be listed, a documents
// tree of more than 32,767 folders, a branch deeper than 260 characters, and a Windows folder
// that holds an installation of its own.
#pragma once

#include <string>

#include "sim/fixtures.h"

namespace kestrune::sim {

/// What a search of the drive should come to.
struct SystemDrive {
    std::string Installation;  // the one installation that the search finds, as it is listed
    std::string Decoy;         // the installation inside the Windows folder, never visited
    int Visited = 0;           // every folder that the search of the drive visits
};

/// Builds the drive Letter ("c:") on M, with the folder lists in lower case as the Windows
/// machine gives them. Folders are made in the lister's order, sorted by name, so that the
/// search visits Windows first, then Users, and apps\kestrune\ last of all.
inline SystemDrive RealSystemDrive(Machine& M, const std::string& Letter = "c:") {
    SystemDrive Drive;
    M.drive(Letter, DriveType::Fixed, "System").listsInLowerCase();
    const std::string Root = Letter + "\\";
    Drive.Visited = 1;  // the root
    // Visible folders outside Windows are visited; the others are left out by the lister, or
    // tested by their parent and never entered.
    auto Visible = [&](const std::string& Path) {
        M.folder(Root + Path);
        ++Drive.Visited;
    };
    auto Unlisted = [&](const std::string& Path, Mark Marks) { M.folder(Root + Path, Marks); };
    auto Denied = [&](const std::string& Path) {
        M.fail(Op::ListFolder, Root + Path + "\\", ErrorNumber::FolderNotListable, "Access is denied");
    };

    Unlisted("$Recycle.Bin", Mark::Hidden | Mark::System);
    Visible("apps");
    Visible("apps\\kestrune");
    RuntimeInstallation(M, Root + "apps\\kestrune\\");
    Drive.Installation = Folded(Root + "apps\\kestrune\\");
    Unlisted("Documents and Settings", Mark::Hidden | Mark::System | Mark::ReparsePoint);
    Visible("PerfLogs");
    Visible("Program Files");
    Visible("Program Files\\Common Files");
    Visible("Program Files\\Windows Defender");
    Visible("Program Files (x86)");
    Visible("Program Files (x86)\\Common Files");
    Unlisted("ProgramData", Mark::Hidden);
    M.folder(Root + "ProgramData\\Microsoft");
    Unlisted("System Volume Information", Mark::Hidden | Mark::System);
    Denied("System Volume Information");

    Visible("Users");
    Unlisted("Users\\Default", Mark::Hidden);
    M.folder(Root + "Users\\Default\\AppData");
    Visible("Users\\Me");
    Unlisted("Users\\Me\\AppData", Mark::Hidden);
    M.folder(Root + "Users\\Me\\AppData\\Local\\Temp");
    Visible("Users\\Me\\Documents");
    for (int Project = 0; Project < 34; ++Project) {
        const std::string Folder = "Users\\Me\\Documents\\Project " + std::to_string(Project);
        Visible(Folder);
        for (int Part = 0; Part < 1000; ++Part) Visible(Folder + "\\Part " + std::to_string(Part));
    }
    std::string Deep = "Users\\Me\\source";
    Visible(Deep);
    for (int Level = 0; Level < 12; ++Level) {
        Deep += "\\Level " + std::to_string(Level) + " of a deeply nested package tree";
        Visible(Deep);
    }
    // Another user's profile: the parent counts and tests it, its own folders stay unseen.
    Visible("Users\\Other");
    M.folder(Root + "Users\\Other\\Documents\\Letters");
    Denied("Users\\Other");
    Visible("Users\\Public");
    Visible("Users\\Public\\Documents");

    Visible("Windows");
    M.folder(Root + "Windows\\WinSxS\\amd64_component");
    Drive.Decoy = Folded(Root + "Windows\\System32\\drivers\\kestrune\\");
    RuntimeInstallation(M, Root + "Windows\\System32\\drivers\\kestrune\\");
    return Drive;
}

}  // namespace kestrune::sim
