// Linux services: only POSIX calls here.
#include "platform/posix/posix_services.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/posix/errno_table.h"
#include "platform/profile.h"

namespace kestrune::posix {

namespace {

class FileHandle {
public:
    explicit FileHandle(int Descriptor = -1) : Fd(Descriptor) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return Fd; }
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

// Splits "folder\name" into the folder's path and the name; "name" alone lies in the current
// folder.
std::pair<std::string, std::string> SplitName(const std::string& Path) {
    std::size_t Last = Path.find_last_of("\\/");
    if (Last == std::string::npos) {
        if (Path.size() >= 2 && Path[1] == ':') return {Path.substr(0, 2), Path.substr(2)};
        return {"", Path};
    }
    return {Path.substr(0, Last + 1), Path.substr(Last + 1)};
}

// Copies the whole of In to Out with the kernel's copy, falling back to plainer ones where
// the file systems do not support it.
void CopyContents(int In, int Out, off_t Size) {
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
            ssize_t Got = ::read(In, Buffer, sizeof Buffer);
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
        if (Copied == 0) break;  // the source shrank meanwhile
        Done += Copied;
    }
}

// A file that another program holds open (as a running database program holds its
// database) or that is marked read-only is not replaced or removed: the update asks the user
// to close the program and retry instead. The kernel grants a write lease only on a file that
// nobody else has open; where leases are not to be had (network file systems, another user's
// files), nothing is known and nothing is refused.
void RefuseIfInUse(const std::string& Path, const struct stat& Info) {
    if ((Info.st_mode & S_IWUSR) == 0) throw ErrorFromErrno(EACCES);
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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

std::string TemporaryName(const std::string& Folder, const std::string& Name) {
    static std::mt19937_64 Random{std::random_device{}()};
    static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string Suffix;
    for (int I = 0; I < 8; ++I) Suffix += Digits[Random() % 36];
    return Folder + "." + Name + ".kestrune-" + Suffix;
}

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
    std::string Value(Text.size() + 1, '\0');
    std::uint32_t Length = ReadProfileString(Text, Section, Key, "", Value.data(),
                                             static_cast<std::uint32_t>(Value.size()));
    Value.resize(Length);
    return Value;
}

bool PosixServices::ProbeFile(const std::string& Path) {
    auto [Folder, Name] = SplitName(Path);
    if (Name.empty() || Name == "." || Name == "..") return false;
    HostPath Where = DriveList.Resolve(Folder.empty() ? "." : Folder);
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

void PosixServices::CopyOver(const std::string& Source, const std::string& Target) {
    ForgetFileSystem();
    HostPath From = DriveList.Resolve(Source);
    HostPath To = DriveList.Resolve(Target);
    auto [FolderText, Name] = SplitName(To.Path);
    if (Name.empty()) throw OperationError(ErrorNumber::BadFileName, "The target names no file");
    std::string Folder = FolderText.empty() ? "." : FolderText;

    // The target is checked before the source is opened: the source's own handle would count
    // as another program holding the file when both name the same one.
    struct stat Old {};
    bool Replacing = ::stat(To.Path.c_str(), &Old) == 0;
    if (Replacing) {
        if (!S_ISREG(Old.st_mode)) throw OperationError(ErrorNumber::PathAccessError, "The target is not a file");
        RefuseIfInUse(To.Path, Old);
    }
    FileHandle In(::open(From.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (In.Get() < 0) ThrowLastError();
    struct stat Info {};
    if (::fstat(In.Get(), &Info) != 0) ThrowLastError();
    if (!S_ISREG(Info.st_mode)) throw OperationError(ErrorNumber::FileNotFound, "The source is not a file");
    mode_t Mode = (Replacing ? Old.st_mode : Info.st_mode) & 0777;

    std::string Temporary;
    FileHandle Out;
    for (int Attempt = 0; Attempt < 100 && Out.Get() < 0; ++Attempt) {
        Temporary = TemporaryName(FolderText, Name);
        Out.Reset(::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode));
        if (Out.Get() < 0 && LastFailureKind() != LastFailure::Exists) ThrowLastError();
    }
    if (Out.Get() < 0) ThrowLastError();
    try {
        CopyContents(In.Get(), Out.Get(), Info.st_size);
        if (::fsync(Out.Get()) != 0) ThrowLastError();
        if (Out.Close() != 0) ThrowLastError();
        if (::rename(Temporary.c_str(), To.Path.c_str()) != 0) ThrowLastError();
    } catch (...) {
        Out.Close();
        ::unlink(Temporary.c_str());
        throw;
    }
    // The rename lasts across a crash only once the folder itself is on the disk.
    FileHandle Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Get() >= 0) ::fsync(Dir.Get());
}

void PosixServices::RemoveFile(const std::string& Path) {
    ForgetFileSystem();
    HostPath File = DriveList.Resolve(Path);
    auto [Folder, Name] = SplitName(File.Path);
    if (Name.empty() || Name[0] == '.') throw OperationError(ErrorNumber::FileNotFound, "File not found");
    struct stat Info {};
    if (::lstat(File.Path.c_str(), &Info) != 0) ThrowLastError();
    if (S_ISDIR(Info.st_mode)) throw OperationError(ErrorNumber::FileNotFound, "File not found");
    if (S_ISREG(Info.st_mode)) RefuseIfInUse(File.Path, Info);
    if (::unlink(File.Path.c_str()) != 0) ThrowLastError();
}

bool PosixServices::IsSameFolder(const std::string& A, const std::string& B) {
    try {
        struct stat First {}, Second {};
        if (::stat(DriveList.Resolve(A).Path.c_str(), &First) != 0) return false;
        if (::stat(DriveList.Resolve(B).Path.c_str(), &Second) != 0) return false;
        return S_ISDIR(First.st_mode) && S_ISDIR(Second.st_mode) && First.st_dev == Second.st_dev &&
               First.st_ino == Second.st_ino;
    } catch (const OperationError&) {
        return false;
    }
}

std::string PosixServices::ProgramFolder() {
    char Path[PATH_MAX];
    ssize_t Length = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (Length < 0) ThrowLastError(Subject::Folder);
    std::string Folder(Path, static_cast<std::size_t>(Length));
    Folder.erase(std::max<std::size_t>(Folder.rfind('/'), 1));
    return DriveList.FolderText(Folder);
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

void PosixServices::EndProgram() {
    // A helper of the read-ahead finishes at most the folder it is listing.
    Helpers.Shutdown();
    // Every file this program changed is already on the disk (CopyOver flushes).
    std::_Exit(0);
}

}  // namespace kestrune::posix
