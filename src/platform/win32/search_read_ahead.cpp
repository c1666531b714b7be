// The Windows read-ahead of the search's lister: only Windows API calls here.
#include "platform/win32/search_read_ahead.h"

#include <windows.h>

#include <algorithm>
#include <exception>

#include "platform/win32/folder_reader.h"

namespace kestrune::win32 {
namespace {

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

// Lists Folder's subfolders as the search's lister does; false when it cannot be read or the
// listing gave up. Reads no error: a folder that fails is the search's to meet and report.
bool ListOnce(const std::string& Folder, std::vector<std::string>& SubFolders, const std::function<bool()>& Cancelled) {
    try {
        SubFolders = ListFolder(Folder, Cancelled);
    } catch (const std::exception&) {
        return false;
    }
    return !Cancelled();
}

// Every so many listings a helper lists the folder again to tell whether the first listing
// waited for the device; the listings between take the verdict of the last checks. Checking
// every one would double the helpers' work; a verdict of two of the last three checks keeps a
// helper that was held up once by other work from counting as waiting.
constexpr int HelperCheckEvery = 4;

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
          [this](const std::string& Folder, const std::string& /*After*/, std::size_t /*Most*/,
                 std::vector<std::string>& SubFolders, const std::function<bool()>& Cancelled) {
              FolderReadAhead::Outcome Result = ListForSearch(Folder, SubFolders, Cancelled);
              if (Result == FolderReadAhead::Outcome::FromCache && Eager) Result = FolderReadAhead::Outcome::FromDevice;
              return Result;
          },
          /*Separator=*/'\\',
          ParentOf,
          [this] { return SearchWaited(); }}) {}

bool SearchReadAhead::SearchWaited() {
    if (Eager) return true;
    // Asked every few folders; the check costs a listing, so only every eighth time.
    if (++SinceCheck < SearchCheckEvery || LastFolder.empty() || Folders < Resting) return false;
    SinceCheck = 0;
    const std::int64_t Start = Ticks();
    if (Folders > CheckedAt) OwnPace = (Start - CheckTime) / (Folders - CheckedAt);
    CheckedAt = Folders;
    try {
        ListFolder(LastFolder);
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

}  // namespace kestrune::win32
