// Windows text edge: UTF-8 texts of the core to UTF-16 of the wide API and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::win32 {

/// For display: a byte that is not UTF-8 shows as the replacement character.
std::wstring Widen(std::string_view Text);

/// For display: an unpaired surrogate becomes the replacement character.
std::string Narrow(std::wstring_view Text);

/// Exactly the same name in UTF-8, or nothing when the name has no UTF-8 form (an unpaired
/// surrogate, which NTFS allows).
std::optional<std::string> NarrowExact(std::wstring_view Text);

/// A path for the wide file API. Fails with BadFileName when the text is not UTF-8 or holds a
/// NUL. Long absolute paths get the \\?\ form so that deep folders stay reachable.
std::wstring SystemPath(std::string_view Path);

/// The full, clean form of a path as the system resolves it (a drive alone gives that
/// drive's current folder); fails with OperationError.
std::wstring FullPath(const std::wstring& Name);

/// Whether two names are the same name to the file system (ordinal, without regard to case).
/// Name in the form the file system compares names in (the system's upper case), so that
/// two names are SameName exactly when their folded forms are equal.
std::wstring FoldedCase(std::wstring_view Name);

bool SameName(std::wstring_view A, std::wstring_view B);

}  // namespace kestrune::win32
