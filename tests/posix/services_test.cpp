// The Linux services on real temporary folders: drives, paths, probe, lister, copy, removal,
// settings, profile files and the error table.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "expect_failure.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/posix_services.h"

namespace kestrune::posix {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& Path, const std::string& Text) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

std::string Contents(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// The services without a window: nothing asks, and a yield only forgets what was read.
class HeadlessServices : public PosixServices {
public:
    using PosixServices::PosixServices;
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        ADD_FAILURE() << "no message box is expected here";
        return Answer::Cancel;
    }
    void YieldToUi() override { ForgetFileSystem(); }
};

// Drive c: and d: (remote) as folders of a fresh temporary folder; d: lies inside c:, so it is
// a mount point of c: as far as the lister is concerned.
class Sandbox : public testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/kestrune-posix-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Root = Template;
        fs::create_directories(Root / "c" / "shares" / "d");
        Machine = std::make_unique<HeadlessServices>(
            DriveTable::FromSpec("c=" + (Root / "c").string() + ",d=" + (Root / "c/shares/d").string() +
                                 ":remote,e=" + (Root / "missing").string() + ":removable"),
            std::vector<std::string>{"ABC", "3"});
    }
    void TearDown() override {
        Machine.reset();
        std::error_code Ignored;
        fs::permissions(Root, fs::perms::all, Ignored);
        fs::remove_all(Root, Ignored);
    }
    fs::path C(const std::string& Relative) const { return Root / "c" / Relative; }

    fs::path Root;
    std::unique_ptr<HeadlessServices> Machine;
};

TEST(DriveTableTest, SpecGivesLettersTypesAndEntries) {
    DriveTable Table = DriveTable::FromSpec("d=/:remote,C=/tmp,f=/:cdrom,g=/:ramdisk,h=/:removable,i=/nonexistent-kestrune");
    ASSERT_EQ(Table.Drives().size(), 6u);
    EXPECT_EQ(Table.Drives()[0].Letter, 'c');  // letter order, whatever the order written
    EXPECT_EQ(Table.Drives()[0].Type, DriveType::Fixed);
    EXPECT_EQ(Table.Drives()[0].Entry, "c: [/tmp]");
    EXPECT_EQ(Table.Find('D')->Type, DriveType::Remote);
    EXPECT_EQ(Table.Find('f')->Type, DriveType::CdRom);
    EXPECT_EQ(Table.Find('g')->Type, DriveType::RamDisk);
    EXPECT_EQ(Table.Find('h')->Type, DriveType::Removable);
    EXPECT_TRUE(Table.Find('i')->NotReady);
    EXPECT_EQ(Table.Find('x'), nullptr);
}

TEST(DriveTableTest, MalformedSpecsAreRefusedWithAMessage) {
    for (const char* Spec : {"", ",", "c", "c=", "1=/tmp", "c:/tmp", "c=/tmp,c=/srv", "c=:remote", "c=/tmp:bogus",
                             "c=/tmp,d=/srv:bogus", "c=/tmp:", "c==/x", "c=tmp", "c=/tmp\n", "c=/tmp\nd=/srv",
                             "c=/tmp,\nd=/srv", "c=/t\tmp", "c=/tmp\x7f", "c=/a:b"}) {
        try {
            DriveTable::FromSpec(Spec);
            ADD_FAILURE() << "accepted: " << Spec;
        } catch (const std::invalid_argument& Failure) {
            const std::string Message = Failure.what();
            EXPECT_NE(Message.find("KESTRUNE_DRIVES"), std::string::npos) << Spec;
            EXPECT_NE(Message.find("(form: c=/folder"), std::string::npos) << Spec;
            EXPECT_EQ(Message.find_first_of("\n\t\x7f"), std::string::npos) << Spec;
        }
    }
    // A folder whose name holds ':' is written with its type after it.
    EXPECT_EQ(DriveTable::FromSpec("c=/a:b:fixed").Drives()[0].Entry, "c: [/a:b]");
}

// A sandbox's folders lie deep in a build folder: the entry keeps the last names that fit the
// status line.
TEST(DriveTableTest, SpecEntriesShowTheFoldersLastNamesWhenLong) {
    DriveTable Table = DriveTable::FromSpec("c=/nonexistent-kestrune/build/sample/drives/c,d=/srv/d");
    EXPECT_EQ(Table.Drives()[0].Entry, "c: [\u2026/build/sample/drives/c]");
    EXPECT_EQ(Table.Drives()[1].Entry, "d: [/srv/d]");
}

// Mount points under the sandbox, so that the folder test of each entry sees real folders.
TEST_F(Sandbox, MountTableGivesDrivesInMountPointOrder) {
    const std::string R = Root.string();
    for (const char* Folder : {"home", "mnt/share", "mnt/iso image", "scratch", "media/stick"}) fs::create_directories(Root / Folder);
    Write(Root / "hosts", "");
    const std::string MountInfo =
        "22 1 0:41 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:30 / " + R + "/scratch rw - tmpfs tmpfs rw\n"
        "26 22 0:31 / " + R + "/mnt/share rw - nfs4 server:/x rw\n"
        "27 22 8:17 / " + R + "/home rw - ext4 /dev/sdb1 rw\n"
        "33 22 8:18 / /tmp rw - ext4 /dev/sdb2 rw\n"
        "28 22 7:0 / " + R + "/mnt/iso\\040image ro - iso9660 /dev/loop0 ro\n"
        "29 24 0:33 / /sys/fs/cgroup rw - cgroup2 cgroup rw\n"
        "30 22 0:34 / /dev/shm rw - tmpfs tmpfs rw\n"
        "31 22 0:41 / " + R + "/hosts rw - ext4 /dev/sda1 rw\n"
        "32 22 0:35 / " + R + "/media/stick rw - fuse.sshfs me@host: rw\n";
    // Both partitions of the second disk have labels.
    const auto LabelOf = [](unsigned Major, unsigned Minor) -> std::string {
        if (Major == 8 && Minor == 17) return "HOME";
        if (Major == 8 && Minor == 18) return "SCRATCH";
        return "";
    };
    DriveTable Table = DriveTable::FromMountInfo(MountInfo, LabelOf);
    std::vector<std::string> Entries;
    std::vector<unsigned> Types;
    for (const Drive& D : Table.Drives()) {
        Entries.push_back(D.Entry);
        Types.push_back(D.Type);
    }
    // "/" first, then the real mounts in mount-point order; pseudo file systems, system
    // folders and a file mounted over a file are no drives. An entry shows a short mount
    // point as it is, a long one as the file system's label or else as its last names.
    EXPECT_EQ(Entries, (std::vector<std::string>{"c: [/]", "d: [/tmp]", "e: [HOME]", "f: [\u2026/media/stick]",
                                                  "g: [\u2026/mnt/iso image]", "h: [\u2026/mnt/share]",
                                                  "i: [\u2026/scratch]"}));
    EXPECT_EQ(Types, (std::vector<unsigned>{DriveType::Fixed, DriveType::Fixed, DriveType::Fixed, DriveType::Remote,
                                            DriveType::CdRom, DriveType::Remote, DriveType::RamDisk}));
    EXPECT_TRUE(Table.IsMountPoint("/proc"));
    EXPECT_TRUE(Table.IsMountPoint(R + "/mnt/iso image"));
    EXPECT_TRUE(Table.MayHoldMountPoint("/"));
    EXPECT_TRUE(Table.MayHoldMountPoint(R + "/mnt"));
    EXPECT_FALSE(Table.IsMountPoint("/usr"));
}

