// Windows folder lister's read-ahead: only Windows API calls here.
#include "platform/win32/search_read_ahead.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/win32/folder_lister.h"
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

// Whether a listing waited for the device, told by listing the same folder again at once: the
// second listing is served from the cache, under the same load as the first, so it is what a
// cached listing of that folder costs right now. No fixed threshold of time holds on every
// machine and load, and Windows tells a program without rights to the system's counters
// nothing else about its own reads (its I/O counters count a cached read as any other).
bool TookTheDevice(std::int64_t First, std::int64_t Again) {
    return First > Again + Again / 8 + TicksPerSecond() / 25000;
}

// Of the last three checks, kept as bits, at least two said the device.
bool MostlyDevice(unsigned Checks) {
    const unsigned Last = Checks & 7u;
    return Last == 3u || Last >= 5u;
}

// Lists Folder's subfolders as the lister sees them; false when it cannot be read or the
// listing gave up.
bool ListOnce(const std::string& Folder, std::vector<std::string>& SubFolders, const std::function<bool()>& Cancelled) {
    const std::string Prefix = IsRoot(Folder) ? Folder : Folder + "\\";
    std::wstring Pattern;
    try {
        Pattern = SystemPath(Prefix + "*");
    } catch (const std::exception&) {
        return false;
    }
    WIN32_FIND_DATAW Entry;
    HANDLE Search = FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (Search == INVALID_HANDLE_VALUE) return false;
    do {
        if (!IsListed(Entry)) continue;
        if (std::optional<std::string> Name = NarrowExact(Entry.cFileName)) SubFolders.push_back(Prefix + *Name);
    } while (!Cancelled() && FindNextFileW(Search, &Entry));
    FindClose(Search);
    return !Cancelled();
}

// Every so many listings a helper lists the folder again to tell whether the first listing
// waited for the device; the listings between take the verdict of the last checks. Checking
// every one would double the helpers' work; a verdict of two of the last three checks keeps a
// helper that was held up once by other work from counting as waiting.
constexpr int HelperCheckEvery = 4;

// Reads no error code: a folder that fails is the search's to meet and report.
FolderReadAhead::Outcome ListForSearch(const std::string& Folder, std::vector<std::string>& SubFolders,
                                       const std::function<bool()>& Cancelled) {
    // Each helper's own checks; a new helper starts as one that waits, since helpers are woken
    // only when the search waited.
    thread_local unsigned Checks = 7u;
    thread_local int SinceCheck = 0;
    const std::int64_t Start = Ticks();
    if (!ListOnce(Folder, SubFolders, Cancelled)) return FolderReadAhead::Outcome::Failed;
    if (++SinceCheck >= HelperCheckEvery) {
        const std::int64_t Again = Ticks();
        const std::int64_t First = Again - Start;
        std::vector<std::string> Scratch;
        if (ListOnce(Folder, Scratch, Cancelled)) {
            SinceCheck = 0;
            Checks = (Checks << 1) | (TookTheDevice(First, Ticks() - Again) ? 1u : 0u);
        }
    }
    return MostlyDevice(Checks) ? FolderReadAhead::Outcome::FromDevice : FolderReadAhead::Outcome::FromCache;
}

std::string ParentOf(const std::string& Folder) {
    const std::size_t Slash = Folder.rfind('\\');
    if (Slash == std::string::npos || IsRoot(Folder) || Slash < 2) return Folder;
    if (Slash == 2 && Folder[1] == ':') return Folder.substr(0, 3);
    return Folder.substr(0, Slash);
}

}  // namespace

bool SearchReaches(std::string_view A, std::string_view B) { return kestrune::SearchReaches(A, B, '\\'); }

SearchReadAhead::SearchReadAhead()
    : Pool(FolderReadAhead::Machine{
          [this](const std::string& Folder, std::vector<std::string>& SubFolders,
                 const std::function<bool()>& Cancelled) {
              FolderReadAhead::Outcome Result = ListForSearch(Folder, SubFolders, Cancelled);
              if (Result == FolderReadAhead::Outcome::FromCache && Eager) Result = FolderReadAhead::Outcome::FromDevice;
              return Result;
          },
          /*Separator=*/'\\',
          ParentOf,
          [this] { return SearchWaited(); }}) {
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

bool SearchReadAhead::SearchWaited() {
    if (Eager) return true;
    // Asked every few folders; the check costs a listing, so only every eighth time.
    if (++SinceCheck < SearchCheckEvery || LastFolder.empty() || Folders < Resting) return false;
    SinceCheck = 0;
    const std::int64_t Start = Ticks();
    if (Folders > CheckedAt) OwnPace = (Start - CheckTime) / (Folders - CheckedAt);
    CheckedAt = Folders;
    try {
        FolderLister Again;
        Again.Open(LastFolder);
    } catch (const std::exception&) {
        CheckTime = Ticks();
        return false;
    }
    CheckTime = Ticks();
    // Both of the search's last two listings must have taken the device's time: a listing
    // held up by other work on the machine is common, two in a row are not, while every
    // listing of a cold tree waits. Two checks in a row wake the helpers.
    const std::int64_t Again = CheckTime - Start;
    Checks = (Checks << 1) | (TookTheDevice(std::min(LastTook, TookBefore), Again) ? 1u : 0u);
    return (Checks & 3u) == 3u;
}

bool SearchReadAhead::Helping(bool Awake, std::int64_t Now) {
    if (++Folders == 1) CheckTime = Now;
    if (Awake != WasAwake) {
        WasAwake = Awake;
        // The first folders after a wake-up are reached before the helpers are ahead.
        PaceFrom = Folders + PaceSkip;
        AwakePaceTime = Now;
        if (!Awake) {
            // The search's own pace is measured again from here.
            CheckTime = Now;
            CheckedAt = Folders;
        }
        return true;
    }
    if (!Awake || Eager || OwnPace == 0) return true;
    if (Folders == PaceFrom) AwakePaceTime = Now;
    if (Folders != PaceFrom + PaceWindow) return true;
    const std::int64_t Pace = (Now - AwakePaceTime) / PaceWindow;
    if (Pace * 10 < OwnPace * 9) {
        RestFor = FirstRest;
        PaceFrom = Folders;
        AwakePaceTime = Now;
        return true;
    }
    // The search goes no faster with the helpers than it did alone: where every listing goes
    // through one busy server, or the device serves the search as fast as the helpers, they
    // only take its time. They rest, longer each time this happens.
    Resting = Folders + RestFor;
    RestFor = std::min<long>(RestFor * 2, LongestRest);
    Checks = 0;
    return false;
}

std::int64_t SearchReadAhead::Now() { return Ticks(); }

void SearchReadAhead::Walked(const std::string& Folder, const std::vector<std::string>& SubFolders,
                             std::int64_t Started) {
    const std::int64_t Now = Ticks();
    TookBefore = LastTook;
    LastTook = Now - Started;
    // The folder a check lists again; assigning reuses the room of the one before.
    LastFolder.assign(Folder);
    const bool Awake = Pool.Wanted(Folder);
    if (!Helping(Awake, Now)) {
        Pool.Stop();
        return;
    }
    if (Awake) Pool.Walked(Folder, SubFolders);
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
