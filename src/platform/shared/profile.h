// The profile reader over a profile file's text, for machines whose system has none.
// No I/O here: the machine reads the file and hands its bytes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

/// Reads Key in Section of a profile text as the Windows profile reader does:
/// - Lines end at a CR or an LF; a run of them ends one line. Tab, LF, VT, FF, CR, space and
///   Ctrl-Z around a line, a name or a value are blanks and do not count.
/// - A line that starts with '[' and holds a ']' opens the section named between the '[' and
///   its last ']'. Any other line is a key, named up to its first '=', with the rest as its
///   value: a '[' without its ']' and a line starting with ';' are keys too, of names that the
///   installation never asks for. Lines before the first header belong to a section named "".
/// - Names match without regard to ASCII case, and a NUL ends a name or a value. Only the
///   first section of a name is searched, and in it the first key of the name counts; a key
///   without '=' gives the default.
/// - A text beginning with a UTF-8 byte order mark is read without it; one with a UTF-16 mark
///   (either byte order) is read as UTF-16 and its values come back in UTF-8.
/// Writes the value, or Default without its trailing spaces but a first one when the section,
/// the key or its '=' is missing, into Buffer cut to Size - 1 bytes and ended by a NUL; bytes
/// after the NUL stay untouched. A value (or default) that starts and ends with the same quote,
/// ' or ", loses them; one of exactly Size - 1 bytes between its quotes comes back one byte
/// short. Returns the number of bytes before the NUL. Size 0 writes nothing.
std::uint32_t ReadProfileString(std::string_view Contents, std::string_view Section,
                                std::string_view Key, std::string_view Default, char* Buffer,
                                std::uint32_t Size);

}  // namespace kestrune