// Paths on a drive stay on it, as on Windows: ".." at its root stays at the root, and a path
// that begins at a root without a letter lies on the current folder's drive. The machine's own
// paths ("/srv/x") and names relative to the current folder are the system's to resolve.
TEST_F(Sandbox, PathsMapToTheDriveFolders) {
    struct Case {
        const char* Current;  // below Root; "" for a current folder on no drive
        const char* Path;
        std::string Host;
        const char* Shown;
    };
    const std::string Cc = (Root / "c").string(), Dd = (Root / "c/shares/d").string();
    fs::create_directories(C("k"));
    const Case Cases[] = {
        {"", "c:\\", Cc, "c:\\"},
        {"", "C:", Cc, "c:\\"},
        {"", "c:\\apps\\kestrune\\", Cc + "/apps/kestrune", "c:\\apps\\kestrune"},
        {"", "c:/apps//kestrune/./x", Cc + "/apps/kestrune/x", "c:\\apps\\kestrune\\x"},
        {"", "c:\\a\\..\\b", Cc + "/b", "c:\\b"},
        {"", "c:\\..\\..\\outside\\inst\\", Cc + "/outside/inst", "c:\\outside\\inst"},
        {"", "c:..\\..", Cc, "c:\\"},
        {"", "c:\\a\\b\\..\\c/..\\..", Cc, "c:\\"},
        {"", "c:\\a\\b\\.\\..\\", Cc + "/a", "c:\\a"},
        {"", "c:\\a\\..\\..\\..\\shares/d/..\\x", Cc + "/shares/x", "c:\\shares\\x"},
        {"", "D:\\..\\ABC.mdb", Dd + "/ABC.mdb", "d:\\ABC.mdb"},
        {"", "/srv/x/", "/srv/x", "/srv/x"},
        {"", "\\", "/", "/"},
        {"", "\\srv\\x\\", "/srv/x", "/srv/x"},
        {"", "ABC.mdb", "ABC.mdb", "ABC.mdb"},
        {"", "sub\\ABC.mdb", "sub/ABC.mdb", "sub/ABC.mdb"},
        {"", "", ".", "."},
        {"c/k", "\\x\\", Cc + "/x", "c:\\x"},
        {"c/k", "\\", Cc, "c:\\"},
        {"c/k", "\\..\\..\\x", Cc + "/x", "c:\\x"},
        {"c/k", "/srv/x", "/srv/x", "/srv/x"},
        {"c/k", "ABC.mdb", "ABC.mdb", "ABC.mdb"},
        {"c/shares/d", "\\x", Dd + "/x", "d:\\x"},  // the innermost drive holds it
    };
    const fs::path Saved = fs::current_path();
    for (const Case& Each : Cases) {
        fs::current_path(Each.Current[0] == '\0' ? Saved : Root / Each.Current);
        HostPath Path = Machine->Drives().Resolve(Each.Path);
        EXPECT_EQ(Path.Path, Each.Host) << Each.Path << " from " << Each.Current;
        EXPECT_EQ(Path.Shown, Each.Shown) << Each.Path << " from " << Each.Current;
        // The reader's remembered mapping, asked twice, after another current folder too.
        for (int Again = 0; Again < 2; ++Again) {
            const HostPath& Remembered = Machine->Reader().Resolve(Each.Path);
            EXPECT_EQ(Remembered.Path, Each.Host) << Each.Path << " from " << Each.Current;
            EXPECT_EQ(Remembered.Shown, Each.Shown) << Each.Path << " from " << Each.Current;
        }
    }
    fs::current_path(Saved);
    EXPECT_TRUE(Machine->Drives().Resolve("c:\\a\\..\\b").Clean);
}

// The updater's folder as the messages show it, joined to a name as the update joins it: in
// drive form where a drive holds it, otherwise with one kind of separator, and always naming
// the folder that holds the program.
TEST(ProgramFolderTest, DriveFormWhereADriveHoldsIt) {
    char Exe[4096];
    const ssize_t Length = ::readlink("/proc/self/exe", Exe, sizeof Exe - 1);
    ASSERT_GT(Length, 0);
    const fs::path Folder = fs::path(std::string(Exe, static_cast<std::size_t>(Length))).parent_path();
    const std::string Parent = Folder.parent_path().string(), Name = Folder.filename().string();
    std::string Backslashed = Folder.string();
    for (char& C : Backslashed) C = C == '/' ? '\\' : C;
    char Template[] = "/tmp/kestrune-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    struct Case {
        std::string Drives;
        const char* Current;  // "" stays where the test runs, "elsewhere" is on drive e:
        std::string Expected;
    };
    const Case Cases[] = {
        {"c=/", "", "c:" + Backslashed + "\\"},
        {"k=" + Parent, "", "k:\\" + Name + "\\"},
        {"k=" + Folder.string(), "", "k:\\"},
        {"c=/,k=" + Parent, "", "k:\\" + Name + "\\"},
        // on no drive, and the current folder on none either: the machine's path in backslashes
        {"e=" + std::string(Template), "", Backslashed + "\\"},
        {"e=" + std::string(Template), "elsewhere", Folder.string()},
    };
    const fs::path Saved = fs::current_path();
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Drives + (Each.Current[0] ? " from the drive e:" : ""));
        HeadlessServices Machine(DriveTable::FromSpec(Each.Drives), {});
        if (Each.Current[0] != '\0') fs::current_path(Template);
        const std::string Text = Machine.ProgramFolder();
        fs::current_path(Saved);
        EXPECT_EQ(Text, Each.Expected);
        const bool Mixed = Text.find('/') != std::string::npos && Text.find('\\') != std::string::npos;
        EXPECT_FALSE(Mixed);
        const std::string Joined = Text + (Text.back() == '\\' ? "" : "\\") + "posix_tests";
        if (Each.Current[0] != '\0') fs::current_path(Template);
        EXPECT_TRUE(Machine.ProbeFile(Joined)) << Joined;
        fs::current_path(Saved);
    }
    fs::remove_all(Template);
}

TEST_F(Sandbox, UnknownAndNotReadyDrivesFail) {
    EXPECT_TRUE(FailsWith(ErrorNumber::DeviceUnavailable, [&] { Machine->ProbeFile("q:\\ABC.mdb"); }));
    EXPECT_TRUE(FailsWith(ErrorNumber::DiskNotReady, [&] { Machine->ProbeFile("e:\\ABC.mdb"); }));
    EXPECT_EQ(Machine->GetDriveTypeA("c:\\"), DriveType::Fixed);
    EXPECT_EQ(Machine->GetDriveTypeA("D:\\"), DriveType::Remote);
    EXPECT_EQ(Machine->GetDriveTypeA("e:\\"), DriveType::Removable);
    EXPECT_EQ(Machine->GetDriveTypeA("q:\\"), DriveType::NoRootDir);
    EXPECT_EQ(Machine->GetDriveTypeA(""), DriveType::NoRootDir);
}

