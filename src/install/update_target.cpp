// Where the update writes, and with whose rights. The main program is a legacy program that
// Windows virtualises for a standard user: its writes under the protected folders land in the
// user's own redirected copies, which it then reads. An installation folder that the user may
// not write is updated by a second run of the updater that the system grants an
// administrator's rights, and that does that one update and nothing else.
#include "ui/find_form.h"

namespace kestrune {

std::string FindForm::FolderToWrite(const std::string& Location) {
    // The elevated step writes exactly the folder it was given: whose redirected copies count
    // was decided by the user who asked for it.
    if (InElevatedStep) return Location;
    const std::string Name = SetName + ".mdb";
    const std::optional<std::string> Copy = System.RedirectedPath(Location + Name);
    if (!Copy || !Copy->ends_with(Name) || !System.ProbeFile(*Copy)) return Location;
    return Copy->substr(0, Copy->size() - Name.size());
}

bool FindForm::NeedsElevation(const std::string& Folder) {
    if (InElevatedStep) return false;
    // A check that cannot answer leaves the update to try, and to report what stops it.
    return ValueOr(false, [&] {
        return System.NeedsElevation(DatabaseIn(Folder)) || System.NeedsElevation(DataFileIn(Folder));
    });
}

void FindForm::ElevatedStep(const std::string& Folder, const std::string& Set) {
    InElevatedStep = true;
    // The folder is checked by the update itself, which touches nothing in a folder that
    // holds no installation.
    RefuseUnsafeSetName(Set);
    SetName = Set;
    Update(Folder);
}

}  // namespace kestrune
