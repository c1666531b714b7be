// Windows text edge: conversions and path forms, only Windows API calls here.
#include "platform/win32/text.h"

#include <windows.h>

#include "platform/errors.h"
#include "platform/win32/system_errors.h"

namespace kestrune::win32 {
namespace {

// Below this length a path needs no \\?\ form; the margin leaves room for a file name that
// the lister appends.
constexpr std::size_t PlainPathLimit = 240;

// Converts in two passes: the first call only measures, the second fills a buffer of that length.
// Flags decides what bad UTF-8 does: 0 puts in replacement characters, MB_ERR_INVALID_CHARS makes
// the measuring call fail, which throws here.
std::wstring WidenWith(std::string_view Text, DWORD Flags) {
    // The API reports a length of zero as an error, so empty text must return before the call.
    if (Text.empty()) return {};
    const int Size = static_cast<int>(Text.size());
    int Length = MultiByteToWideChar(CP_UTF8, Flags, Text.data(), Size, nullptr, 0);
    if (Length <= 0) FailWithLastError();
    std::wstring Wide(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, Flags, Text.data(), Size, Wide.data(), Length);
    return Wide;
}

// Measures and fills as WidenWith does, but gives nothing on failure instead of throwing, so each
// caller picks its own fallback.
std::optional<std::string> NarrowWith(std::wstring_view Text, DWORD Flags) {
    if (Text.empty()) return std::string{};
    const int Size = static_cast<int>(Text.size());
    int Length = WideCharToMultiByte(CP_UTF8, Flags, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    if (Length <= 0) return std::nullopt;
    std::string Narrowed(static_cast<std::size_t>(Length), '\0');
    WideCharToMultiByte(CP_UTF8, Flags, Text.data(), Size, Narrowed.data(), Length, nullptr, nullptr);
    return Narrowed;
}

bool IsSeparator(wchar_t C) { return C == L'\\' || C == L'/'; }

}  // namespace

std::wstring Widen(std::string_view Text) {
    try {
        return WidenWith(Text, 0);
    } catch (const OperationError&) {
        return L"?";
    }
}

std::string Narrow(std::wstring_view Text) { return NarrowWith(Text, 0).value_or("?"); }

std::optional<std::string> NarrowExact(std::wstring_view Text) {
    return NarrowWith(Text, WC_ERR_INVALID_CHARS);
}

std::wstring FullPath(const std::wstring& Name) {
    // Asked with no buffer, the call returns the size including the closing NUL; the second call
    // returns the length without it, hence the resize.
    DWORD Length = GetFullPathNameW(Name.c_str(), 0, nullptr, nullptr);
    if (Length == 0) FailWithLastError();
    std::wstring Full(Length, L'\0');
    Length = GetFullPathNameW(Name.c_str(), Length, Full.data(), nullptr);
    if (Length == 0) FailWithLastError();
    Full.resize(Length);
    return Full;
}

std::wstring SystemPath(std::string_view Path) {
    // The wide file calls stop at the first NUL, so such a path would silently name a different,
    // shorter one.
    if (Path.find('\0') != std::string_view::npos) {
        throw OperationError(ErrorNumber::BadFileName, "Bad file name (it holds a NUL character)");
    }
    std::wstring Wide;
    try {
        Wide = WidenWith(Path, MB_ERR_INVALID_CHARS);
    } catch (const OperationError&) {
        throw OperationError(ErrorNumber::BadFileName, "Bad file name (it is not UTF-8 text)");
    }
    if (Wide.size() < PlainPathLimit || Wide.starts_with(L"\\\\?\\")) return Wide;

    const bool Drive = Wide.size() >= 3 && Wide[1] == L':' && IsSeparator(Wide[2]);
    const bool Unc = IsSeparator(Wide[0]) && IsSeparator(Wide[1]);
    // A relative path stays as it is at any length, since the prefix is valid only before an
    // absolute one.
    if (!Drive && !Unc) return Wide;
    // The \\?\ form takes the name literally, so it must be the full, clean path first.
    const std::wstring Full = FullPath(Wide);
    // The two leading separators give way to the prefix: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a".
    if (Unc) return L"\\\\?\\UNC\\" + Full.substr(2);
    return L"\\\\?\\" + Full;
}

std::wstring FoldedCase(std::wstring_view Name) {
    if (Name.empty()) return {};
    std::wstring Upper(Name.size(), L'\0');
    const int Size = static_cast<int>(Name.size());
    const int Length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, Name.data(), Size, Upper.data(), Size,
                                     nullptr, nullptr, 0);
    // The upper case counts only when the ordinal comparison agrees that it is still the same
    // name; otherwise the name comes back unchanged.
    if (Length != Size || !SameName(Upper, Name)) return std::wstring(Name);
    return Upper;
}

bool SameName(std::wstring_view A, std::wstring_view B) {
    // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as different names.
    return CompareStringOrdinal(A.data(), static_cast<int>(A.size()), B.data(),
                                static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace kestrune::win32