TEST_F(Sandbox, ProbeFindsOnlyOrdinaryVisibleFiles) {
    Write(C("k/ABC.mdb"), "db");
    Write(C("k/.ABC.ini"), "hidden");
    Write(C("k/target.txt"), "t");
    fs::create_directories(C("k/ABC.ini"));
    fs::create_symlink(C("k/target.txt"), C("k/link.txt"));
    fs::create_symlink(C("k/ABC.ini"), C("k/dirlink"));
    fs::create_symlink(C("k/nowhere"), C("k/dangling"));
    ASSERT_EQ(::mkfifo(C("k/pipe").c_str(), 0600), 0);
    fs::create_symlink(C("k/pipe"), C("k/pipelink"));
    fs::create_symlink("/dev/null", C("k/device"));
    const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, C("k/socket").c_str(), sizeof Address.sun_path - 1);
    ASSERT_EQ(::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
    struct Case {
        const char* Path;
        bool Found;
    };
    const Case Cases[] = {
        {"c:\\k\\ABC.mdb", true},   {"c:/k/ABC.mdb", true},      {"C:\\K\\ABC.mdb", false},
        {"c:\\k\\abc.mdb", false},  {"c:\\k\\.ABC.ini", false},  {"c:\\k\\ABC.ini", false},
        {"c:\\k\\link.txt", true},  {"c:\\k\\dirlink", false},   {"c:\\k\\dangling", false},
        {"c:\\k\\pipe", false},     {"c:\\k\\missing", false},   {"c:\\nothere\\ABC.mdb", false},
        {"c:\\k\\", false},         {"c:\\k", false},            {"c:\\k\\ABC.mdb\\x", false},
        {"c:\\k\\A*.mdb", false},   {"c:\\k\\..\\k\\ABC.mdb", true},
        // a pipe, a device or a socket is no file, nor a link to one
        {"c:\\k\\pipelink", false}, {"c:\\k\\device", false},    {"c:\\k\\socket", false},
    };
    for (const Case& Each : Cases) {
        Machine->ForgetFileSystem();
        EXPECT_EQ(Machine->ProbeFile(Each.Path), Each.Found) << Each.Path;
    }
    ::close(Socket);
    // A bare name is looked up in the current folder.
    fs::path Before = fs::current_path();
    fs::current_path(C("k"));
    EXPECT_TRUE(Machine->ProbeFile("ABC.mdb"));
    EXPECT_FALSE(Machine->ProbeFile("ABC.ini"));
    fs::current_path(Before);
}

TEST_F(Sandbox, ListerListsVisibleSubfoldersInNameOrder) {
    for (const char* Name : {"b", "a", "B", "Zed", "with space", ".hidden", "back\\slash"}) fs::create_directories(C(std::string("top/") + Name));
    Write(C("top/file"), "");
    fs::create_symlink(C("top"), C("top/loop"));       // a loop back up
    fs::create_symlink(C("top/a"), C("top/alias"));
    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    Lister.SetPath("c:\\top\\");
    EXPECT_EQ(Lister.Path(), "c:\\top");
    std::vector<std::string> Listed;
    for (int I = 0; I < Lister.ListCount(); ++I) Listed.push_back(Lister.List(I));
    // The order of every machine's lists: case does not count.
    EXPECT_EQ(Listed, (std::vector<std::string>{"c:\\top\\a", "c:\\top\\B", "c:\\top\\b", "c:\\top\\with space",
                                                 "c:\\top\\Zed"}));
    Lister.SetPath("c:");
    EXPECT_EQ(Lister.Path(), "c:\\");
    EXPECT_EQ(Lister.List(0), "c:\\shares");
    Lister.SetPath("c: [whatever the entry shows]");
    EXPECT_EQ(Lister.Path(), "c:\\");
}

// The search keeps each level's subfolders while it opens the folders below: what it kept is
// what the lister listed then, whether it shares the listing (few files) or copies the names.
TEST_F(Sandbox, KeptSubfoldersStayWhileTheListerOpensOthers) {
    for (const char* Name : {"wide/a", "wide/b", "wide/c", "files/x", "files/y/deeper"}) fs::create_directories(C(Name));
    for (const char* Name : {"1", "2", "3"}) Write(C(std::string("files/") + Name), "");
    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    for (const char* Folder : {"c:\\", "c:\\wide", "c:\\files\\"}) {
        Lister.SetPath(Folder);
        std::vector<std::string> Listed;
        for (int I = 0; I < Lister.ListCount(); ++I) Listed.push_back(Lister.List(I));
        const SubFolderList Kept = Lister.KeepSubFolders();

        Lister.SetPath(Listed.back());
        fs::create_directories(C("wide/new"));
        fs::create_directories(C("files/new"));
        Machine->YieldToUi();
        Lister.SetPath("c:\\shares");
        std::vector<std::string> Seen;
        for (int I = 0; I < Kept.Count(); ++I) Seen.push_back(Kept.Path(I));
        EXPECT_EQ(Seen, Listed) << Folder;
        EXPECT_EQ(Kept.Path(Kept.Count()), "") << Folder;
        fs::remove(C("wide/new"));
        fs::remove(C("files/new"));
    }
}

TEST_F(Sandbox, ListerStopsAtOtherDrivesRoots) {
    fs::create_directories(C("shares/plain"));
    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    Lister.SetPath("c:\\shares");
    ASSERT_EQ(Lister.ListCount(), 1);  // d: is mounted at c:\shares\d
    EXPECT_EQ(Lister.List(0), "c:\\shares\\plain");
    Lister.SetPath("d:\\");
    EXPECT_EQ(Lister.Path(), "d:\\");
    EXPECT_EQ(Lister.ListCount(), 0);
}

TEST_F(Sandbox, ListerReadsAFolderOnceAndKeepsItsFolderOnFailure) {
    fs::create_directories(C("one/sub"));
    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    long Before = Machine->Reader().Reads();
    Lister.SetPath("c:\\one");
    Lister.SetPath("c:\\one\\");
    Lister.SetPath("c:/one");
    EXPECT_EQ(Machine->Reader().Reads(), Before + 1);

    for (const char* Bad : {"c:\\none", "c:\\one\\sub\\deeper", "e:\\", "q:\\"}) {
        EXPECT_THROW(Lister.SetPath(Bad), OperationError) << Bad;
        EXPECT_EQ(Lister.Path(), "c:\\one") << Bad;
        EXPECT_EQ(Lister.List(0), "c:\\one\\sub") << Bad;
    }
    EXPECT_TRUE(FailsWith(ErrorNumber::PathNotFound, [&] { Lister.SetPath("c:\\none"); }));
}

// The probe of a subfolder's files reads that subfolder, and the lister takes the listing
// when the search descends into it; nothing kept outlives a change or a yield.
TEST_F(Sandbox, ProbeListingIsSharedWithTheListerButNeverStale) {
    Write(C("p/inst/ABC.mdb"), "db");
    fs::create_directories(C("p/inst/child"));
    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    long Before = Machine->Reader().Reads();
    EXPECT_TRUE(Machine->ProbeFile("c:\\p\\inst\\ABC.mdb"));
    EXPECT_FALSE(Machine->ProbeFile("c:\\p\\inst\\ABC.ini"));
    Lister.SetPath("c:\\p\\inst");
    EXPECT_EQ(Lister.ListCount(), 1);
    EXPECT_EQ(Machine->Reader().Reads(), Before + 1);

    // A change by another program shows after a yield.
    Write(C("p/inst/ABC.ini"), "[x]");
    Machine->YieldToUi();
    EXPECT_TRUE(Machine->ProbeFile("c:\\p\\inst\\ABC.ini"));
    // The machine's own changes show at once.
    Write(C("new.mdb"), "new");
    EXPECT_TRUE(Machine->ProbeFile("c:\\p\\inst\\ABC.mdb"));
    Machine->RemoveFile("c:\\p\\inst\\ABC.mdb");
    EXPECT_FALSE(Machine->ProbeFile("c:\\p\\inst\\ABC.mdb"));
    Machine->CopyOver("c:\\new.mdb", "c:\\p\\inst\\ABC.mdb");
    EXPECT_TRUE(Machine->ProbeFile("c:\\p\\inst\\ABC.mdb"));
}

