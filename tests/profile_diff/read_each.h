// What both profile readers of the comparison share: the list of files, the call as the
// installation test makes it, and one output line per file.
//
//   READER FOLDER SEPARATOR
//
// reads the file names listed in FOLDER/index.txt, one a line, and for each prints
// "NAME COUNT HEX TAIL": the count the reader returned, the bytes before the NUL in hex
// ("-" for none), and "kept" when the buffer's bytes after the NUL are still the spaces it was
// filled with (otherwise "touched"). The exit status is 2 when the index cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrune::profile_diff {

constexpr std::uint32_t BufferSize = 512;

// Reader(Path, Buffer, Size) reads AttachedPath in Run-Time Options with the default "".
template <typename Reader>
int ReadEach(int Argc, char** Argv, Reader Read) {
    if (Argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER SEPARATOR\n", Argv[0]);
        return 2;
    }
    const std::string Folder = std::string(Argv[1]) + Argv[2];
    std::ifstream Index(Folder + "index.txt");
    if (!Index) {
        std::fprintf(stderr, "%s: cannot read %sindex.txt\n", Argv[0], Folder.c_str());
        return 2;
    }
    std::string Name;
    while (std::getline(Index, Name)) {
        if (Name.empty()) continue;
        char Buffer[BufferSize];
        std::memset(Buffer, ' ', sizeof Buffer);
        const std::uint32_t Count = Read((Folder + Name).c_str(), Buffer, BufferSize);
        const std::size_t Length = strnlen(Buffer, sizeof Buffer);
        std::printf("%s %u ", Name.c_str(), static_cast<unsigned>(Count));
        for (std::size_t I = 0; I < Length; ++I) {
            std::printf("%02x", static_cast<unsigned char>(Buffer[I]));
        }
        bool Kept = Length < sizeof Buffer;
        for (std::size_t I = Length + 1; I < sizeof Buffer; ++I) Kept = Kept && Buffer[I] == ' ';
        std::printf("%s %s\n", Length == 0 ? "-" : "", Kept ? "kept" : "touched");
    }
    return 0;
}

}  // namespace kestrune::profile_diff
