// The profile reader over a profile file's text, for machines whose system has none.
// No I/O here: the machine reads the file and hands its bytes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

/// Reads Key in Section of a profile text as the Windows profile reader does: section and
/// key names match without regard to ASCII case, spaces and tabs around names and values are
/// trimmed, one pair of surrounding quotes is removed from a value, lines starting with ';'
/// are comments, the first of duplicate keys wins, lines may end in CRLF or LF, a UTF-8 byte
/// order mark is skipped. Writes the value, or Default when the section or key is missing,
/// into Buffer cut to Size - 1 bytes and ended by a NUL; bytes after the NUL stay untouched.
/// Returns the number of bytes before the NUL. Size 0 writes nothing.
std::uint32_t ReadProfileString(std::string_view Contents, std::string_view Section,
                                std::string_view Key, std::string_view Default, char* Buffer,
                                std::uint32_t Size);

}  // namespace kestrune