// Root reads every folder, so the unreadable folders are tried by a child that gave up root.
// A folder that may not be listed fails with the number that the search passes over; its
// files still answer the probe when it can be searched, and are not found when it cannot.
TEST_F(Sandbox, UnreadableFolderFailsAsNotListable) {
    fs::create_directories(C("locked/inner"));
    Write(C("locked/ABC.mdb"), "db");
    fs::create_directories(C("closed/inner"));
    Write(C("closed/ABC.mdb"), "db");
    fs::permissions(C("locked"), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(C("closed"), fs::perms::none);
    fs::permissions(Root, fs::perms::all);
    fs::permissions(Root / "c", fs::perms::all);
    pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(10);
        int Code = 0;
        for (const char* Folder : {"c:\\locked", "c:\\closed", "c:\\closed\\inner"}) {
            HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
            try {
                Lister.SetPath(Folder);
                Code = 2;
            } catch (const OperationError& Failure) {
                if (Failure.Number != ErrorNumber::FolderNotListable) Code = 3;
            }
        }
        Machine->ForgetFileSystem();
        try {
            if (Code == 0 && !Machine->ProbeFile("c:\\locked\\ABC.mdb")) Code = 4;
            if (Code == 0 && Machine->ProbeFile("c:\\closed\\ABC.mdb")) Code = 5;
        } catch (const OperationError&) {
            Code = 6;
        }
        std::_Exit(Code);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "2: listed, 3: wrong number, 4: searchable folder's file not found, "
                                         "5: closed folder's file found, 6: probe failed, 10: setuid";
}

// A tree deeper than any path the system takes is listed and probed all the way down, with a
// bounded number of open handles.
TEST_F(Sandbox, DepthIsNoLimit) {
    const std::string Name(100, 'n');
    int Fd = ::open(C("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(Fd, 0);
    std::string Shown = "c:";
    for (int Level = 0; Level < 80; ++Level) {  // about 8,000 bytes, deeper than the handles kept
        ASSERT_EQ(::mkdirat(Fd, Name.c_str(), 0755), 0);
        int Inner = ::openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(Fd);
        Fd = Inner;
        ASSERT_GE(Fd, 0);
        Shown += "\\" + Name;
    }
    ASSERT_EQ(::mkdirat(Fd, "Bottom", 0755), 0);
    int File = ::openat(Fd, "ABC.mdb", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(File, 0);
    ::close(File);
    ::close(Fd);

    HiddenFolderList Lister(Machine->Drives(), Machine->Reader());
    // Step by step, as the search goes, and straight to the bottom, as a picker may.
    std::string Walked = "c:";
    for (int Level = 0; Level < 80; ++Level) {
        Walked += "\\" + Name;
        ASSERT_NO_THROW(Lister.SetPath(Walked)) << Level;
        ASSERT_EQ(Lister.ListCount(), 1) << Level;
    }
    EXPECT_EQ(Lister.List(0), Shown + "\\Bottom");
    EXPECT_TRUE(Machine->ProbeFile(Shown + "\\ABC.mdb"));
    Machine->ForgetFileSystem();
    HiddenFolderList Fresh(Machine->Drives(), Machine->Reader());
    ASSERT_NO_THROW(Fresh.SetPath(Shown + "\\Bottom"));
    EXPECT_EQ(Fresh.ListCount(), 0);
    Machine->ForgetFileSystem();
    EXPECT_TRUE(Machine->ProbeFile(Shown + "\\ABC.mdb"));
    EXPECT_FALSE(Machine->ProbeFile(Shown + "\\ABC.ini"));

    // The tree cannot be removed by path either: from the bottom up, through handles.
    std::function<void(int, const char*)> Remove = [&](int Parent, const char* Child) {
        int Inner = ::openat(Parent, Child, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (Inner < 0) return;
        ::unlinkat(Inner, "ABC.mdb", 0);
        ::unlinkat(Inner, "Bottom", AT_REMOVEDIR);
        Remove(Inner, Name.c_str());
        ::close(Inner);
        ::unlinkat(Parent, Child, AT_REMOVEDIR);
    };
    int Top = ::open(C("").c_str(), O_RDONLY | O_DIRECTORY);
    Remove(Top, Name.c_str());
    ::close(Top);
}

TEST_F(Sandbox, CopyOverReplacesWholeFilesAtomically) {
    Write(C("src/ABC.mdb"), std::string(3 << 20, 'n'));
    Write(C("inst/ABC.mdb"), "old");
    ::chmod(C("inst/ABC.mdb").c_str(), 0640);
    // A second name of the old file shows that it was replaced by a rename, never written into.
    fs::create_hard_link(C("inst/ABC.mdb"), C("old-name"));
    Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb");
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), std::string(3 << 20, 'n'));
    EXPECT_EQ(Contents(C("old-name")), "old");
    EXPECT_EQ(fs::status(C("inst/ABC.mdb")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A file copied over itself stays whole.
    Machine->CopyOver("c:\\inst\\ABC.mdb", "c:/inst/ABC.mdb");
    EXPECT_EQ(fs::file_size(C("inst/ABC.mdb")), 3u << 20);
    // A new file, too.
    Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABCdat.ktl");
    EXPECT_EQ(fs::file_size(C("inst/ABCdat.ktl")), 3u << 20);
    EXPECT_EQ(std::distance(fs::directory_iterator(C("inst")), fs::directory_iterator()), 2);
}

TEST_F(Sandbox, FailedCopyLeavesTheTargetAndNoTemporaryFile) {
    Write(C("src/big"), std::string(1 << 20, 'n'));
    Write(C("inst/ABC.mdb"), "old");
    fs::create_directories(C("inst/folder"));
    struct Case {
        const char* Source;
        const char* Target;
        int Number;
    };
    const Case Cases[] = {
        {"c:\\src\\missing", "c:\\inst\\ABC.mdb", ErrorNumber::FileNotFound},
        {"c:\\src", "c:\\inst\\ABC.mdb", ErrorNumber::PathAccessError},
        {"c:\\src\\big", "c:\\inst\\folder", ErrorNumber::PathAccessError},
        {"c:\\src\\big", "c:\\nofolder\\ABC.mdb", ErrorNumber::FileNotFound},
        {"c:\\src\\big", "e:\\ABC.mdb", ErrorNumber::DiskNotReady},
    };
    for (const Case& Each : Cases) {
        EXPECT_TRUE(FailsWith(Each.Number, [&] { Machine->CopyOver(Each.Source, Each.Target); }))
            << Each.Source << " -> " << Each.Target;
    }
    // A disk that fills up during the copy: a file size limit stands in for it.
    struct rlimit Saved {};
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    auto Previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Saved;
    Small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_TRUE(FailsWith(ErrorNumber::DiskFull, [&] { Machine->CopyOver("c:\\src\\big", "c:\\inst\\ABC.mdb"); }))
        << "past the size limit";
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, Previous);

    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "old");
    std::vector<std::string> Left;
    for (const auto& Entry : fs::directory_iterator(C("inst"))) Left.push_back(Entry.path().filename());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, (std::vector<std::string>{"ABC.mdb", "folder"}));
}

// Runs Body in a child process, as an unprivileged user when asked (root ignores permissions)
// and with Folder mounted read-only in a mount namespace of its own when one is given. The
// child's exit code comes back; 10 to 12 mean the child could not be set up.
int InChild(const std::function<int()>& Body, bool Unprivileged, const fs::path& ReadOnly = {}) {
    std::fflush(nullptr);
    pid_t Child = ::fork();
    if (Child < 0) return 10;
    if (Child == 0) {
        if (!ReadOnly.empty()) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(ReadOnly.c_str(), ReadOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, ReadOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                std::_Exit(11);
            }
        }
        if (Unprivileged && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(12);
        }
        std::_Exit(Body());
    }
    int Status = 0;
    if (::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return 10;
    return WEXITSTATUS(Status);
}

// The number an operation fails with, 0 when it succeeds; the description must hold Text.
int NumberOf(const std::function<void()>& Operation, const std::string& Text = "") {
    try {
        Operation();
        return 0;
    } catch (const OperationError& Failure) {
        if (Failure.Description.find(Text) == std::string::npos) return 99;
        return Failure.Number;
    }
}

// Only a file that another program holds is in use (70): the user is asked to close the
// program and retry. A read-only file, a folder this user may not write, a write-protected
// medium are refusals (75) that name the file, and nothing changes. A replacement file that is
// only marked read-only is the updater's own to remove.
TEST_F(Sandbox, HeldFilesAreInUseAndRefusalsAreNot) {
    Write(C("src/ABC.mdb"), "new");
    Write(C("inst/ABC.mdb"), "old");
    Write(C("inst/ro.mdb"), "old");
    Write(C("inst/kit.mdb"), "kit");
    Write(C("shut/ABC.mdb"), "old");
    ::chmod(C("inst/ro.mdb").c_str(), 0444);
    ::chmod(C("inst/kit.mdb").c_str(), 0444);
    for (const fs::path& Folder : {Root, Root / "c", C("src"), C("inst")}) fs::permissions(Folder, fs::perms::all);
    for (const fs::path& File : {C("src/ABC.mdb"), C("inst/ABC.mdb")}) ::chmod(File.c_str(), 0666);
    ::chmod(C("shut").c_str(), 0555);

    int Holder = ::open(C("inst/ABC.mdb").c_str(), O_RDWR);
    ASSERT_GE(Holder, 0);
    EXPECT_EQ(NumberOf([&] { Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb"); }), ErrorNumber::FileInUse);
    EXPECT_EQ(NumberOf([&] { Machine->RemoveFile("c:\\inst\\ABC.mdb"); }), ErrorNumber::FileInUse);
    ::close(Holder);

    const struct {
        const char* What;
        std::function<int()> Run;
        int Number;
    } Cases[] = {
        {"replacing a file of mode 444",
         [&] { return NumberOf([&] { Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ro.mdb"); }, "c:\\inst\\ro.mdb is read-only"); },
         ErrorNumber::PathAccessError},
        {"replacing in a folder this user may not write",
         [&] { return NumberOf([&] { Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\shut\\ABC.mdb"); }, "Permission denied"); },
         ErrorNumber::PathAccessError},
        {"removing from a folder this user may not write",
         [&] { return NumberOf([&] { Machine->RemoveFile("c:\\shut\\ABC.mdb"); }, "Permission denied"); }, ErrorNumber::PathAccessError},
        {"removing a replacement of mode 444", [&] { return NumberOf([&] { Machine->RemoveFile("c:\\inst\\kit.mdb"); }); }, 0},
    };
    for (const auto& Case : Cases) EXPECT_EQ(InChild(Case.Run, true), Case.Number) << Case.What;
    EXPECT_EQ(Contents(C("inst/ro.mdb")), "old");
    EXPECT_EQ(Contents(C("shut/ABC.mdb")), "old");
    EXPECT_FALSE(fs::exists(C("inst/kit.mdb")));
    EXPECT_EQ(std::distance(fs::directory_iterator(C("inst")), fs::directory_iterator()), 2) << "a staging file was left";

    // Once the program lets go, the retry succeeds.
    Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb");
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "new");
}

// An update kit on a read-only medium: its files are read and copied, but neither removed
// nor written, and the refusal is no file in use.
TEST_F(Sandbox, ReadOnlyMediumRefusesChangesAsSuch) {
    Write(C("kit/ABC.mdb"), "new");
    Write(C("inst/ABC.mdb"), "old");
    const int Result = InChild(
        [&] {
            if (NumberOf([&] { Machine->RemoveFile("c:\\kit\\ABC.mdb"); }, "Read-only file system") != ErrorNumber::PathAccessError) return 1;
            if (NumberOf([&] { Machine->CopyOver("c:\\inst\\ABC.mdb", "c:\\kit\\ABC.mdb"); }) != ErrorNumber::PathAccessError) return 2;
            if (NumberOf([&] { Machine->CopyOver("c:\\kit\\ABC.mdb", "c:\\inst\\ABC.mdb"); }) != 0) return 3;
            return 0;
        },
        false, C("kit"));
    if (Result == 11) GTEST_SKIP() << "no read-only bind mount here (needs root)";
    EXPECT_EQ(Result, 0) << "1: removal, 2: copy onto the medium, 3: copy from it";
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "new");
    EXPECT_EQ(Contents(C("kit/ABC.mdb")), "new");
}

// Only a regular file is a replacement: a link (even to a file), a pipe, a folder or a file
// whose size says nothing of its contents is refused with 75, naming the file, at once (a pipe
// never blocks the copy), and nothing is left behind.
TEST_F(Sandbox, ReplacementsMustBeRegularFilesCopiedExactly) {
    Write(C("secret"), "root only");
    ::chmod(C("secret").c_str(), 0600);
    Write(C("inst/ABC.mdb"), "old");
    fs::create_directories(C("kit/folder.mdb"));
    fs::create_symlink(C("secret"), C("kit/link.mdb"));
    fs::create_symlink("/proc/self/status", C("kit/proc.mdb"));
    ASSERT_EQ(::mkfifo(C("kit/pipe.mdb").c_str(), 0644), 0);
    fs::create_symlink(C("inst/ABC.mdb"), C("inst/linked.mdb"));
    const struct {
        const char* Source;
        const char* Target;
        const char* Says;
    } Cases[] = {
        {"c:\\kit\\link.mdb", "c:\\inst\\ABC.mdb", "c:\\kit\\link.mdb is not a regular file but a symbolic link"},
        {"c:\\kit\\proc.mdb", "c:\\inst\\ABC.mdb", "c:\\kit\\proc.mdb is not a regular file but a symbolic link"},
        {"c:\\kit\\pipe.mdb", "c:\\inst\\ABC.mdb", "c:\\kit\\pipe.mdb is not a regular file but a pipe"},
        {"c:\\kit\\folder.mdb", "c:\\inst\\ABC.mdb", "c:\\kit\\folder.mdb is not a regular file but a folder"},
        {"c:\\secret", "c:\\inst\\linked.mdb", "c:\\inst\\linked.mdb is not a regular file but a symbolic link"},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(NumberOf([&] { Machine->CopyOver(Case.Source, Case.Target); }, Case.Says), ErrorNumber::PathAccessError)
            << Case.Source;
    }
    // A regular file whose size reads 0 but that holds more: the count differs from the size.
    HeadlessServices Proc(DriveTable::FromSpec("c=" + (Root / "c").string() + ",p=/proc/self"), {});
    EXPECT_EQ(NumberOf([&] { Proc.CopyOver("p:\\status", "c:\\inst\\ABC.mdb"); }, "changed while it was copied"),
              ErrorNumber::PathAccessError);
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(C("inst")), fs::directory_iterator()), 2) << "a staging file was left";
}

// The new file takes over the old one's owner, group and mode, so the people who used the
// database still may; a file new to the folder gets the ordinary mode for new files.
TEST_F(Sandbox, ReplacementKeepsTheOldFilesOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Write(C("src/ABC.mdb"), "new");
    Write(C("inst/ABC.mdb"), "old");
    ASSERT_EQ(::chown(C("inst/ABC.mdb").c_str(), 65534, 65534), 0);
    ::chmod(C("inst/ABC.mdb").c_str(), 0664);
    Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb");
    struct stat Info {};
    ASSERT_EQ(::stat(C("inst/ABC.mdb").c_str(), &Info), 0);
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "new");
    EXPECT_EQ(Info.st_uid, 65534u);
    EXPECT_EQ(Info.st_gid, 65534u);
    EXPECT_EQ(Info.st_mode & 07777, 0664u);

    const mode_t Mask = ::umask(022);
    Machine->CopyOver("c:\\src\\ABC.mdb", "c:\\inst\\ABCdat.ktn");
    ::umask(Mask);
    ASSERT_EQ(::stat(C("inst/ABCdat.ktn").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0644u);
    EXPECT_EQ(Info.st_uid, 0u);
}

// One staging file per target, under one fixed name: what an interrupted run left (of any
// kind, even a link planted there) is overwritten by the next, and nothing else is touched.
TEST_F(Sandbox, StagingUsesOneFixedNamePerTarget) {
    Write(C("src/ABC.mdb"), "new");
    Write(C("inst/ABC.mdb"), "old");
    Write(C("elsewhere"), "keep");
    fs::create_symlink(C("elsewhere"), C("inst/.ABC.mdb.kestrune-new"));
    Machine->StageCopy("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb");
    Machine->StageCopy("c:\\src\\ABC.mdb", "c:\\inst\\ABC.mdb");
    EXPECT_EQ(Contents(C("elsewhere")), "keep");
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "old");
    EXPECT_EQ(Contents(C("inst/.ABC.mdb.kestrune-new")), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(C("inst")), fs::directory_iterator()), 2);
    Machine->CommitStaged("c:\\inst\\ABC.mdb");
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "new");
    EXPECT_EQ(NumberOf([&] { Machine->CommitStaged("c:\\inst\\ABC.mdb"); }), ErrorNumber::FileNotFound);
    Machine->StageCopy("c:\\src\\ABC.mdb", "c:\\inst\\ABCdat.ktn");
    Machine->DiscardStaged("c:\\inst\\ABCdat.ktn");
    Machine->DiscardStaged("c:\\inst\\ABCdat.ktn");
    EXPECT_EQ(std::distance(fs::directory_iterator(C("inst")), fs::directory_iterator()), 1);
}

// The names in a folder that begin with Prefix.
std::vector<std::string> NamesFrom(const fs::path& Folder, const std::string& Prefix) {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.rfind(Prefix, 0) == 0) Names.push_back(Name);
    }
    return Names;
}

// The held folder is the folder that was opened: a link on the way is refused, renaming the
// folder away and putting another in its place redirects nothing, and a second update of it
// waits until the first lets go.
TEST_F(Sandbox, TheHeldFolderIsTheFolderOpened) {
    Write(C("kit/ABC.mdb"), "new");
    Write(C("apps/inst/ABC.mdb"), "old");
    fs::create_directory_symlink(C("apps"), C("applink"));
    fs::create_directory_symlink(C("apps/inst"), C("instlink"));
    for (const char* Linked : {"c:\\applink\\inst\\", "c:\\instlink\\"}) {
        EXPECT_EQ(NumberOf([&] { Machine->HoldFolder(Linked); }, "is reached through a symbolic link"),
                  ErrorNumber::PathAccessError)
            << Linked;
    }
    EXPECT_EQ(NumberOf([&] { Machine->HoldFolder("c:\\apps\\..\\apps\\inst\\"); }), 0);
    EXPECT_EQ(NumberOf([&] { Machine->HoldFolder("c:\\apps\\none\\"); }), ErrorNumber::PathNotFound);

    std::unique_ptr<HeldFolder> Held = Machine->HoldFolder("c:\\apps\\inst\\");
    EXPECT_EQ(NumberOf([&] { Machine->HoldFolder("c:\\apps\\inst"); }, "Another update of c:\\apps\\inst is running"),
              ErrorNumber::FileInUse);
    EXPECT_TRUE(Held->HasFile("ABC.mdb"));
    EXPECT_FALSE(Held->HasFile("ABCdat.ktn"));
    std::unique_ptr<OpenedFile> New = Machine->OpenReplacement("c:\\kit\\ABC.mdb");
    fs::rename(C("apps/inst"), C("apps/moved"));
    Write(C("apps/inst/ABC.mdb"), "decoy");
    // The sum is that of what was staged: sha256sum of "new".
    EXPECT_EQ(Held->Stage(*New, "ABC.mdb"), "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437");
    Held->Commit("ABC.mdb");
    EXPECT_EQ(Contents(C("apps/moved/ABC.mdb")), "new");
    EXPECT_EQ(Contents(C("apps/inst/ABC.mdb")), "decoy");
    EXPECT_EQ(NamesFrom(C("apps/moved"), ".").size(), 0u);
    Held.reset();
    EXPECT_NO_THROW(Machine->HoldFolder("c:\\apps\\inst"));
}

// Only the update's own files: a staging name that someone left (a link to another file, or a
// file of another user) is passed over and left alone, one that an earlier run of this user
// left is removed; a staging file swapped for a hard link to someone else's file is never
// installed, and that file keeps its owner and mode. The mode carried over is at most 0777.
TEST_F(Sandbox, TheUpdateUsesOnlyItsOwnStagingFiles) {
    Write(C("kit/ABC.mdb"), "new");
    Write(C("kit/ABCdat.ktn"), "new data");
    Write(C("inst/ABC.mdb"), "old");
    Write(C("inst/ABCdat.ktn"), "old data");
    Write(C("third"), "someone else's");
    ::chmod(C("third").c_str(), 0640);
    ::chmod(C("inst/ABC.mdb").c_str(), 04775);
    fs::create_symlink(C("third"), C("inst/.ABC.mdb.kestrune-new"));
    Write(C("inst/.ABCdat.ktn.kestrune-new"), "left by a run that was cut off");
    std::unique_ptr<HeldFolder> Held = Machine->HoldFolder("c:\\inst\\");
    std::unique_ptr<OpenedFile> Database = Machine->OpenReplacement("c:\\kit\\ABC.mdb");
    std::unique_ptr<OpenedFile> Data = Machine->OpenReplacement("c:\\kit\\ABCdat.ktn");

    Held->Stage(*Database, "ABC.mdb");
    Held->Commit("ABC.mdb");
    struct stat Info {};
    ASSERT_EQ(::lstat(C("inst/ABC.mdb").c_str(), &Info), 0);
    EXPECT_EQ(Contents(C("inst/ABC.mdb")), "new");
    EXPECT_EQ(Info.st_mode & 07777, 0775u);
    EXPECT_TRUE(fs::is_symlink(C("inst/.ABC.mdb.kestrune-new")));
    EXPECT_EQ(Contents(C("third")), "someone else's");

    Held->Stage(*Data, "ABCdat.ktn");
    EXPECT_EQ(NamesFrom(C("inst"), ".ABCdat.ktn.").size(), 1u) << "the leftover was not removed";
    for (const std::string& Staging : NamesFrom(C("inst"), ".ABCdat.ktn.")) {
        fs::remove(C("inst") / Staging);
        fs::create_hard_link(C("third"), C("inst") / Staging);
    }
    EXPECT_EQ(NumberOf([&] { Held->Commit("ABCdat.ktn"); }, "replaced the staged copy of c:\\inst\\ABCdat.ktn"),
              ErrorNumber::PathAccessError);
    EXPECT_EQ(Contents(C("inst/ABCdat.ktn")), "old data");
    ASSERT_EQ(::stat(C("third").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0640u);
    EXPECT_EQ(Contents(C("third")), "someone else's");
    Held->Discard("ABCdat.ktn");
    EXPECT_EQ(NamesFrom(C("inst"), ".ABCdat.ktn.").size(), 1u) << "the hard link is not this run's to remove";
}

// A replacement is opened once: a file with other names is refused, and its removal removes
// only the file that was opened.
TEST_F(Sandbox, ReplacementsAreTheFilesOpened) {
    Write(C("kit/ABC.mdb"), "new");
    Write(C("kit/ABCdat.ktn"), "new data");
    fs::create_hard_link(C("kit/ABCdat.ktn"), C("elsewhere"));
    EXPECT_EQ(NumberOf([&] { Machine->OpenReplacement("c:\\kit\\ABCdat.ktn"); }, "c:\\kit\\ABCdat.ktn has other names"),
              ErrorNumber::PathAccessError);
    EXPECT_EQ(NumberOf([&] { Machine->OpenReplacement("c:\\kit\\none.mdb"); }), ErrorNumber::FileNotFound);
    std::unique_ptr<OpenedFile> Database = Machine->OpenReplacement("c:\\kit\\ABC.mdb");
    fs::rename(C("kit/ABC.mdb"), C("kit/kept.mdb"));
    Write(C("kit/ABC.mdb"), "planted");
    EXPECT_EQ(NumberOf([&] { Machine->RemoveReplacement(*Database); }, "is no longer the file that was copied"),
              ErrorNumber::PathAccessError);
    EXPECT_EQ(Contents(C("kit/ABC.mdb")), "planted");
    std::unique_ptr<OpenedFile> Planted = Machine->OpenReplacement("c:\\kit\\ABC.mdb");
    Machine->RemoveReplacement(*Planted);
    EXPECT_FALSE(fs::exists(C("kit/ABC.mdb")));
    EXPECT_EQ(Machine->ReadKitFile("c:\\kit\\SHA256SUMS"), std::nullopt);
    Write(C("kit/SHA256SUMS"), "sums\n");
    EXPECT_EQ(Machine->ReadKitFile("c:\\kit\\SHA256SUMS"), "sums\n");
}

TEST_F(Sandbox, RemoveFileRemovesFilesOnly) {
    Write(C("inst/ABC.mdb"), "db");
    fs::create_directories(C("inst/sub"));
    Machine->RemoveFile("c:\\inst\\ABC.mdb");
    EXPECT_FALSE(fs::exists(C("inst/ABC.mdb")));
    for (const char* Path : {"c:\\inst\\ABC.mdb", "c:\\inst\\sub", "c:\\inst\\"}) {
        EXPECT_TRUE(FailsWith(ErrorNumber::FileNotFound, [&] { Machine->RemoveFile(Path); })) << Path;
    }
    EXPECT_TRUE(fs::is_directory(C("inst/sub")));
}

TEST_F(Sandbox, SameFolderHoweverSpelled) {
    fs::create_directories(C("apps/kestrune"));
    fs::create_symlink(C("apps"), C("applink"));
    Write(C("apps/file"), "");
    EXPECT_TRUE(Machine->IsSameFolder("c:\\apps\\kestrune", "c:\\apps\\kestrune\\"));
    EXPECT_TRUE(Machine->IsSameFolder("c:/apps/kestrune/", C("apps/kestrune").string()));
    EXPECT_TRUE(Machine->IsSameFolder("c:\\applink\\kestrune", "c:\\apps\\kestrune"));
    EXPECT_TRUE(Machine->IsSameFolder("c:\\apps\\..\\apps", "c:\\apps"));
    EXPECT_FALSE(Machine->IsSameFolder("c:\\apps", "c:\\apps\\kestrune"));
    EXPECT_FALSE(Machine->IsSameFolder("c:\\APPS", "c:\\apps"));
    EXPECT_FALSE(Machine->IsSameFolder("c:\\missing", "c:\\other"));
    EXPECT_FALSE(Machine->IsSameFolder("c:\\apps\\file", "c:\\apps\\file"));
    EXPECT_FALSE(Machine->IsSameFolder("c:\\missing\\", "c:\\missing"));
    // What cannot be told apart counts as one folder: a drive that is not there, a folder
    // whose identity this user may not read (its resolved path cannot be had either).
    EXPECT_TRUE(Machine->IsSameFolder("q:\\", "c:\\apps"));
    fs::create_directories(C("shut/inner"));
    ::chmod(C("shut").c_str(), 0);
    for (const fs::path& Folder : {Root, Root / "c"}) fs::permissions(Folder, fs::perms::all);
    EXPECT_EQ(InChild([&] { return Machine->IsSameFolder("c:\\shut\\inner", "c:\\apps") ? 0 : 1; }, true), 0);
    ::chmod(C("shut").c_str(), 0755);

    // "." is the current folder: where bare names land.
    const fs::path Saved = fs::current_path();
    fs::current_path(C("apps"));
    EXPECT_TRUE(Machine->IsSameFolder(".", "c:\\apps\\"));
    EXPECT_FALSE(Machine->IsSameFolder(".", "c:\\apps\\kestrune"));
    fs::current_path(Saved);
}

TEST_F(Sandbox, SettingsComeFromTheConfigFolder) {
    std::string Saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "ABC", "ProgramPath"), "");  // no file yet
    Write(Root / "config/Kestrune/settings.ini", "[abc]\nProgramPath = c:\\apps\\kestrune\\\n[XYZ]\nProgramPath=d:\\x\\\n");
    EXPECT_EQ(PosixServices::SettingsFile("Kestrune"), (Root / "config/Kestrune/settings.ini").string());
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "ABC", "ProgramPath"), "c:\\apps\\kestrune\\");
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "XYZ", "ProgramPath"), "d:\\x\\");
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "", "ProgramPath"), "");
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "ABC", "Other"), "");
    EXPECT_EQ(Machine->ReadSetting("../Kestrune", "ABC", "ProgramPath"), "");
    // A UTF-16 file whose value is longer in UTF-8 than the whole file is comes back whole.
    std::string Wide = "\xFF\xFE";
    std::string Folder;
    for (char C : std::string("[ABC]\nProgramPath=")) Wide += {C, '\0'};
    for (int I = 0; I < 40; ++I) {
        Wide += {'\0', '\x4E'};  // U+4E00
        Folder += "\xE4\xB8\x80";
    }
    Write(Root / "config/Kestrune/settings.ini", Wide);
    EXPECT_EQ(Machine->ReadSetting("Kestrune", "ABC", "ProgramPath"), Folder);
    // Without XDG_CONFIG_HOME, the home folder's .config.
    ::unsetenv("XDG_CONFIG_HOME");
    std::string Home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", Root.c_str(), 1);
    EXPECT_EQ(PosixServices::SettingsFile("Kestrune"), (Root / ".config/Kestrune/settings.ini").string());
    ::setenv("HOME", Home.c_str(), 1);
    if (!Saved.empty()) ::setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
}

