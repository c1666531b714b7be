// The system's profile reader over each listed file (a Windows program, run under Wine).
#include <windows.h>

#include "read_each.h"

int main(int Argc, char** Argv) {
    return kestrune::profile_diff::ReadEach(Argc, Argv, [](const char* Path, char* Buffer, std::uint32_t Size) {
        return static_cast<std::uint32_t>(
            GetPrivateProfileStringA("Run-Time Options", "AttachedPath", "", Buffer, Size, Path));
    });
}
