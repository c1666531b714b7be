// FindForm's construction, its dispatch point and the small helpers its procedures share.
#include "ui/find_form.h"

#include <cstdio>
#include <limits>

namespace kestrune {

FindForm::FindForm(Services& Machine, FormControls Controls)
    : FormControls(Controls), System(Machine) {}

void FindForm::Activate() {
    // Showing the window again after the stored-folder offer activates it once more; the
    // start-up and the scan belong to the first activation only.
    if (Activated) return;
    Activated = true;
    Form_Activate();
}

void FindForm::Dispatch(FormEvent Event) {
    try {
        switch (Event) {
        case FormEvent::AbortButton_Click: AbortButton_Click(); break;
        case FormEvent::ExpertButton_Click: ExpertButton_Click(); break;
        case FormEvent::LocationList_Click: LocationList_Click(); break;
        case FormEvent::DriveBox_Change: DriveBox_Change(); break;
        case FormEvent::DirectoryBox_Change: DirectoryBox_Change(); break;
        case FormEvent::DirectoryBox_Open: DirectoryBox_Open(); break;
        }
    } catch (const OperationError& Failure) {
        // A handler that fails (a drive that is not ready, a folder that cannot be read)
        // leaves the window as it was; the user learns why and may choose again.
        ContinueOnFailure([&] {
            System.ShowMessage(ErrorText(Failure), MessageStyle::OkCritical, "Kestrune");
        });
    }
}

std::string FindForm::UpdaterTitle() { return "Kestrune " + CommandLineText + " ver. 3 Updater"; }

std::string FindForm::FoundText() const {
    const bool One = FoundCount == 1;
    return std::to_string(FoundCount) + (One ? " copy" : " copies") + " of Kestrune ver. 3 " + SetName +
           (One ? " was" : " were");
}

void FindForm::AddLocation(const std::string& Folder) {
    LocationList.AddItem(Folder);
    CountUp(FoundCount);
    if (!LocationList.Visible() && !ExpertMode) LocationList.SetVisible(true);
}

void FindForm::RefuseUnsafeSetName(const std::string& Name) {
    if (IsSafeSetName(Name)) return;
    ContinueOnFailure([&] {
        System.ShowMessage("\"" + Name + "\" is not a valid Kestrune set name, so no installation can be updated for it.  Exiting.",
                           MessageStyle::OkCritical, "Kestrune");
    });
    System.EndProgram(ExitStatus::Failed);
}

void CountUp(std::int32_t& Counter) {
    if (Counter == std::numeric_limits<std::int32_t>::max()) {
        throw OperationError(ErrorNumber::Overflow, "Overflow");
    }
    ++Counter;
}

namespace {

char UpperAscii(char Character) {
    return Character >= 'a' && Character <= 'z' ? static_cast<char>(Character - 'a' + 'A') : Character;
}

// Windows opens a device rather than a file for these names in every folder, whatever follows
// the first dot and with blanks before it: "con.mdb" and "Com1 .ini" are devices too.
bool IsDeviceName(const std::string& Name) {
    std::string Base = Name.substr(0, Name.find('.'));
    while (!Base.empty() && Base.back() == ' ') Base.pop_back();
    for (char& Character : Base) Character = UpperAscii(Character);
    for (const char* Device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (Base == Device) return true;
    }
    if (Base.compare(0, 3, "COM") != 0 && Base.compare(0, 3, "LPT") != 0) return false;
    const std::string Number = Base.substr(3);
    // The superscript digits one to three count as digits for these ports.
    return (Number.size() == 1 && Number[0] >= '0' && Number[0] <= '9') || Number == "\xC2\xB9" ||
           Number == "\xC2\xB2" || Number == "\xC2\xB3";
}

}  // namespace

bool IsSafeSetName(const std::string& Name) {
    if (Name.empty()) return false;
    // Windows drops a trailing dot or blank from a name, so "ABC." would name ABC's files; this
    // also refuses "." and "..".
    if (Name.back() == '.' || Name.back() == ' ') return false;
    for (const unsigned char Character : Name) {
        if (Character < 0x20 || Character == 0x7F) return false;
        switch (Character) {
        case '\\': case '/': case ':': case '<': case '>': case '"': case '|': case '?': case '*':
            return false;
        default: break;
        }
    }
    return !IsDeviceName(Name);
}

std::string ElapsedText(DateTime From, DateTime To) {
    std::int64_t Seconds = (To.Milliseconds - From.Milliseconds) / 1000;
    if (Seconds < 0) Seconds = 0;
    // The summary shares one short line with the counts: the largest unit first, the zero
    // units before it left out, the seconds always there ("7s", "2m 5s", "1h 0m 40s").
    const std::int64_t Hours = Seconds / 3600, Minutes = Seconds / 60 % 60;
    std::string Text;
    if (Hours > 0) Text += std::to_string(Hours) + "h ";
    if (Hours > 0 || Minutes > 0) Text += std::to_string(Minutes) + "m ";
    return Text + std::to_string(Seconds % 60) + "s";
}

}  // namespace kestrune