// Neither reader waits for a writer, reads without end, or takes in more than a megabyte: a
// name that is no regular file, or a file that is too large, holds no value, and the
// procedure goes on as if the file were missing. Each case runs in a child that an alarm
// ends, so a reader that hangs fails the case instead of the whole run.
TEST_F(Sandbox, OddFilesHoldNoValueAndNeverHang) {
    const std::string Entry = "[ABC]\nProgramPath=c:\\apps\\\n[Run-Time Options]\nAttachedPath=c:\\data\n";
    auto Padded = [&](std::size_t Size) { return Entry + std::string(Size - Entry.size(), ';'); };
    struct Case {
        const char* What;
        std::function<void(const fs::path&)> Make;
        bool HasValue;
    };
    const Case Cases[] = {
        {"a plain file", [&](const fs::path& P) { Write(P, Entry); }, true},
        {"a file of exactly 1 MiB", [&](const fs::path& P) { Write(P, Padded(1 << 20)); }, true},
        {"a file one byte over 1 MiB", [&](const fs::path& P) { Write(P, Padded((1 << 20) + 1)); }, false},
        {"a FIFO without a writer", [](const fs::path& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }, false},
        {"a link to a FIFO", [&](const fs::path& P) {
             ASSERT_EQ(::mkfifo((P.string() + ".fifo").c_str(), 0600), 0);
             fs::create_symlink(P.string() + ".fifo", P);
         }, false},
        {"/dev/zero", [](const fs::path& P) { fs::create_symlink("/dev/zero", P); }, false},
        {"/dev/null", [](const fs::path& P) { fs::create_symlink("/dev/null", P); }, false},
        {"/dev/urandom", [](const fs::path& P) { fs::create_symlink("/dev/urandom", P); }, false},
        {"a kernel file whose size reads 0", [](const fs::path& P) { fs::create_symlink("/proc/self/mountinfo", P); }, false},
        {"a folder", [](const fs::path& P) { fs::create_directories(P); }, false},
        {"a link to a plain file", [&](const fs::path& P) {
             Write(P.string() + ".real", Entry);
             fs::create_symlink(P.string() + ".real", P);
         }, true},
    };
    const fs::path Settings = Root / "config/Kestrune/settings.ini", Profile = C("inst/ABC.ini");
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        for (const fs::path& P : {Settings, Profile}) {
            fs::remove_all(P.parent_path());
            fs::create_directories(P.parent_path());
            Each.Make(P);
        }
        pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            ::alarm(5);
#ifndef __SANITIZE_ADDRESS__
            // A reader that takes in /dev/zero fails here instead of exhausting the machine.
            struct rlimit Heap {64u << 20, 64u << 20};
            ::setrlimit(RLIMIT_DATA, &Heap);
#endif
            ::setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
            int Result = 0;
            try {
                if (Machine->ReadSetting("Kestrune", "ABC", "ProgramPath") != (Each.HasValue ? "c:\\apps\\" : "")) Result |= 1;
                char Buffer[512];
                Machine->GetPrivateProfileStringA("Run-Time Options", "AttachedPath", "", Buffer, 512, "c:\\inst\\ABC.ini");
                if (std::string(Buffer) != (Each.HasValue ? "c:\\data" : "")) Result |= 2;
            } catch (...) {
                Result |= 4;
            }
            std::_Exit(Result);
        }
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        if (!WIFEXITED(Status)) {
            ADD_FAILURE() << "ended by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: the setting, 2: the profile value, 4: a failure escaped";
    }
}

