// Linux services: only POSIX calls here.
#include "platform/posix/posix_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/posix/errno_table.h"
#include "platform/shared/profile.h"
#include "platform/shared/sha256.h"

namespace kestrune::posix {

namespace {

class FileHandle {
public:
    explicit FileHandle(int Descriptor = -1) : Fd(Descriptor) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return Fd; }
    int Release() {
        const int Kept = Fd;
        Fd = -1;
        return Kept;
    }
    void Reset(int Descriptor) {
        Close();
        Fd = Descriptor;
    }
    int Close() {
        int Result = Fd >= 0 ? ::close(Fd) : 0;
        Fd = -1;
        return Result;
    }

private:
    int Fd;
};

// Splits "folder\name" into the folder's path and the name, both within Path; "name" alone
// lies in the current folder.
std::pair<std::string_view, std::string_view> SplitNameIn(std::string_view Path) {
    std::size_t Last = Path.find_last_of("\\/");
    if (Last == std::string_view::npos) {
        if (Path.size() >= 2 && Path[1] == ':') return {Path.substr(0, 2), Path.substr(2)};
        return {{}, Path};
    }
    return {Path.substr(0, Last + 1), Path.substr(Last + 1)};
}

// The same, as texts of their own.
std::pair<std::string, std::string> SplitName(const std::string& Path) {
    auto [Folder, Name] = SplitNameIn(Path);
    return {std::string(Folder), std::string(Name)};
}

// A copy is refused unless the count of bytes copied is the size at opening and the size
// stayed: a file that shrinks or grows meanwhile, or one whose size says nothing about its
// contents, would install something that was never the replacement.
[[noreturn]] void FailChanged() {
    throw OperationError(ErrorNumber::PathAccessError, "The file changed while it was copied");
}

// Copies exactly Size bytes of In to Out with the kernel's copy, falling back to plainer ones
// where the file systems do not support it.
void CopyExactly(int In, int Out, off_t Size) {
    off_t Done = 0;
    bool UseCopyRange = true;
    bool UseSendfile = true;
    while (Done < Size) {
        std::size_t Chunk = static_cast<std::size_t>(std::min<off_t>(Size - Done, off_t{1} << 30));
        ssize_t Copied = -1;
        if (UseCopyRange) {
            Copied = ::copy_file_range(In, nullptr, Out, nullptr, Chunk, 0);
            if (Copied < 0 && LastFailureKind() == LastFailure::Unsupported) {
                UseCopyRange = false;
                continue;
            }
        } else if (UseSendfile) {
            Copied = ::sendfile(Out, In, nullptr, Chunk);
            if (Copied < 0 && LastFailureKind() == LastFailure::Unsupported) {
                UseSendfile = false;
                continue;
            }
        } else {
            static char Buffer[1 << 20];
            ssize_t Got = ::read(In, Buffer, static_cast<std::size_t>(std::min<off_t>(Size - Done, sizeof Buffer)));
            if (Got > 0) {
                for (ssize_t Put = 0; Put < Got;) {
                    ssize_t Wrote = ::write(Out, Buffer + Put, static_cast<std::size_t>(Got - Put));
                    if (Wrote < 0) {
                        if (LastFailureKind() == LastFailure::Interrupted) continue;
                        ThrowLastError();
                    }
                    Put += Wrote;
                }
            }
            Copied = Got;
        }
        if (Copied < 0) {
            if (LastFailureKind() == LastFailure::Interrupted) continue;
            ThrowLastError();
        }
        if (Copied == 0) FailChanged();
        Done += Copied;
    }
    char Beyond = 0;
    ssize_t More = ::pread(In, &Beyond, 1, Size);
    if (More < 0) ThrowLastError();
    struct stat After {};
    if (::fstat(In, &After) != 0) ThrowLastError();
    if (More > 0 || After.st_size != Size) FailChanged();
}

std::string KindOf(mode_t Mode) {
    if (S_ISLNK(Mode)) return "a symbolic link";
    if (S_ISDIR(Mode)) return "a folder";
    if (S_ISFIFO(Mode)) return "a pipe";
    if (S_ISSOCK(Mode)) return "a socket";
    if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "a device";
    return "something else";
}

[[noreturn]] void FailNotRegular(mode_t Mode, const std::string& Named) {
    throw OperationError(ErrorNumber::PathAccessError, Named + " is not a regular file but " + KindOf(Mode));
}

// Only a file that another program holds open (as a running database program holds its
// database) is in use. The kernel grants a write lease only on a file that nobody else has
// open; where leases are not to be had (network file systems, another user's files),
// nothing is known and nothing is refused.
void RefuseIfHeldAt(int Folder, const std::string& Path) {
    int Fd = ::openat(Folder, Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0) {
        if (LastFailureKind() == LastFailure::Busy) throw ErrorFromErrno(EBUSY);  // someone else's lease
        return;
    }
    // A lease broken in the moment it is held would signal SIGIO, which ends a process.
    struct sigaction Ignore {}, Saved {};
    Ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &Ignore, &Saved);
    const int Result = ::fcntl(Fd, F_SETLEASE, F_WRLCK);
    const bool Held = Result != 0 && LastFailureKind() == LastFailure::Busy;
    if (Result == 0) ::fcntl(Fd, F_SETLEASE, F_UNLCK);
    ::close(Fd);
    ::sigaction(SIGIO, &Saved, nullptr);
    if (Held) throw ErrorFromErrno(EBUSY);
}

