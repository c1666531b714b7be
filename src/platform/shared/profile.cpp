// The profile reader over a profile file's text: the rules of the Windows profile reader.
#include "platform/shared/profile.h"

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    return Text;
}

char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                               [](char X, char Y) { return Lower(X) == Lower(Y); });
}

// One pair of matching quotes around a value is not part of it.
std::string_view Unquote(std::string_view Value) {
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
        Value.back() == Value.front()) {
        Value.remove_prefix(1);
        Value.remove_suffix(1);
    }
    return Value;
}

// The next line without its end (LF, CRLF or a lone CR at the end of the line).
std::string_view NextLine(std::string_view& Rest) {
    std::size_t End = Rest.find('\n');
    std::string_view Line = Rest.substr(0, End);
    Rest.remove_prefix(End == std::string_view::npos ? Rest.size() : End + 1);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    return Line;
}

// Only the first section of a name is searched, as the system's reader does; a key that a
// later section of the same name repeats is not seen.
bool FindValue(std::string_view Contents, std::string_view Section, std::string_view Key,
               std::string_view& Value) {
    if (Contents.size() >= 3 && std::memcmp(Contents.data(), "\xEF\xBB\xBF", 3) == 0) {
        Contents.remove_prefix(3);
    }
    Section = Trim(Section);
    Key = Trim(Key);
    bool InSection = false;
    bool SectionSeen = false;
    while (!Contents.empty()) {
        std::string_view Line = Trim(NextLine(Contents));
        if (Line.empty() || Line.front() == ';') continue;
        if (Line.front() == '[') {
            std::size_t Close = Line.find(']');
            std::string_view Name =
                Trim(Line.substr(1, Close == std::string_view::npos ? Line.npos : Close - 1));
            if (InSection) return false;
            InSection = !SectionSeen && SameName(Name, Section);
            SectionSeen = SectionSeen || InSection;
            continue;
        }
        if (!InSection) continue;
        std::size_t Equals = Line.find('=');
        std::string_view Name = Trim(Line.substr(0, Equals));
        if (!SameName(Name, Key)) continue;
        Value = Equals == std::string_view::npos ? std::string_view{}
                                                 : Unquote(Trim(Line.substr(Equals + 1)));
        return true;
    }
    return false;
}

}  // namespace

std::uint32_t ReadProfileString(std::string_view Contents, std::string_view Section,
                                std::string_view Key, std::string_view Default, char* Buffer,
                                std::uint32_t Size) {
    if (Size == 0 || Buffer == nullptr) return 0;
    std::string_view Value;
    if (!FindValue(Contents, Section, Key, Value)) {
        // The system's reader drops trailing blanks of the default, too.
        Value = Default;
        while (!Value.empty() && IsBlank(Value.back())) Value.remove_suffix(1);
    }
    std::size_t Length = std::min<std::size_t>(Value.size(), Size - 1);
    // A NUL inside the value ends it, as it ends any C string the reader returns.
    std::size_t Nul = Value.substr(0, Length).find('\0');
    if (Nul != std::string_view::npos) Length = Nul;
    std::memcpy(Buffer, Value.data(), Length);
    Buffer[Length] = '\0';
    return static_cast<std::uint32_t>(Length);
}

}  // namespace kestrune
