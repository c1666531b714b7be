// Windows folder lister's read-ahead: only Windows API calls here.
#include "platform/win32/search_read_ahead.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/name_order.h"
#include "platform/win32/text.h"

namespace kestrune::win32 {
namespace {

std::mutex RegistryLock;
std::vector<SearchReadAhead*> Registry;

std::int64_t Ticks() {
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    return Now.QuadPart;
}

std::int64_t TicksPerSecond() {
    static const std::int64_t Frequency = [] {
        LARGE_INTEGER F;
        QueryPerformanceFrequency(&F);
        return F.QuadPart;
    }();
    return Frequency;
}

bool IsRoot(const std::string& Folder) {
    return (Folder.size() == 3 && Folder[1] == ':') || (Folder.size() == 1 && Folder[0] == '\\');
}

// What the lister lists: folders that are neither hidden, system nor reparse points.
bool IsListed(const WIN32_FIND_DATAW& Entry) {
    constexpr DWORD Excluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((Entry.dwFileAttributes & Excluded) != 0) return false;
    std::wstring_view Name = Entry.cFileName;
    return Name != L"." && Name != L"..";
}

// Reads no error code: a folder that fails is the search's to meet and report. The device was
// read when the listing took far longer than one from the cache does.
FolderReadAhead::Outcome ListForSearch(const std::string& Folder, std::vector<std::string>& SubFolders,
                                       const std::function<bool()>& Cancelled) {
    const std::int64_t Start = Ticks();
    const std::string Prefix = IsRoot(Folder) ? Folder : Folder + "\\";
    std::wstring Pattern;
    try {
        Pattern = SystemPath(Prefix + "*");
    } catch (const std::exception&) {
        return FolderReadAhead::Outcome::Failed;
    }
    WIN32_FIND_DATAW Entry;
    HANDLE Search = FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (Search == INVALID_HANDLE_VALUE) return FolderReadAhead::Outcome::Failed;
    std::size_t Entries = 0;
    do {
        ++Entries;
        if (!IsListed(Entry)) continue;
        if (std::optional<std::string> Name = NarrowExact(Entry.cFileName)) SubFolders.push_back(Prefix + *Name);
    } while (!Cancelled() && FindNextFileW(Search, &Entry));
    FindClose(Search);
    const std::int64_t Took = Ticks() - Start;
    const std::int64_t Cached = TicksPerSecond() / 1000 + static_cast<std::int64_t>(Entries) * TicksPerSecond() / 50000;
    return Took > Cached ? FolderReadAhead::Outcome::FromDevice : FolderReadAhead::Outcome::FromCache;
}

std::string ParentOf(const std::string& Folder) {
    const std::size_t Slash = Folder.rfind('\\');
    if (Slash == std::string::npos || IsRoot(Folder) || Slash < 2) return Folder;
    if (Slash == 2 && Folder[1] == ':') return Folder.substr(0, 3);
    return Folder.substr(0, Slash);
}

std::string_view NameAt(std::string_view Path, std::size_t& At) {
    const std::size_t Start = At;
    while (At < Path.size() && Path[At] != '\\') ++At;
    std::string_view Name = Path.substr(Start, At - Start);
    if (At < Path.size()) ++At;
    return Name;
}

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B) {
    std::size_t AtA = 0, AtB = 0;
    while (true) {
        const bool EndA = AtA >= A.size(), EndB = AtB >= B.size();
        // A folder is listed before anything inside it.
        if (EndA || EndB) return EndA && !EndB;
        const std::string_view NameA = NameAt(A, AtA), NameB = NameAt(B, AtB);
        // Of two siblings, the one listed later is visited first.
        if (ListedBefore(NameB, NameA)) return true;
        if (ListedBefore(NameA, NameB)) return false;
    }
}

SearchReadAhead::SearchReadAhead()
    : Pool(FolderReadAhead::Machine{
          [this](const std::string& Folder, std::vector<std::string>& SubFolders,
                 const std::function<bool()>& Cancelled) {
              FolderReadAhead::Outcome Result = ListForSearch(Folder, SubFolders, Cancelled);
              if (Result == FolderReadAhead::Outcome::FromCache && Eager) Result = FolderReadAhead::Outcome::FromDevice;
              return Result;
          },
          [](const std::string& A, const std::string& B) { return SearchReaches(A, B); },
          ParentOf,
          // Eight folders taking more than 8 ms means the search waited for the device.
          [this] {
              const std::int64_t Now = Ticks();
              const bool Waited = Now - LastLook > TicksPerSecond() / 125 || Eager;
              LastLook = Now;
              return Waited;
          }}) {
    std::lock_guard<std::mutex> Held(RegistryLock);
    Registry.push_back(this);
}

SearchReadAhead::~SearchReadAhead() {
    {
        std::lock_guard<std::mutex> Held(RegistryLock);
        Registry.erase(std::remove(Registry.begin(), Registry.end(), this), Registry.end());
    }
    Pool.Shutdown();
}

void SearchReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& SubFolders) {
    if (Pool.Wanted(Folder)) Pool.Walked(Folder, SubFolders);
}

void StopReadAhead(bool NewDrive) {
    std::lock_guard<std::mutex> Held(RegistryLock);
    for (SearchReadAhead* Each : Registry) {
        if (NewDrive) {
            Each->Helpers().NewWalk();
        } else {
            Each->Helpers().Stop();
        }
    }
}

void EndReadAhead() {
    std::lock_guard<std::mutex> Held(RegistryLock);
    for (SearchReadAhead* Each : Registry) Each->Helpers().Shutdown();
}

}  // namespace kestrune::win32