TEST_F(Sandbox, ProfileFilesAreReadThroughDrivePaths) {
    Write(C("inst/ABC.ini"), "\xEF\xBB\xBF; settings\r\n[Run-Time Options]\r\nAttachedPath = \"c:\\data\" \r\n");
    char Buffer[512];
    std::memset(Buffer, ' ', sizeof Buffer);
    EXPECT_EQ(Machine->GetPrivateProfileStringA("run-time options", "attachedpath", "", Buffer, 512, "c:\\inst\\ABC.ini"), 7u);
    EXPECT_STREQ(Buffer, "c:\\data");
    EXPECT_EQ(Buffer[8], ' ');
    EXPECT_EQ(Machine->GetPrivateProfileStringA("Run-Time Options", "AttachedPath", "none", Buffer, 512, "c:\\inst\\missing.ini"), 4u);
    EXPECT_STREQ(Buffer, "none");
    EXPECT_EQ(Machine->GetPrivateProfileStringA("Run-Time Options", "AttachedPath", "none", Buffer, 512, "q:\\ABC.ini"), 4u);
}

TEST_F(Sandbox, CommandLineAndClock) {
    EXPECT_EQ(Machine->CommandLine(), "ABC 3");
    DateTime First = Machine->CurrentTime();
    ::usleep(20000);
    std::int64_t Passed = Machine->CurrentTime().Milliseconds - First.Milliseconds;
    EXPECT_GE(Passed, 15);
    EXPECT_LT(Passed, 5000);
}