void RefuseIfHeld(const std::string& Path) { RefuseIfHeldAt(AT_FDCWD, Path); }

// An existing target is replaced only when it is a regular file that this user may write and
// no other program holds. What the system says decides: the permission check is the kernel's
// own, so root may replace a file of mode 444, as it may write it.
void RefuseUnreplaceableAt(int Folder, const std::string& Path, const struct stat& Info, const std::string& Named) {
    if (!S_ISREG(Info.st_mode)) FailNotRegular(Info.st_mode, Named);
    if (::faccessat(Folder, Path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        if (LastFailureKind() == LastFailure::Denied && (Info.st_mode & 0222) == 0) {
            throw OperationError(ErrorNumber::PathAccessError, Named + " is read-only");
        }
        ThrowLastError();
    }
    RefuseIfHeldAt(Folder, Path);
}

void RefuseUnreplaceable(const std::string& Path, const struct stat& Info, const std::string& Named) {
    RefuseUnreplaceableAt(AT_FDCWD, Path, Info, Named);
}

// The existing target, or nothing when there is none; a folder on the way that is missing
// shows when the staging file is made.
std::optional<struct stat> ExistingFile(const std::string& Path) {
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) == 0) return Info;
    if (NamesNothing(LastFailureKind())) return std::nullopt;
    ThrowLastError();
}

struct Staging {
    std::string Folder;  // "." for the current folder
    std::string Target;
    std::string File;
};

// One fixed name per target, hidden beside it: an interrupted run leaves at most one, which
// the next run overwrites.
Staging StagingOf(const DriveTable& Drives, const std::string& Target) {
    HostPath To = Drives.Resolve(Target);
    auto [FolderText, Name] = SplitName(To.Path);
    if (Name.empty() || Name == "." || Name == "..") {
        throw OperationError(ErrorNumber::BadFileName, "The target names no file");
    }
    return {FolderText.empty() ? "." : FolderText, To.Path, FolderText + "." + Name + ".kestrune-new"};
}

