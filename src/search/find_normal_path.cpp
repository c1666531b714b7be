// The well-known installation folders, checked when the drive search found nothing. They
// count as installations even without the runtime files that the folder search requires.
#include "ui/find_form.h"

namespace kestrune {

void FindForm::FindNormalPath() {
    static constexpr const char* WellKnownFolders[] = {
        "c:\\kestrune\\",
        "c:\\program files\\kestrune\\",
        "c:\\programdata\\kestrune\\",
    };
    for (const char* Folder : WellKnownFolders) {
        ContinueOnFailure([&] {
            if (IsInstallFolder(Folder)) AddLocation(Folder);
        });
    }
    ContinueOnFailure([&] { SearchLabel.SetText(""); });
    ContinueOnFailure([&] { System.YieldToUi(); });
}

}  // namespace kestrune