// What a system error means depends on what was being done: the same refusal asks the user
// to close the program when it strikes a file, and lets the search pass over a folder it
// strikes while listing; a missing name is a missing file or a missing path. The user
// always reads the system's own text.
TEST(ErrorTable, TheSubjectDecidesWhatAFailureMeans) {
    struct Case {
        const char* Why;
        int Errno;
        Subject What;
        int Number;
    };
    const Case Cases[] = {
        {"a file refused: no retry helps", EACCES, Subject::File, ErrorNumber::PathAccessError},
        {"a read-only medium: no retry helps", EROFS, Subject::File, ErrorNumber::PathAccessError},
        {"a file another program holds: close and retry", EBUSY, Subject::File, ErrorNumber::FileInUse},
        {"a folder that may not be listed: passed over", EACCES, Subject::Listing, ErrorNumber::FolderNotListable},
        {"a name too long for a file: a bad name", ENAMETOOLONG, Subject::File, ErrorNumber::BadFileName},
        {"a path too long to list: passed over", ENAMETOOLONG, Subject::Listing, ErrorNumber::FolderNotListable},
        {"a listing out of file handles: ends the drive's search", EMFILE, Subject::Listing, ErrorNumber::PathAccessError},
        {"a listing caught in a loop of links: ends the drive's search", ELOOP, Subject::Listing, ErrorNumber::PathAccessError},
        {"a missing file", ENOENT, Subject::File, ErrorNumber::FileNotFound},
        {"a missing folder", ENOENT, Subject::Folder, ErrorNumber::PathNotFound},
        {"anything the table does not name: an access error", ELOOP, Subject::File, ErrorNumber::PathAccessError},
    };
    for (const Case& Each : Cases) {
        const OperationError Failure = ErrorFromErrno(Each.Errno, Each.What);
        EXPECT_EQ(Failure.Number, Each.Number) << Each.Why;
        EXPECT_EQ(Failure.Description, std::strerror(Each.Errno)) << Each.Why;
    }
}

}  // namespace
}  // namespace kestrune::posix
