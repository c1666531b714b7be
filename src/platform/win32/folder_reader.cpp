// Windows folder reader: only Windows API calls here.
#include "platform/win32/folder_reader.h"

#include <windows.h>

#include <algorithm>

#include "platform/errors.h"
#include "platform/shared/folder_picker.h"
#include "platform/shared/name_order.h"
#include "platform/win32/system_errors.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

bool IsRoot(const std::string& Folder) {
    return (Folder.size() == 3 && Folder[1] == ':') ||
           (Folder.size() == 1 && Folder[0] == '\\');
}

// The system keeps one current folder per drive; asking for the full path of "d:" gives it.
std::string CurrentFolderOf(const std::string& Drive) {
    std::wstring Full = FullPath(SystemPath(Drive.substr(0, 2)));
    // The letter keeps the caller's spelling, so that the drive entry and the paths formed
    // from it read alike.
    if (Full.size() >= 2 && Full[1] == L':') Full[0] = static_cast<wchar_t>(Drive[0]);
    return Narrow(Full);
}

// No call takes a path longer than this, not even in the \\?\ form.
constexpr std::size_t LongestPath = 32767;

// The lister delivers its paths in the system's locale-independent lower case, so that the
// search's exact comparisons ("windows\") hold whatever case a folder has on disk; the file
// system ignores case, so every path still names its folder. A name whose lower case the
// file system would not take for the same name keeps its own spelling.
std::wstring LowerCase(std::wstring_view Name) {
    if (Name.empty()) return {};
    std::wstring Lower(Name.size(), L'\0');
    const int Size = static_cast<int>(Name.size());
    const int Length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, Name.data(), Size,
                                     Lower.data(), Size, nullptr, nullptr, 0);
    if (Length != Size || !SameName(Lower, Name)) return std::wstring(Name);
    return Lower;
}

// A text that is not UTF-8 stays as it is, for the listing to refuse.
std::string LowerCase(const std::string& Path) {
    if (Path.empty()) return Path;
    const int Size = static_cast<int>(Path.size());
    const int Length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), Size, nullptr, 0);
    if (Length <= 0) return Path;
    std::wstring Wide(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), Size, Wide.data(), Length);
    return NarrowExact(LowerCase(std::wstring_view(Wide))).value_or(Path);
}

bool IsListed(const WIN32_FIND_DATAW& Entry) {
    constexpr DWORD Excluded =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((Entry.dwFileAttributes & Excluded) != 0) return false;
    std::wstring_view Name = Entry.cFileName;
    return Name != L"." && Name != L"..";
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& Folder, const std::function<bool()>& GivesUp) {
    const std::string Prefix = IsRoot(Folder) ? Folder : Folder + "\\";
    // Room for the \\?\UNC\ form and the pattern's "*".
    if (Widen(Prefix).size() + 9 > LongestPath) throw ListingError(ERROR_FILENAME_EXCED_RANGE);
    std::wstring Pattern = SystemPath(Prefix + "*");
    WIN32_FIND_DATAW Entry;
    HANDLE Search = FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<std::wstring> Names;
    if (Search == INVALID_HANDLE_VALUE) {
        OperationError Failure = LastListingError();
        // An empty drive root has no entries at all, not even "."; a folder that does not
        // exist must still fail.
        const DWORD Attributes = GetFileAttributesW(SystemPath(Folder).c_str());
        const bool IsFolder =
            Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (Failure.Number != ErrorNumber::FileNotFound || !IsFolder) throw Failure;
        return {};
    }
    do {
        if (IsListed(Entry)) Names.emplace_back(Entry.cFileName);
        if (GivesUp && GivesUp()) {
            FindClose(Search);
            return {};
        }
    } while (FindNextFileW(Search, &Entry));
    if (!LastCallEndedList()) {
        OperationError Failure = LastSystemError();
        FindClose(Search);
        throw Failure;
    }
    FindClose(Search);

    std::vector<std::string> Narrowed;
    Narrowed.reserve(Names.size());
    for (const std::wstring& Name : Names) {
        // A name without a UTF-8 form could not be opened again from the core's text.
        if (std::optional<std::string> Text = NarrowExact(LowerCase(Name))) Narrowed.push_back(std::move(*Text));
    }
    // The file system's own order differs between systems; the shared order makes every
    // machine walk a tree in the same order.
    std::sort(Narrowed.begin(), Narrowed.end(), ListedBefore);
    std::vector<std::string> Paths;
    Paths.reserve(Narrowed.size());
    for (const std::string& Name : Narrowed) Paths.push_back(Prefix + Name);
    return Paths;
}

std::string FolderToOpen(const std::string& Folder) {
    std::string Path = NamesDriveOnly(Folder) ? CurrentFolderOf(Folder) : Folder;
    while (Path.size() > 1 && (Path.back() == '\\' || Path.back() == '/') && !IsRoot(Path)) {
        Path.pop_back();
    }
    // "c:\" stays a root, never "c:", which would name the drive's current folder.
    if (Path.size() == 2 && Path[1] == ':') Path += '\\';
    return Path;
}

bool FolderReader::Open(const std::string& Folder) {
    std::string Path = LowerCase(FolderToOpen(Folder));
    if (!Open_.empty() && SameName(Widen(Path), Widen(Open_))) return false;
    auto Read = std::make_shared<const std::vector<std::string>>(ListFolder(Path));
    Open_ = std::move(Path);
    SubFolders_ = std::move(Read);
    return true;
}

}  // namespace kestrune::win32
