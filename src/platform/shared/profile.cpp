// The profile reader over a profile file's text: the rules of the Windows profile reader.
#include "platform/shared/profile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestrune {
namespace {

// Tab, LF, VT, FF, CR, space, and Ctrl-Z, which ends the text of files from old DOS tools.
bool IsBlank(char C) { return (C >= '\t' && C <= '\r') || C == ' ' || C == '\x1a'; }

std::string_view TrimStart(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    return Text;
}

std::string_view TrimEnd(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    return Text;
}

std::string_view Trim(std::string_view Text) { return TrimEnd(TrimStart(Text)); }

// A NUL ends a name or a value, as it ends the C string the reader keeps of it.
std::string_view UpToNul(std::string_view Text) { return Text.substr(0, Text.find('\0')); }

char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(std::string_view Name, std::string_view Wanted) {
    Name = UpToNul(Name);
    return Name.size() == Wanted.size() &&
           std::equal(Name.begin(), Name.end(), Wanted.begin(), [](char X, char Y) { return Lower(X) == Lower(Y); });
}

void AppendUtf8(std::string& Out, std::uint32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

// UTF-16 text after its byte order mark, as UTF-8; a lone surrogate becomes U+FFFD and an odd
// last byte is no character.
std::string Utf16ToUtf8(std::string_view Units, bool BigEndian) {
    auto Unit = [&](std::size_t At) {
        const auto First = static_cast<unsigned char>(Units[At]);
        const auto Second = static_cast<unsigned char>(Units[At + 1]);
        return static_cast<std::uint32_t>(BigEndian ? (First << 8 | Second) : (Second << 8 | First));
    };
    std::string Out;
    Out.reserve(Units.size());
    for (std::size_t At = 0; At + 1 < Units.size(); At += 2) {
        std::uint32_t Code = Unit(At);
        if (Code >= 0xD800 && Code < 0xDC00 && At + 3 < Units.size()) {
            const std::uint32_t Low = Unit(At + 2);
            if (Low >= 0xDC00 && Low < 0xE000) {
                Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
                At += 2;
            }
        }
        AppendUtf8(Out, Code >= 0xD800 && Code < 0xE000 ? 0xFFFD : Code);
    }
    return Out;
}

// The text without its byte order mark, UTF-16 read into UTF-8; text without a mark is taken
// byte for byte. Storage holds a converted text.
std::string_view Decoded(std::string_view Contents, std::string& Storage) {
    if (Contents.substr(0, 3) == "\xEF\xBB\xBF") return Contents.substr(3);
    if (Contents.substr(0, 2) == "\xFF\xFE" || Contents.substr(0, 2) == "\xFE\xFF") {
        Storage = Utf16ToUtf8(Contents.substr(2), Contents[0] == '\xFE');
        return Storage;
    }
    return Contents;
}

// The next line: up to the first CR or LF; the run of CRs and LFs after it ends the line.
std::string_view NextLine(std::string_view& Rest) {
    const std::size_t End = std::min(Rest.find_first_of("\r\n"), Rest.size());
    const std::string_view Line = Rest.substr(0, End);
    const std::size_t Next = Rest.find_first_not_of("\r\n", End);
    Rest.remove_prefix(Next == std::string_view::npos ? Rest.size() : Next);
    return Line;
}

enum class Found { Nothing, KeyWithoutValue, Value };

// Lines before the first header belong to a section with the empty name. A line that starts
// with '[' and holds a ']' is a header, whose name runs to its last ']'; every other line,
// a '[' without its ']' or a ';' comment among them, is a key: its name up to the first '='
// and its value after it. Only the first section of the wanted name is searched, and in it
// the first key of the wanted name counts.
Found FindValue(std::string_view Contents, std::string_view Section, std::string_view Key, std::string_view& Value) {
    bool InSection = SameName({}, Section);
    while (!Contents.empty()) {
        const std::string_view Line = Trim(NextLine(Contents));
        if (Line.empty()) continue;
        const std::size_t Close = Line.rfind(']');
        if (Line.front() == '[' && Close != std::string_view::npos) {
            if (InSection) return Found::Nothing;
            InSection = SameName(Trim(Line.substr(1, Close - 1)), Section);
            continue;
        }
        if (!InSection) continue;
        const std::size_t Equals = Line.find('=');
        if (!SameName(TrimEnd(Line.substr(0, Equals)), Key)) continue;
        if (Equals == std::string_view::npos) return Found::KeyWithoutValue;
        Value = UpToNul(TrimStart(Line.substr(Equals + 1)));
        return Found::Value;
    }
    return Found::Nothing;
}

// Copies Text into Buffer, cut to Size - 1 bytes and ended by a NUL. A text that starts and
// ends with the same quote (' or ") loses its opening quote; the rest, closing quote included,
// is cut as any text is, and when it was no longer than Size its last byte goes as the closing
// quote. So a quoted text of exactly Size - 1 bytes between its quotes comes back one byte
// short: the cut took the quote, and the text's own last byte goes in its place.
std::size_t CopyText(std::string_view Text, char* Buffer, std::uint32_t Size) {
    const bool Quoted = Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') && Text.back() == Text.front();
    if (Quoted) Text.remove_prefix(1);
    std::size_t Length = std::min<std::size_t>(Text.size(), Size - 1);
    if (Quoted && Size >= Text.size() && Length > 0) --Length;
    std::memcpy(Buffer, Text.data(), Length);
    Buffer[Length] = '\0';
    return Length;
}

}  // namespace

std::uint32_t ReadProfileString(std::string_view Contents, std::string_view Section, std::string_view Key,
                                std::string_view Default, char* Buffer, std::uint32_t Size) {
    if (Size == 0 || Buffer == nullptr) return 0;
    std::string Storage;
    std::string_view Value;
    if (FindValue(Decoded(Contents, Storage), Trim(UpToNul(Section)), Trim(UpToNul(Key)), Value) != Found::Value) {
        // Trailing spaces of the default are dropped, all but a first one.
        Value = UpToNul(Default);
        while (Value.size() > 1 && Value.back() == ' ') Value.remove_suffix(1);
    }
    return static_cast<std::uint32_t>(CopyText(Value, Buffer, Size));
}

}  // namespace kestrune
