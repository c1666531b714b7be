// What counts as an installation folder, four ways (the installation tests), and the profile
// setting reader that one of them uses. Names are joined by plain concatenation: folder, set name, suffix.
#include <algorithm>
#include <cstring>

#include "ui/find_form.h"

namespace kestrune {

bool FindForm::Exists(const std::string& Folder, const char* Name) {
    return System.ProbeFile(Folder + Name);
}

bool FindForm::ExistsInSet(const std::string& Folder, const char* Suffix) {
    return System.ProbeFile(Folder + SetName + Suffix);
}

bool FindForm::IsInstallFolder(const std::string& Folder) {
    if (!ExistsInSet(Folder, ".mdb")) return false;
    const bool Settings = ExistsInSet(Folder, ".ini");
    const bool Data = ExistsInSet(Folder, "dat.ktl");
    return Settings || Data;
}

bool FindForm::IsRuntimeInstallFolder(const std::string& Folder) {
    if (!ExistsInSet(Folder, ".mdb")) return false;
    const bool Settings = ExistsInSet(Folder, ".ini");
    const bool Runtime = Exists(Folder, "msaccess.exe");
    const bool Workgroup = Exists(Folder, "system.mdw");
    const bool Utility = Exists(Folder, "utility.mda");
    return Settings && Runtime && Workgroup && Utility;
}

bool FindForm::IsPickedInstallFolder(const std::string& Folder) {
    const bool Database = ExistsInSet(Folder, ".mdb");
    const bool Settings = ExistsInSet(Folder, ".ini");
    return Database && Settings;
}

bool FindForm::IsUpdateTarget(const std::string& Folder) {
    const bool Database = ExistsInSet(Folder, ".mdb");
    const bool Attached =
        !GETINISetting("Run-Time Options", "AttachedPath", Folder + SetName + ".ini").empty();
    const bool Data = ExistsInSet(Folder, "dat.ktl");
    return Database && (Attached || Data);
}

std::string FindForm::GETINISetting(const std::string& INISection, const std::string& INISetting,
                                    const std::string& INIFile) {
    constexpr std::uint32_t Size = 512;
    std::string Result;
    ContinueOnFailure([&] {
        // The reader writes the value and a NUL and leaves the spaces after it untouched.
        std::string Buffer(Size, ' ');
        System.GetPrivateProfileStringA(INISection, INISetting, "", Buffer.data(), Size, INIFile);
        Buffer.resize(strnlen(Buffer.data(), Buffer.size()));
        Result = Buffer.substr(std::min(Buffer.find_first_not_of(' '), Buffer.size()));
    });
    return Result;
}

}  // namespace kestrune
