// The profile reader's rules, one row per rule, on texts as users write them.
#include "platform/shared/profile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

namespace kestrune {
namespace {

using namespace std::string_literals;

// Runs the profile reader over a table of small texts and checks the text it writes, the length it
// returns and the byte after its terminator. Each row holds one request with its expected result
// and becomes a test of its own, named after its rule. Size zero has a separate test, because the
// table's checks need a terminator to read up to.
struct ProfileCase {
    const char* Rule;
    // A std::string rather than a char pointer because some rows hold NUL bytes. Those literals
    // need the s suffix, or the text would end at its first NUL.
    std::string Contents;
    const char* Section;
    const char* Key;
    const char* Default;
    // Includes the terminator: size 4 turns abcdef into abc. Keep rows between 1 and 79, since
    // zero leaves the buffer without a terminator, and with a larger size the check after the
    // terminator could fall outside the 80 bytes.
    std::uint32_t Size;
    const char* Expected;
};

// A failing case names its rule rather than its bytes.
void PrintTo(const ProfileCase& Case, std::ostream* Out) { *Out << Case.Rule; }

// Must be defined before Cases: the rows copy it while the constants here are being initialised,
// in the order of their definition.
const std::string Typical = "[Install]\r\nPath=c:\\apps\\db\r\nVersion = 3 \r\n";

// Some results are easy to break. With size 9, quoted texts of 7, 8 and 9 characters come back
// with 7, 7 and 8. A key with nothing after its = gives an empty text, while a key without = gives
// the default, even if the same key follows with a value. A default of three spaces keeps one, yet
// spaces after other text are all dropped.
const ProfileCase Cases[] = {
    {"plain value", "[Install]\nPath=c:\\apps\n", "Install", "Path", "", 64, "c:\\apps"},
    {"CRLF lines", Typical, "Install", "Path", "", 64, "c:\\apps\\db"},
    {"blanks around key and value", "[Install]\n \tPath \t=\t c:\\x \t\n", "Install", "Path", "", 64, "c:\\x"},
    {"section name ignores case", Typical, "INSTALL", "Path", "", 64, "c:\\apps\\db"},
    {"key name ignores case", Typical, "Install", "pATH", "", 64, "c:\\apps\\db"},
    {"blanks inside section brackets", "[ Install ]\nPath=p\n", "Install", "Path", "", 64, "p"},
    {"double quotes removed", "[S]\nK=\"a value \"\n", "S", "K", "", 64, "a value "},
    {"single quotes removed", "[S]\nK='v'\n", "S", "K", "", 64, "v"},
    {"only one pair removed", "[S]\nK=\"\"v\"\"\n", "S", "K", "", 64, "\"v\""},
    {"unmatched quote kept", "[S]\nK=\"v\n", "S", "K", "", 64, "\"v"},
    {"a lone quote kept", "[S]\nK=\"\n", "S", "K", "", 64, "\""},
    {"comment line skipped", "[S]\n;K=commented\nK=real\n", "S", "K", "", 64, "real"},
    {"indented comment skipped", "[S]\n  ;K=commented\nK=real\n", "S", "K", "", 64, "real"},
    {"first duplicate wins", "[S]\nK=first\nK=second\n", "S", "K", "", 64, "first"},
    {"UTF-8 BOM skipped", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "", 64, "v"},
    {"no end of line at the end", "[S]\nK=v", "S", "K", "", 64, "v"},
    {"key in another section", "[A]\nK=a\n[B]\nK=b\n", "B", "K", "", 64, "b"},
    {"key absent: default", Typical, "Install", "Missing", "dflt", 64, "dflt"},
    {"section absent: default", Typical, "Other", "Path", "dflt", 64, "dflt"},
    {"empty text: default", "", "S", "K", "dflt", 64, "dflt"},
    {"default loses trailing blanks", "", "S", "K", "dflt  ", 64, "dflt"},
    {"key before any section not found", "K=v\n[S]\n", "S", "K", "d", 64, "d"},
    {"section ends at the next header", "[S]\n[T]\nK=t\n", "S", "K", "d", 64, "d"},
    {"empty value", "[S]\nK=\n", "S", "K", "d", 64, ""},
    {"equals inside value kept", "[S]\nK=a=b\n", "S", "K", "", 64, "a=b"},
    {"prefix of a key is no match", "[S]\nKey=v\n", "S", "K", "d", 64, "d"},
    {"value cut to size - 1", "[S]\nK=abcdef\n", "S", "K", "", 4, "abc"},
    {"default cut to size - 1", "", "S", "K", "abcdef", 3, "ab"},
    {"size 1 gives an empty text", "[S]\nK=abc\n", "S", "K", "", 1, ""},
    {"UTF-8 value passes unchanged", "[S]\nK=c:\\Bücher\n", "S", "K", "", 64, "c:\\Bücher"},
    // Lines and blanks.
    {"a lone CR ends a line", "[S]\rK=v\rL=w\r", "S", "K", "", 64, "v"},
    {"LF CR is one line end", "[S]\n\rK=v\n\r", "S", "K", "", 64, "v"},
    {"VT, FF and Ctrl-Z are blanks", "[S]\nK\v=\f v\x1a\n", "S", "K", "d", 64, "v"},
    {"a value of blanks only is empty", "[S]\nK=\f\x1a\n", "S", "K", "d", 64, ""},
    {"blanks of the names asked for trimmed", "[S]\nK=v\n", "\fS\x1a", "\vK\t", "", 64, "v"},
    // Headers.
    {"a header without its ] is no header", "[S\nK=wrong\n[S]\nK=right\n", "S", "K", "", 64, "right"},
    {"the name runs to the last ]", "[S]]x\nK=v\n", "S]", "K", "", 64, "v"},
    {"a name with a ] inside is another", "[S]]x\nK=v\n", "S", "K", "d", 64, "d"},
    {"text after the last ] ignored", "[S] ; note\nK=v\n", "S", "K", "", 64, "v"},
    {"blanks inside the brackets of any kind", "[\fS\x1a]\nK=v\n", "S", "K", "", 64, "v"},
    {"an empty first section of the name hides a later one", "[S]\n[T]\n[S]\nK=v\n", "S", "K", "d", 64, "d"},
    {"keys before any header are in the section named empty", "K=v\n[S]\n", "", "K", "", 64, "v"},
    // Keys.
    {"a comment line is a key of its own", "[S]\n;K=v\n", "S", ";K", "", 64, "v"},
    {"a key without = gives the default", "[S]\nK\nK=v\n", "S", "K", "d", 64, "d"},
    {"a NUL ends a key's name", "[S]\nK\0x=v\n"s, "S", "K", "", 64, "v"},
    {"a NUL ends a section's name", "[S\0x]\nK=v\n"s, "S", "K", "", 64, "v"},
    {"a NUL inside a name cuts it short", "[S]\nX\0K=v\n"s, "S", "XK", "d", 64, "d"},
    {"a NUL ends the value", "[S]\nK=ab\0cd\n"s, "S", "K", "", 64, "ab"},
    {"blanks before a NUL stay in the value", "[S]\nK=ab \0cd\n"s, "S", "K", "", 64, "ab "},
    {"quotes seen up to the NUL", "[S]\nK=\"ab\"\0x\"\n"s, "S", "K", "", 64, "ab"},
    // Quotes and sizes.
    {"a quoted value that fits loses both quotes", "[S]\nK=\"abcdefg\"\n", "S", "K", "", 9, "abcdefg"},
    {"a quoted value of size - 1 comes back one short", "[S]\nK=\"abcdefgh\"\n", "S", "K", "", 9, "abcdefg"},
    {"a longer quoted value is cut to size - 1", "[S]\nK=\"abcdefghi\"\n", "S", "K", "", 9, "abcdefgh"},
    {"a quoted default loses its quotes", "", "S", "K", "'dflt'", 64, "dflt"},
    {"a default of spaces keeps one", "", "S", "K", "   ", 64, " "},
    {"a default keeps its trailing tabs", "", "S", "K", "d\t", 64, "d\t"},
    // Encodings.
    {"a UTF-16 text", "\xFF\xFE[\0S\0]\0\n\0K\0=\0\xFC\0\x2C\x20"s, "S", "K", "", 64, "\xC3\xBC\xE2\x80\xAC"},
    {"a big-endian UTF-16 text", "\xFE\xFF\0[\0S\0]\0\n\0K\0=\xD8\x3D\xDE\x00"s, "S", "K", "", 64, "\xF0\x9F\x98\x80"},
    {"a lone surrogate in UTF-16", "\xFF\xFE[\0S\0]\0\n\0K\0=\0\x00\xD8x\0"s, "S", "K", "", 64, "\xEF\xBF\xBDx"},
    {"UTF-16 without its mark is bytes", "[\0S\0]\0\n\0K\0=\0v\0"s, "S", "K", "d", 64, "d"},
};

class ProfileTable : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTable, ReadsAsTheSystemReaderDoes) {
    const ProfileCase& Case = GetParam();
    char Buffer[80];
    // The fill gives untouched bytes a known value, so a write past the terminator can be told
    // from whatever the stack held before.
    std::memset(Buffer, '#', sizeof Buffer);
    std::uint32_t Count =
        ReadProfileString(Case.Contents, Case.Section, Case.Key, Case.Default, Buffer, Case.Size);
    EXPECT_STREQ(Buffer, Case.Expected) << Case.Rule;
    // Count leaves out the terminator and is in bytes, not characters. In the row that cuts abcdef
    // to size 4, Count is 3, the NUL sits at index 3 and index 4 must still hold the fill.
    EXPECT_EQ(Count, std::strlen(Case.Expected)) << Case.Rule;
    // Nothing beyond the NUL is touched, so a caller's buffer keeps its tail.
    EXPECT_EQ(Buffer[Count + 1], '#') << Case.Rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, ProfileTable, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ProfileCase>& Info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs each to be unique. "UTF-8 BOM skipped" becomes
                             // UTF_8_BOM_skipped, so two rules that differ only in punctuation
                             // would clash.
                             std::string Name;
                             for (const char* C = Info.param.Rule; *C; ++C) {
                                 // The cast matters for bytes above 127: a plain char may hold
                                 // them as negative values, for which isalnum is undefined.
                                 Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                             }
                             return Name;
                         });

TEST(ProfileReader, SizeZeroWritesNothing) {
    char Buffer[4] = {'#', '#', '#', '#'};
    // The key exists and has a value, but there is no room even for a terminator, so the reader
    // returns 0 and leaves the buffer alone.
    EXPECT_EQ(ReadProfileString("[S]\nK=v\n", "S", "K", "", Buffer, 0), 0u);
    EXPECT_EQ(Buffer[0], '#');
}

}  // namespace
}  // namespace kestrune
