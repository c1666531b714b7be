// The project's profile reader over each listed file, read whole as the Linux machine reads it.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/shared/profile.h"
#include "read_each.h"

int main(int Argc, char** Argv) {
    return kestrune::profile_diff::ReadEach(Argc, Argv, [](const char* Path, char* Buffer, std::uint32_t Size) {
        std::ifstream File(Path, std::ios::binary);
        const std::string Contents{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
        return kestrune::ReadProfileString(Contents, "Run-Time Options", "AttachedPath", "", Buffer, Size);
    });
}