mode_t CreationMode() {
    mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Opens the folder that Where names: the drive's root as the drive table gives it, then each
// name below it relative to the folder before, none of them followed if it is a link, as the
// search's reader opens folders. Shown names the folder in descriptions.
int OpenFolderWithoutLinks(const HostPath& Where, const std::string& Shown) {
    if (!Where.Clean) {
        throw OperationError(ErrorNumber::PathAccessError, Shown + " is named through \"..\", so the update does not write there");
    }
    const bool OnDrive = Where.On && Where.Path.compare(0, Where.On->Folder.size(), Where.On->Folder) == 0;
    const bool Absolute = !Where.Path.empty() && Where.Path[0] == '/';
    const std::string Start = OnDrive ? Where.On->Folder : std::string(1, Absolute ? '/' : '.');
    const std::string Rest = OnDrive ? Where.Path.substr(Where.On->Folder.size()) : Where.Path;
    FileHandle Folder(::open(Start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Folder.Get() < 0) ThrowLastError(Subject::Folder);
    std::size_t At = 0;
    while (At <= Rest.size()) {
        std::size_t End = Rest.find('/', At);
        if (End == std::string::npos) End = Rest.size();
        const std::string Name = Rest.substr(At, End - At);
        At = End + 1;
        if (Name.empty() || Name == ".") continue;
        const int Next = ::openat(Folder.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Next < 0) {
            // A link to a folder refuses O_DIRECTORY before O_NOFOLLOW shows.
            struct stat Info {};
            const bool Link = LastFailureKind() == LastFailure::Link ||
                              (::fstatat(Folder.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(Info.st_mode));
            if (Link) {
                throw OperationError(ErrorNumber::PathAccessError, Shown + " is reached through a symbolic link (" + Name +
                                                                       "), so the update does not write there");
            }
            ThrowLastError(Subject::Folder);
        }
        Folder.Reset(Next);
    }
    return Folder.Release();
}

// A replacement file as it was opened, and the folder it was opened in.
struct PosixOpenedFile final : OpenedFile {
    FileHandle Folder;
    FileHandle File;
    std::string Name;
    std::string Shown;
    struct stat Info {};
};

bool PlainName(const std::string& Name) {
    return !Name.empty() && Name[0] != '.' && Name.find('/') == std::string::npos;
}

// The installation folder, held open for one update; a lock on it keeps every other update
// out until this one ends.
class PosixHeldFolder final : public HeldFolder {
public:
    PosixHeldFolder(int Fd, std::string FolderText) : Folder(Fd), Shown(std::move(FolderText)) {}
    ~PosixHeldFolder() override {
        for (auto& [Name, Copy] : Staged) DropStaged(Copy);
    }

    bool HasFile(const std::string& Name) override {
        if (!PlainName(Name)) return false;
        struct stat Info {};
        if (::fstatat(Folder.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(Info.st_mode);
        if (NamesNothing(LastFailureKind())) return false;
        ThrowLastError();
    }

    std::optional<std::string> Stage(OpenedFile& From, const std::string& Name) override {
        if (!PlainName(Name)) throw OperationError(ErrorNumber::BadFileName, "The target names no file");
        auto& Source = dynamic_cast<PosixOpenedFile&>(From);
        Discard(Name);
        struct stat Old {};
        if (::fstatat(Folder.Get(), Name.c_str(), &Old, AT_SYMLINK_NOFOLLOW) == 0) {
            RefuseUnreplaceableAt(Folder.Get(), Name, Old, Shown + Name);
        } else if (!NamesNothing(LastFailureKind())) {
            ThrowLastError();
        }
        RemoveLeftovers(Name, Old);

        // A name of this run's own, made exclusively: a name that someone else left (or put
        // there as a link) is passed over, never opened.
        StagedFile Copy;
        for (int Attempt = 0;; ++Attempt) {
            Copy.Name = StagingName(Name, Attempt);
            Copy.File.Reset(::openat(Folder.Get(), Copy.Name.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (Copy.File.Get() >= 0) break;
            if (LastFailureKind() != LastFailure::Exists || Attempt >= 16) ThrowLastError();
        }
        try {
            if (::fstat(Copy.File.Get(), &Copy.Info) != 0) ThrowLastError();
            if (::lseek(Source.File.Get(), 0, SEEK_SET) != 0) ThrowLastError();
            CopyExactly(Source.File.Get(), Copy.File.Get(), Source.Info.st_size);
            if (::fsync(Copy.File.Get()) != 0) ThrowLastError();
            const std::string Sum = SumOf(Copy.File.Get(), Source.Info.st_size);
            const std::string Kept = Name;
            Staged[Kept] = std::move(Copy);
            return Sum;
        } catch (...) {
            DropStaged(Copy);
            throw;
        }
    }

    void Commit(const std::string& Name) override {
        const auto Found = Staged.find(Name);
        if (Found == Staged.end()) throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
        StagedFile& Copy = Found->second;
        const int Staging = Copy.File.Get();
        const std::string Named = Shown + Name;

        // The old file is looked at through a handle of the name itself, never through a link:
        // its owner, group and permission bits carry over onto the staged file's handle.
        FileHandle OldFile(::openat(Folder.Get(), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (OldFile.Get() >= 0) {
            struct stat Old {};
            if (::fstat(OldFile.Get(), &Old) != 0) ThrowLastError();
            RefuseUnreplaceableAt(Folder.Get(), Name, Old, Named);
            if (Copy.Info.st_uid != Old.st_uid || Copy.Info.st_gid != Old.st_gid) {
                if (::fchown(Staging, Old.st_uid, Old.st_gid) != 0) {
                    if (LastFailureKind() != LastFailure::NotPermitted) ThrowLastError();
                    if (Copy.Info.st_gid != Old.st_gid && ::fchown(Staging, static_cast<uid_t>(-1), Old.st_gid) != 0 &&
                        LastFailureKind() != LastFailure::NotPermitted) {
                        ThrowLastError();
                    }
                }
            }
            if (::fchmod(Staging, Old.st_mode & 0777) != 0) ThrowLastError();
        } else if (!NamesNothing(LastFailureKind())) {
            ThrowLastError();
        } else if (::fchmod(Staging, CreationMode()) != 0) {
            ThrowLastError();
        }
        if (::fsync(Staging) != 0) ThrowLastError();

        // The staging name must still be this run's file when it is renamed, and the name
        // must be that file afterwards: otherwise someone swapped a file in on the way.
        struct stat Now {};
        if (::fstatat(Folder.Get(), Copy.Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(Now, Copy.Info)) {
            Copy.Name.clear();
            throw OperationError(ErrorNumber::PathAccessError,
                                 "Another program replaced the staged copy of " + Named + " before it was installed");
        }
        if (::renameat(Folder.Get(), Copy.Name.c_str(), Folder.Get(), Name.c_str()) != 0) ThrowLastError();
        Copy.Name.clear();
        const bool Installed =
            ::fstatat(Folder.Get(), Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Now, Copy.Info);
        Staged.erase(Found);
        if (!Installed) {
            throw OperationError(ErrorNumber::PathAccessError,
                                 Named + " is not the file that was installed: another program replaced it meanwhile");
        }
        // The rename lasts across a crash only once the folder itself is on the disk.
        ::fsync(Folder.Get());
    }

    void Discard(const std::string& Name) noexcept override {
        const auto Found = Staged.find(Name);
        if (Found == Staged.end()) return;
        DropStaged(Found->second);
        Staged.erase(Found);
    }

private:
    struct StagedFile {
        FileHandle File;
        std::string Name;  // empty once the file has no name of this run's any more
        struct stat Info {};
        StagedFile() = default;
        StagedFile(StagedFile&& Other) noexcept
            : File(Other.File.Release()), Name(std::move(Other.Name)), Info(Other.Info) {}
        StagedFile& operator=(StagedFile&& Other) noexcept {
            File.Reset(Other.File.Release());
            Name = std::move(Other.Name);
            Info = Other.Info;
            return *this;
        }
    };

    // The first choice is one fixed name per target, so that a run that was cut off leaves at
    // most that one, which the next run removes; taken by someone else, a name of chance.
    static std::string StagingName(const std::string& Name, int Attempt) {
        std::string Text = "." + Name + ".kestrune-new";
        if (Attempt == 0) return Text;
        unsigned char Bytes[6] = {};
        if (::getrandom(Bytes, sizeof Bytes, 0) != static_cast<ssize_t>(sizeof Bytes)) {
            for (std::size_t Index = 0; Index < sizeof Bytes; ++Index) {
                Bytes[Index] = static_cast<unsigned char>((::getpid() + Attempt * 7 + Index) & 0xff);
            }
        }
        static const char Hex[] = "0123456789abcdef";
        Text += '-';
        for (unsigned char Byte : Bytes) {
            Text += Hex[Byte >> 4];
            Text += Hex[Byte & 0xf];
        }
        return Text;
    }

    // A staging file that an earlier, cut-off run of the update left for Name: this update
    // holds the folder alone, so no other run is using one. A run's staging file belongs to
    // this user until, just before its rename, it is given the owner of the file it replaces
    // (Old, when that exists). Files of other users, or with other names (hard links), are
    // not the update's to remove.
    void RemoveLeftovers(const std::string& Name, const struct stat& Old) {
        const int Listing = ::openat(Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Listing < 0) return;
        DIR* Entries = ::fdopendir(Listing);
        if (Entries == nullptr) {
            ::close(Listing);
            return;
        }
        const std::string Prefix = "." + Name + ".kestrune-new";
        std::vector<std::string> Found;
        while (const dirent* Entry = ::readdir(Entries)) {
            if (std::strncmp(Entry->d_name, Prefix.c_str(), Prefix.size()) == 0) Found.emplace_back(Entry->d_name);
        }
        ::closedir(Entries);
        for (const std::string& Left : Found) {
            struct stat Info {};
            if (::fstatat(Folder.Get(), Left.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(Info.st_mode) &&
                Info.st_nlink == 1 &&
                (Info.st_uid == ::geteuid() || (Old.st_nlink > 0 && Info.st_uid == Old.st_uid && Info.st_gid == Old.st_gid))) {
                ::unlinkat(Folder.Get(), Left.c_str(), 0);
            }
        }
    }

    // The staged file goes, and its name only while the name is still that file.
    void DropStaged(StagedFile& Copy) noexcept {
        if (!Copy.Name.empty()) {
            struct stat Now {};
            if (::fstatat(Folder.Get(), Copy.Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Now, Copy.Info)) {
                ::unlinkat(Folder.Get(), Copy.Name.c_str(), 0);
            }
            Copy.Name.clear();
        }
        Copy.File.Close();
    }

    // The SHA-256 of what the staged file holds, read back from its own handle.
    static std::string SumOf(int File, off_t Size) {
        Sha256 Sum;
        static char Buffer[1 << 16];
        for (off_t Done = 0; Done < Size;) {
            const ssize_t Got = ::pread(File, Buffer, static_cast<std::size_t>(std::min<off_t>(Size - Done, sizeof Buffer)), Done);
            if (Got < 0) {
                if (LastFailureKind() == LastFailure::Interrupted) continue;
                ThrowLastError();
            }
            if (Got == 0) FailChanged();
            Sum.Add(Buffer, static_cast<std::size_t>(Got));
            Done += Got;
        }
        return Sum.HexDigest();
    }

    FileHandle Folder;
    std::string Shown;
    std::map<std::string, StagedFile> Staged;
};

}  // namespace

std::optional<std::string> ReadProfileFile(const std::string& HostPath) {
    // A name that is no regular file is not opened at all: opening a device can act on it, and
    // a pipe or a terminal would wait for a writer. The check on the open handle catches a
    // file swapped in between; non-blocking, that open cannot wait either.
    struct stat Info {};
    if (::stat(HostPath.c_str(), &Info) != 0) ThrowLastError();
    if (!S_ISREG(Info.st_mode)) return std::nullopt;
    FileHandle File(::open(HostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (File.Get() < 0) ThrowLastError();
    if (::fstat(File.Get(), &Info) != 0) ThrowLastError();
    if (!S_ISREG(Info.st_mode) || Info.st_size > off_t{MaxProfileFileSize}) return std::nullopt;
    // The size at opening is not trusted: a file that grows, or one whose size reads 0 as
    // the kernel's own files do, is read only up to one byte past the limit.
    std::string Text;
    char Buffer[64 * 1024];
    while (Text.size() <= MaxProfileFileSize) {
        const std::size_t Want = std::min(sizeof Buffer, MaxProfileFileSize + 1 - Text.size());
        ssize_t Got = ::read(File.Get(), Buffer, Want);
        if (Got < 0) {
            if (LastFailureKind() == LastFailure::Interrupted) continue;
            ThrowLastError();
        }
        if (Got == 0) return Text;
        Text.append(Buffer, static_cast<std::size_t>(Got));
    }
    return std::nullopt;
}

PosixServices::PosixServices(DriveTable Table, std::vector<std::string> Args)
    : DriveList(std::move(Table)), Folders(DriveList), Arguments(std::move(Args)), Helpers(DriveList) {}

std::string PosixServices::CommandLine() {
    std::string Text;
    for (std::size_t I = 0; I < Arguments.size(); ++I) {
        if (I > 0) Text += ' ';
        Text += Arguments[I];
    }
    return Text;
}

std::string PosixServices::SettingsFile(const std::string& Application) {
    std::string Base;
    if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config != nullptr && Config[0] == '/') {
        Base = Config;
    } else {
        const char* Home = std::getenv("HOME");
        if (Home == nullptr || Home[0] == '\0') {
            const passwd* User = ::getpwuid(::getuid());
            Home = User != nullptr ? User->pw_dir : "/";
        }
        Base = std::string(Home) + "/.config";
    }
    return Base + "/" + Application + "/settings.ini";
}

std::string PosixServices::ReadSetting(const std::string& Application, const std::string& Section,
                                       const std::string& Key) {
    // An application name that is not a plain name would lead out of the settings folder.
    if (Application.empty() || Application.find('/') != std::string::npos || Application[0] == '.') return "";
    std::string Text;
    try {
        std::optional<std::string> Read = ReadProfileFile(SettingsFile(Application));
        if (!Read) return "";
        Text = std::move(*Read);
    } catch (const OperationError& Failure) {
        if (Failure.Number == ErrorNumber::FileNotFound || Failure.Number == ErrorNumber::PathNotFound) return "";
        throw;
    }
    // Room for the whole text as a value, also a UTF-16 text's, which grows by half in UTF-8.
    std::string Value(Text.size() / 2 * 3 + 2, '\0');
    std::uint32_t Length = ReadProfileString(Text, Section, Key, "", Value.data(),
                                             static_cast<std::uint32_t>(Value.size()));
    Value.resize(Length);
    return Value;
}

bool PosixServices::ProbeFile(const std::string& Path) {
    // The search probes every folder it visits: the parts are looked at where they lie.
    const auto [Folder, Name] = SplitNameIn(Path);
    if (Name.empty() || Name == "." || Name == "..") return false;
    const HostPath& Where = Folders.Resolve(Folder.empty() ? std::string_view(".") : Folder);
    return Folders.Probe(Where, Name);
}

std::uint32_t PosixServices::GetPrivateProfileStringA(const std::string& Section, const std::string& Key,
                                                      const std::string& Default, char* Buffer,
                                                      std::uint32_t Size, const std::string& FileName) {
    std::string Text;
    try {
        Text = ReadProfileFile(DriveList.Resolve(FileName).Path).value_or("");
    } catch (const OperationError&) {
        // The system's reader gives the default for a file it cannot read.
    }
    return ReadProfileString(Text, Section, Key, Default, Buffer, Size);
}

void PosixServices::StageCopy(const std::string& Source, const std::string& Target) {
    ForgetFileSystem();
    const HostPath From = DriveList.Resolve(Source);
    const Staging Stage = StagingOf(DriveList, Target);
    if (auto Old = ExistingFile(Stage.Target)) RefuseUnreplaceable(Stage.Target, *Old, Target);

    // The replacement is looked at without following a link, then opened without following
    // one and without waiting on a pipe, and must still be the same regular file.
    struct stat Named {};
    if (::lstat(From.Path.c_str(), &Named) != 0) ThrowLastError();
    if (!S_ISREG(Named.st_mode)) FailNotRegular(Named.st_mode, Source);
    FileHandle In(::open(From.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (In.Get() < 0) {
        if (LastFailureKind() == LastFailure::Link) FailNotRegular(S_IFLNK, Source);
        ThrowLastError();
    }
    struct stat Info {};
    if (::fstat(In.Get(), &Info) != 0) ThrowLastError();
    if (!S_ISREG(Info.st_mode)) FailNotRegular(Info.st_mode, Source);
    if (Info.st_dev != Named.st_dev || Info.st_ino != Named.st_ino) FailChanged();

    // Whatever an earlier run left under the staging name goes first: a fresh file that only
    // this user can read until it takes the target's place.
    if (::unlink(Stage.File.c_str()) != 0 && !NamesNothing(LastFailureKind())) ThrowLastError();
    FileHandle Out(::open(Stage.File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (Out.Get() < 0) ThrowLastError();
    try {
        CopyExactly(In.Get(), Out.Get(), Info.st_size);
        if (::fsync(Out.Get()) != 0) ThrowLastError();
        if (Out.Close() != 0) ThrowLastError();
    } catch (...) {
        Out.Close();
        ::unlink(Stage.File.c_str());
        throw;
    }
}

void PosixServices::CommitStaged(const std::string& Target) {
    ForgetFileSystem();
    const Staging Stage = StagingOf(DriveList, Target);
    FileHandle Staged(::open(Stage.File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (Staged.Get() < 0) {
        if (LastFailureKind() == LastFailure::NoEntry) {
            throw OperationError(ErrorNumber::FileNotFound, "No staged copy of the file");
        }
        ThrowLastError();
    }
    struct stat Mine {};
    if (::fstat(Staged.Get(), &Mine) != 0) ThrowLastError();
    if (!S_ISREG(Mine.st_mode)) FailNotRegular(Mine.st_mode, Target);

    // The people who used the old file keep their access: its owner, group and mode carry
    // over, as far as this user may give them (another user's file keeps at least its group
    // when this user belongs to it).
    if (auto Old = ExistingFile(Stage.Target)) {
        RefuseUnreplaceable(Stage.Target, *Old, Target);
        if (Mine.st_uid != Old->st_uid || Mine.st_gid != Old->st_gid) {
            if (::fchown(Staged.Get(), Old->st_uid, Old->st_gid) != 0) {
                if (LastFailureKind() != LastFailure::NotPermitted) ThrowLastError();
                if (Mine.st_gid != Old->st_gid && ::fchown(Staged.Get(), static_cast<uid_t>(-1), Old->st_gid) != 0 &&
                    LastFailureKind() != LastFailure::NotPermitted) {
                    ThrowLastError();
                }
            }
        }
        if (::fchmod(Staged.Get(), Old->st_mode & 0777) != 0) ThrowLastError();
    } else if (::fchmod(Staged.Get(), CreationMode()) != 0) {
        ThrowLastError();
    }
    if (::fsync(Staged.Get()) != 0) ThrowLastError();
    if (::rename(Stage.File.c_str(), Stage.Target.c_str()) != 0) ThrowLastError();
    // The rename lasts across a crash only once the folder itself is on the disk.
    FileHandle Dir(::open(Stage.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Get() >= 0) ::fsync(Dir.Get());
}

void PosixServices::DiscardStaged(const std::string& Target) noexcept {
    try {
        ForgetFileSystem();
        ::unlink(StagingOf(DriveList, Target).File.c_str());
    } catch (...) {
    }
}

void PosixServices::RemoveFile(const std::string& Path) {
    ForgetFileSystem();
    HostPath File = DriveList.Resolve(Path);
    auto [Folder, Name] = SplitName(File.Path);
    if (Name.empty() || Name[0] == '.') throw OperationError(ErrorNumber::FileNotFound, "File not found");
    struct stat Info {};
    if (::lstat(File.Path.c_str(), &Info) != 0) ThrowLastError();
    if (S_ISDIR(Info.st_mode)) throw OperationError(ErrorNumber::FileNotFound, "File not found");
    // The file's own mode does not keep it: removing is the folder's matter.
    if (S_ISREG(Info.st_mode)) RefuseIfHeld(File.Path);
    if (::unlink(File.Path.c_str()) != 0) ThrowLastError();
}

std::unique_ptr<HeldFolder> PosixServices::HoldFolder(const std::string& Folder) {
    ForgetFileSystem();
    const std::string Shown = Folder.empty() ? std::string("the current folder") : Folder;
    FileHandle Held(OpenFolderWithoutLinks(DriveList.Resolve(Folder.empty() ? "." : Folder), Shown));
    if (::flock(Held.Get(), LOCK_EX | LOCK_NB) != 0 && LastFailureKind() == LastFailure::Busy) {
        throw OperationError(ErrorNumber::FileInUse, "Another update of " + Shown + " is running");
    }
    return std::make_unique<PosixHeldFolder>(Held.Release(), Folder);
}

std::unique_ptr<OpenedFile> PosixServices::OpenReplacement(const std::string& Path) {
    ForgetFileSystem();
    const HostPath From = DriveList.Resolve(Path);
    auto [FolderText, Name] = SplitName(From.Path);
    if (Name.empty() || Name == "." || Name == "..") throw OperationError(ErrorNumber::FileNotFound, "File not found");
    HostPath Where = From;
    Where.Path = FolderText.empty() ? "." : FolderText;
    auto Made = std::make_unique<PosixOpenedFile>();
    Made->Folder.Reset(OpenFolderWithoutLinks(Where, Path));
    Made->Name = Name;
    Made->Shown = Path;
    // Looked at without following a link, then opened without following one and without
    // waiting on a pipe: it must still be the same regular file, with no other name through
    // which someone could change it.
    struct stat Named {};
    if (::fstatat(Made->Folder.Get(), Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0) ThrowLastError();
    if (!S_ISREG(Named.st_mode)) FailNotRegular(Named.st_mode, Path);
    Made->File.Reset(::openat(Made->Folder.Get(), Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (Made->File.Get() < 0) {
        if (LastFailureKind() == LastFailure::Link) FailNotRegular(S_IFLNK, Path);
        ThrowLastError();
    }
    if (::fstat(Made->File.Get(), &Made->Info) != 0) ThrowLastError();
    if (!S_ISREG(Made->Info.st_mode)) FailNotRegular(Made->Info.st_mode, Path);
    if (!SameFile(Made->Info, Named)) FailChanged();
    if (Made->Info.st_nlink != 1) {
        throw OperationError(ErrorNumber::PathAccessError, Path + " has other names (hard links), so it is not used");
    }
    return Made;
}

void PosixServices::RemoveReplacement(OpenedFile& File) {
    ForgetFileSystem();
    auto& Opened = dynamic_cast<PosixOpenedFile&>(File);
    struct stat Now {};
    if (::fstatat(Opened.Folder.Get(), Opened.Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) != 0) ThrowLastError();
    if (!SameFile(Now, Opened.Info)) {
        throw OperationError(ErrorNumber::PathAccessError, Opened.Shown + " is no longer the file that was copied");
    }
    // This program's own handle would count as another program's hold.
    Opened.File.Close();
    RefuseIfHeldAt(Opened.Folder.Get(), Opened.Name);
    if (::unlinkat(Opened.Folder.Get(), Opened.Name.c_str(), 0) != 0) ThrowLastError();
}

std::optional<std::string> PosixServices::ReadKitFile(const std::string& Path) {
    ForgetFileSystem();
    const HostPath File = DriveList.Resolve(Path);
    struct stat Info {};
    if (::stat(File.Path.c_str(), &Info) != 0) {
        if (NamesNothing(LastFailureKind())) return std::nullopt;
        ThrowLastError();
    }
    std::optional<std::string> Text = ReadProfileFile(File.Path);
    if (!Text) throw OperationError(ErrorNumber::PathAccessError, Path + " is not a regular file of at most 1 MiB");
    return Text;
}

FolderSeen PosixServices::SeeFolder(const std::string& Path) {
    std::string Host;
    try {
        Host = DriveList.Resolve(Path).Path;
    } catch (const OperationError&) {
        return {};  // a path that leads nowhere
    }
    struct stat Info {};
    if (::stat(Host.c_str(), &Info) != 0) {
        return {NamesNothing(LastFailureKind()) ? FolderSeen::Kind::NoFolder : FolderSeen::Kind::CannotTell, {}};
    }
    if (!S_ISDIR(Info.st_mode)) return {FolderSeen::Kind::NoFolder, {}};
    return {FolderSeen::Kind::Folder, std::to_string(Info.st_dev) + ":" + std::to_string(Info.st_ino)};
}

std::optional<std::string> PosixServices::ResolvedName(const std::string& Path) {
    std::string Host;
    try {
        Host = DriveList.Resolve(Path).Path;
    } catch (const OperationError&) {
        return std::nullopt;
    }
    char Real[PATH_MAX];
    if (::realpath(Host.c_str(), Real) == nullptr) return std::nullopt;
    return std::string(Real);
}

std::string PosixServices::ProgramFolder() {
    char Path[PATH_MAX];
    ssize_t Length = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (Length < 0) ThrowLastError(Subject::Folder);
    std::string Folder(Path, static_cast<std::size_t>(Length));
    Folder.erase(std::max<std::size_t>(Folder.rfind('/'), 1));
    return DriveList.FolderText(Folder);
}

// Linux redirects no program's writes, and the updater has no way to ask for more rights: a
// folder it may not write is reported as such by the update.
std::optional<std::string> PosixServices::RedirectedPath(const std::string&) { return std::nullopt; }

bool PosixServices::NeedsElevation(const std::string&) { return false; }

std::optional<ExitStatus> PosixServices::UpdateElevated(const std::string&, const std::string&) {
    throw OperationError(ErrorNumber::PathAccessError, "This system cannot run the update with administrator rights");
}

unsigned PosixServices::GetDriveTypeA(const std::string& Root) {
    // The drive pass asks before each drive: what was read ahead on the last one is of no use.
    Helpers.NewWalk();
    if (Root.size() < 2 || Root[1] != ':') return DriveType::NoRootDir;
    const Drive* D = DriveList.Find(Root[0]);
    return D == nullptr ? DriveType::NoRootDir : D->Type;
}

DateTime PosixServices::CurrentTime() {
    timespec Now {};
    ::clock_gettime(CLOCK_REALTIME, &Now);
    return DateTime{static_cast<std::int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000};
}

void PosixServices::EndProgram(ExitStatus How) {
    // Every file this program changed is already on the disk (staging and commit flush).
    std::_Exit(static_cast<int>(How));
}

}  // namespace kestrune::posix
