// The folder read-ahead: the pool on a tree in memory, then the Linux lister's read-ahead under
// the real folder search on real folders.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "headless_controls.h"
#include "platform/shared/folder_read_ahead.h"
#include "platform/shared/name_order.h"
#include "platform/posix/posix_services.h"
#include "platform/posix/search_read_ahead.h"
#include "ui/find_form.h"
#include "ui/layout.h"

namespace kestrune::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder name of a letter and a number, built by appending: GCC 12 at -O3 warns falsely of
// an overlap in "a" + std::to_string(N).
std::string Named(char Letter, int Number) {
    std::string Name(1, Letter);
    Name += std::to_string(Number);
    return Name;
}

// ---------------------------------------------------------------------------------------------
// The pool over a tree in memory, with host-style paths.

struct MemoryTree {
    std::map<std::string, std::vector<std::string>> Children;  // full paths, in name order
    std::mutex Lock;
    std::vector<std::string> Calls;
    std::vector<std::string> GivenUp;   // what the plan told the machine to forget
    std::set<std::string> Failing;      // listed as a failure
    bool Shouting = false;              // the helpers get each subfolder's name in capitals
    std::string Blocking;               // its listing waits until Released
    bool Released = false;
    bool BlockingEntered = false;
    std::condition_variable Changed;
    FolderReadAhead::Outcome Result = FolderReadAhead::Outcome::FromDevice;

    // A complete tree: every folder has Fanout subfolders down to Depth.
    void Grow(const std::string& Folder, int Fanout, int Depth) {
        auto& List = Children[Folder];
        if (Depth == 0) return;
        for (int I = 0; I < Fanout; ++I) {
            std::string Child = Folder + "/" + static_cast<char>('a' + I);
            List.push_back(Child);
            Grow(Child, Fanout, Depth - 1);
        }
    }

    // The search's order below Root: each folder, then its subfolders from the last listed.
    void Walk(const std::string& Folder, std::vector<std::string>& Out) {
        Out.push_back(Folder);
        const auto& List = Children[Folder];
        for (auto At = List.rbegin(); At != List.rend(); ++At) Walk(*At, Out);
    }

    FolderReadAhead::Machine Parts() {
        return FolderReadAhead::Machine{
            [this](const std::string& Folder, const std::string& After, std::size_t Most,
                   std::vector<std::string>& SubFolders, const std::function<bool()>&) {
                std::unique_lock<std::mutex> Held(Lock);
                Calls.push_back(Folder);
                if (Folder == Blocking) {
                    BlockingEntered = true;
                    Changed.notify_all();
                    Changed.wait(Held, [this] { return Released; });
                }
                if (Failing.count(Folder) != 0) throw std::runtime_error("unreadable");
                auto Found = Children.find(Folder);
                if (Found == Children.end()) return FolderReadAhead::Outcome::Failed;
                // As the Linux lister does: from the last name, those after After, up to Most.
                for (auto At = Found->second.rbegin(); At != Found->second.rend() && SubFolders.size() < Most; ++At) {
                    if (After.empty() || SearchReaches(After, *At)) SubFolders.push_back(*At);
                }
                if (Shouting) {
                    for (std::string& Path : SubFolders) {
                        for (std::size_t At = Path.rfind('/') + 1; At < Path.size(); ++At) {
                            Path[At] = static_cast<char>(std::toupper(static_cast<unsigned char>(Path[At])));
                        }
                    }
                }
                Changed.notify_all();
                return Result;
            },
            '/',
            [](const std::string& Folder) {
                const std::size_t Slash = Folder.rfind('/');
                return Slash == 0 || Slash == std::string::npos ? std::string("/") : Folder.substr(0, Slash);
            },
            [] { return true; },
            [this](const std::string& Folder) {
                std::lock_guard<std::mutex> Held(Lock);
                GivenUp.push_back(Folder);
            }};
    }

    std::vector<std::string> CallsSoFar() {
        std::lock_guard<std::mutex> Held(Lock);
        return Calls;
    }

    // Waits until the calls have not changed for a while: the helpers have nothing left to do.
    std::vector<std::string> Settled() {
        std::size_t Seen = static_cast<std::size_t>(-1);
        for (int Round = 0; Round < 400; ++Round) {
            std::this_thread::sleep_for(5ms);
            std::size_t Now = CallsSoFar().size();
            if (Now == Seen && Round > 10) break;
            Seen = Now;
        }
        return CallsSoFar();
    }
};

TEST(SearchOrderTest, FolderComesBeforeItsContentsAndGreaterNamesFirst) {
    struct Case {
        const char* A;
        const char* B;
        bool ABeforeB;
    } Cases[] = {
        {"/", "/a", true},         {"/r", "/r/a", true},      {"/r/a", "/r", false},
        {"/r/b", "/r/a", true},    {"/r/a", "/r/b", false},   {"/r/b/z", "/r/a", true},
        {"/r/ab", "/r/a", true},   {"/r/a/x", "/r/ab", false}, {"/r/a-", "/r/a/x", true},
        {"/r/a", "/r/a", false},   {"/r/B", "/r/a", true},   {"/r/\xc3\xa9", "/r/z", true},
        // Long shared runs: the paths differ past the first eight bytes.
        {"/apps/program/abd", "/apps/program/abc", true}, {"/apps/program/abc", "/apps/program/abd", false},
        {"/apps/program", "/apps/program/data", true},    {"/apps/programs", "/apps/program/data", true},
        {"/apps/program/data", "/apps/programs", false},  {"/apps/program/data", "/apps/program", false},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(SearchReaches(C.A, C.B), C.ABeforeB) << C.A << " before " << C.B;
    }
}

// The order of paths against its definition, name by name, on paths that share long runs:
// names equal but for case, characters of several bytes that share their first, and bytes
// that are no UTF-8, cut anywhere.
TEST(SearchOrderTest, AgreesWithTheOrderOfNamesOnSharedRuns) {
    const auto Names = [](const std::string& Path) {
        std::vector<std::string> Parts;
        for (std::size_t At = 1; At <= Path.size();) {
            const std::size_t Slash = std::min(Path.find('/', At), Path.size());
            Parts.push_back(Path.substr(At, Slash - At));
            At = Slash + 1;
        }
        return Parts;
    };
    const auto Reference = [&Names](const std::string& A, const std::string& B) {
        const std::vector<std::string> InA = Names(A), InB = Names(B);
        for (std::size_t I = 0; I < InA.size() && I < InB.size(); ++I) {
            if (InA[I] != InB[I]) return ListedBefore(InB[I], InA[I]);
        }
        return InA.size() < InB.size();
    };
    const char* Pieces[] = {"a", "A", "b", "ab", "\xc3\xa9", "\xc3\x89", "\xc3\xa8", "\xc3", "\xa9", "\xe2\x82\xac", "\xe2\x82", "-", "~"};
    unsigned Seed = 12345;
    const auto Next = [&Seed](unsigned Below) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 16) % Below;
    };
    const auto RandomPath = [&](const std::string& From) {
        std::string Path = From;
        for (unsigned Depth = 1 + Next(2); Depth > 0; --Depth) {
            Path += '/';
            for (unsigned Length = 1 + Next(4); Length > 0; --Length) Path += Pieces[Next(std::size(Pieces))];
        }
        return Path;
    };
    for (int Round = 0; Round < 20000; ++Round) {
        const std::string Shared = Next(2) == 0 ? "/apps/program" : RandomPath("/apps");
        const std::string A = RandomPath(Shared), B = Next(4) == 0 ? Shared : RandomPath(Shared);
        ASSERT_EQ(SearchReaches(A, B), Reference(A, B)) << A << " before " << B;
    }
}

// One helper lists exactly the folders the search reaches next, in its order, and no more
// than it may be ahead; as the search moves on, so does the helper.
TEST(FolderReadAheadTest, ListsAheadOfTheSearchInItsOrderAndNoFurther) {
    MemoryTree Tree;
    Tree.Grow("/r", 3, 4);
    std::vector<std::string> Order;
    Tree.Walk("/r", Order);
    FolderReadAhead Pool(Tree.Parts(), 1, 8);

    Pool.Walked("/r", Tree.Children["/r"]);
    std::vector<std::string> First = Tree.Settled();
    EXPECT_EQ(First, std::vector<std::string>(Order.begin() + 1, Order.begin() + 9));

    // The search catches up by half the limit: the helper goes on from where it stopped.
    for (std::size_t I = 1; I <= 5; ++I) Pool.Walked(Order[I], Tree.Children[Order[I]]);
    std::vector<std::string> Next = Tree.Settled();
    ASSERT_GT(Next.size(), First.size());
    EXPECT_EQ(Next, std::vector<std::string>(Order.begin() + 1, Order.begin() + 1 + static_cast<long>(Next.size())));
    EXPECT_LE(Next.size(), 5u + 8u);
}

// A folder wider than the plan may be ahead is planned a part at a time: the helper still
// lists every folder in the search's order, and lists the wide folder again for each part.
TEST(FolderReadAheadTest, PlansAWideFolderAPartAtATime) {
    MemoryTree Tree;
    Tree.Grow("/r", 2, 1);
    auto& Wide = Tree.Children["/r/a"];
    for (int I = 0; I < 13; ++I) {
        Wide.push_back("/r/a/" + Named('w', I));
        Tree.Grow(Wide.back(), 1, 1);
    }
    std::sort(Wide.begin(), Wide.end(), [](const std::string& A, const std::string& B) { return ListedBefore(A, B); });
    std::vector<std::string> Order;
    Tree.Walk("/r", Order);
    FolderReadAhead Pool(Tree.Parts(), 1, 4, 4);

    for (const std::string& Folder : Order) {
        Pool.Walked(Folder, Tree.Children[Folder]);
        Tree.Settled();
    }
    std::vector<std::string> Listed = Tree.CallsSoFar();
    const auto Again = std::count(Listed.begin(), Listed.end(), "/r/a");
    Listed.erase(std::remove(Listed.begin(), Listed.end(), "/r/a"), Listed.end());
    Listed.insert(Listed.begin() + 1, "/r/a");
    EXPECT_EQ(Listed, std::vector<std::string>(Order.begin() + 1, Order.end()));
    // A part is at most four subfolders and the one that stands for the rest.
    EXPECT_GE(Again, 1 + 13 / 5);
}

// The helpers may be at their limit with folders beyond a wide folder that the search then
// enters (here one made after the search listed its parent): the first part of the wide
// folder, which the search reaches first, is listed ahead of it all the same, each in place
// of the farthest folder listed.
TEST(FolderReadAheadTest, ListsAWideFolderThatComesBeforeTheFoldersTaken) {
    MemoryTree Tree;
    Tree.Grow("/r", 1, 6);  // /r/a, /r/a/a, ...: beyond /r/b in the search's order
    auto& Wide = Tree.Children["/r/b"];
    for (int I = 0; I < 12; ++I) {
        Wide.push_back("/r/b/" + Named('w', I));
        Tree.Children[Wide.back()];
    }
    std::sort(Wide.begin(), Wide.end(), [](const std::string& A, const std::string& B) { return ListedBefore(A, B); });
    FolderReadAhead Pool(Tree.Parts(), 1, 4, 3);

    Pool.Walked("/r", Tree.Children["/r"]);
    ASSERT_EQ(Tree.Settled(), (std::vector<std::string>{"/r/a", "/r/a/a", "/r/a/a/a", "/r/a/a/a/a"}));
    Pool.Walked("/r/b", Wide);
    std::vector<std::string> Calls = Tree.Settled();
    Calls.erase(Calls.begin(), Calls.begin() + 4);
    Calls.erase(std::remove(Calls.begin(), Calls.end(), "/r/b"), Calls.end());  // for the next part
    const std::vector<std::string> FirstPart(Wide.rbegin(), Wide.rbegin() + 3);
    ASSERT_GE(Calls.size(), FirstPart.size());
    EXPECT_EQ(std::vector<std::string>(Calls.begin(), Calls.begin() + 3), FirstPart);
    std::lock_guard<std::mutex> Held(Tree.Lock);
    EXPECT_EQ(Tree.GivenUp, (std::vector<std::string>{"/r/a/a/a/a", "/r/a/a/a", "/r/a/a", "/r/a"}));
}

// Woken in the middle of a walk, it also plans the later subfolders of the folders the
// search is inside; a failing listing is never reported and the rest goes on.
TEST(FolderReadAheadTest, WokenMidWalkCoversTheRestAndSwallowsFailures) {
    MemoryTree Tree;
    Tree.Grow("/r", 3, 3);
    Tree.Failing = {"/r/b/c/a"};
    std::vector<std::string> Order;
    Tree.Walk("/r", Order);
    FolderReadAhead Pool(Tree.Parts(), 2, 1000);
    Pool.Wanted("/r");  // the walk begins there
    EXPECT_NO_THROW(Pool.Walked("/r/c/c", Tree.Children["/r/c/c"]));
    std::vector<std::string> Calls = Tree.Settled();
    std::set<std::string> Listed(Calls.begin(), Calls.end());
    auto From = std::find(Order.begin(), Order.end(), "/r/c/c");
    for (auto At = From + 1; At != Order.end(); ++At) EXPECT_EQ(Listed.count(*At), 1u) << *At;
    for (auto At = Order.begin(); At != From; ++At) {
        if (*At != "/r" && *At != "/r/c") {
            EXPECT_EQ(Listed.count(*At), 0u) << *At;
        }
    }
}

// The search meets every folder the plan holds when the helpers spell names as the search's
// lister does; when they spell them otherwise, the plan holds paths the search never lists.
TEST(FolderReadAheadTest, CountsWhatTheSearchMetOfThePlan) {
    for (const bool Shouting : {false, true}) {
        SCOPED_TRACE(Shouting ? "helpers get capitals" : "helpers get the lister's names");
        MemoryTree Tree;
        Tree.Grow("/r", 2, 3);
        Tree.Shouting = Shouting;
        std::vector<std::string> Order;
        Tree.Walk("/r", Order);
        FolderReadAhead Pool(Tree.Parts(), 1, 1000);
        for (const std::string& Folder : Order) {
            Pool.Walked(Folder, Tree.Children[Folder]);
            Tree.Settled();
        }
        const FolderReadAhead::Meetings Met = Pool.Met();
        EXPECT_EQ(Met.Told, static_cast<long>(Order.size()) - 1);
        EXPECT_EQ(Met.Listed, Met.Told);
        if (Shouting) {
            EXPECT_GT(Met.Planned, Met.Listed);
        } else {
            EXPECT_EQ(Met.Planned, Met.Listed);
        }
    }
}

// Stop during a listing: the helper finishes that one folder and lists nothing more.
TEST(FolderReadAheadTest, StopEndsWithinTheFolderBeingListed) {
    MemoryTree Tree;
    Tree.Grow("/r", 4, 4);
    Tree.Blocking = "/r/d";
    FolderReadAhead Pool(Tree.Parts(), 1, 64);
    Pool.Walked("/r", Tree.Children["/r"]);
    {
        std::unique_lock<std::mutex> Held(Tree.Lock);
        ASSERT_TRUE(Tree.Changed.wait_for(Held, 5s, [&] { return Tree.BlockingEntered; }));
    }
    Pool.Stop();
    const std::size_t AtStop = Tree.CallsSoFar().size();
    {
        std::lock_guard<std::mutex> Held(Tree.Lock);
        Tree.Released = true;
        Tree.Changed.notify_all();
    }
    EXPECT_EQ(Tree.Settled().size(), AtStop);
    EXPECT_EQ(AtStop, 1u);
    EXPECT_EQ(Pool.LiveHelpers(), 1);
    Pool.Shutdown();
    EXPECT_EQ(Pool.LiveHelpers(), 0);
    // Ended for good: a later walk starts nothing.
    Pool.Walked("/r", Tree.Children["/r"]);
    EXPECT_EQ(Pool.LiveHelpers(), 0);
}

// On a warm cache the helpers soon fall asleep; memory stays with the limit, not the tree.
TEST(FolderReadAheadTest, SleepsWhenEverythingComesFromTheCache) {
    MemoryTree Tree;
    Tree.Grow("/r", 6, 5);  // 9,331 folders
    Tree.Result = FolderReadAhead::Outcome::FromCache;
    FolderReadAhead Pool(Tree.Parts(), 2, 100000);
    Pool.Walked("/r", Tree.Children["/r"]);
    EXPECT_LT(Tree.Settled().size(), 400u);
}

// ---------------------------------------------------------------------------------------------
// The Linux lister's read-ahead under the real search.

// As the window's machine does: a yield forgets only the kept listing, an event all that is
// kept, and the read-ahead with it. Program end unwinds to the test.
struct ProgramEnded {};
class SearchMachine : public PosixServices {
public:
    using PosixServices::PosixServices;
    Answer ShowMessage(const std::string&, MessageStyle, const std::optional<std::string>&) override {
        ForgetFileSystem();
        return Answer::Cancel;
    }
    void YieldToUi() override {
        Reader().ForgetListing();
        ++Yields;
        if (Yields == StopAtYield && App != nullptr) {
            ForgetFileSystem();
            App->Dispatch(FormEvent::AbortButton_Click);
        }
    }
    [[noreturn]] void EndProgram(ExitStatus How) override {
        if (RealEnd) PosixServices::EndProgram(How);
        ReadAhead().Shutdown();
        throw ProgramEnded{};
    }
    FindForm* App = nullptr;
    int Yields = 0;
    int StopAtYield = -1;
    bool RealEnd = false;
};

// The search over drive c: with its own machine, from the root, as the drive pass runs it.
struct Search {
    Search(const fs::path& Drive, bool ReadAhead)
        : Machine(DriveTable::FromSpec("c=" + Drive.string()), {"ABC", "3"}),
          Lister(Machine.Drives(), Machine.Reader()), Finder(Lister, Log), Picker(Machine.Drives(), Machine.Reader()),
          Screen(&Log), App(Machine, Screen.With(Finder, Picker)) {
        App.SetName = "ABC";
        Machine.App = &App;
        if (ReadAhead) {
            Machine.ReadAhead().SetEager(true);
            Lister.ReadAheadWith(&Machine.ReadAhead());
        }
    }
    std::vector<std::string> Run() {
        Machine.GetDriveTypeA("c:\\");
        try {
            App.FindFile("c:\\");
        } catch (const OperationError& Failure) {
            Log.push_back("ended " + std::to_string(Failure.Number));
        }
        Log.push_back("counted " + std::to_string(App.DirectoryCount) + ", found " + std::to_string(App.FoundCount));
        return Log;
    }
    std::vector<std::string> Log;
    SearchMachine Machine;
    HiddenFolderList Lister;
    headless::LoggedFolderList Finder;
    HiddenFolderList Picker;
    headless::Controls Screen;
    FindForm App;
};

void Touch(const fs::path& Path, const std::string& Text = "") {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

// A tree of mixed fan-out and depth with installations, decoys, system folders and folders
// the search must not follow (hidden, links); the same every time.
void MakeTree(const fs::path& Folder, unsigned& Seed, int Depth, int& Left) {
    auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7fff; };
    const unsigned Count = Depth == 0 ? 0 : Next() % (Depth > 3 ? 9 : 5);
    static const char* Names[] = {"Bin", "data", "Data_", "apps", "Kestrune", "windows", "WINNT", "x-1", "\xc3\xa9t\xc3\xa9", "zz"};
    for (unsigned I = 0; I < Count && Left > 0; ++I, --Left) {
        fs::path Child = Folder / (std::string(Names[Next() % 10]) + std::to_string(I));
        fs::create_directories(Child);
        const unsigned Kind = Next() % 12;
        if (Kind == 0) {
            for (const char* File : {"ABC.mdb", "ABC.ini", "msaccess.exe", "system.mdw", "utility.mda"}) Touch(Child / File);
        } else if (Kind == 1) {
            Touch(Child / "ABC.mdb");
        } else if (Kind == 2) {
            fs::create_directories(Child / ".hidden" / "inner");
        } else if (Kind == 3) {
            fs::create_directory_symlink("..", Child / "loop");
        } else if (Kind == 4) {
            fs::create_directories(Child / "windows" / "system32" / "drivers");
        }
        MakeTree(Child, Seed, Depth - 1, Left);
    }
}

class ReadAheadSearch : public testing::Test {
protected:
    void SetUp() override {
        // Thousands of folders are made quickly in memory; the read-ahead runs eagerly anyway.
        std::string Template = fs::is_directory("/dev/shm") ? "/dev/shm/kestrune-readahead-XXXXXX"
                                                            : "/tmp/kestrune-readahead-XXXXXX";
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Root = Template;
        fs::permissions(Root, fs::perms::all);
    }
    void TearDown() override {
        std::error_code Ignored;
        for (auto& Entry : fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Ignored)) {
            fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
        }
        fs::remove_all(Root, Ignored);
    }
    fs::path Drive() const { return Root / "c"; }
    // The search has just listed Top, with these subfolders: the read-ahead, eager, starts
    // there (the search asks now and then whether it waited; the plan starts at the first yes).
    static void StartAt(SearchReadAhead& Ahead, const std::string& Top, const std::vector<std::string>& Names) {
        Ahead.SetEager(true);
        EXPECT_EQ(Ahead.Take(Top), nullptr);
        for (int I = 0; I < 64 && Ahead.Helpers().LiveHelpers() == 0; ++I) Ahead.Walked(Top, Names);
    }
    // The folders the helpers have listed, once they are Count or after a second.
    static long ListedBecomes(SearchReadAhead& Ahead, long Count) {
        for (int Round = 0; Round < 500 && Ahead.Helpers().Listed() < Count; ++Round) std::this_thread::sleep_for(2ms);
        return Ahead.Helpers().Listed();
    }
    fs::path Root;
};

// A listing that a helper handed over for a folder the search then passed without taking it
// is not taken when a search comes back to that folder: it was made for a walk that is over.
TEST_F(ReadAheadSearch, AListingPassedIsNotTakenOnTheWayBack) {
    for (const char* Name : {"a", "b"}) fs::create_directories(Drive() / Name);
    const DriveTable Drives = DriveTable::FromSpec("c=" + Drive().string());
    SearchReadAhead Ahead(Drives);
    const std::string Top = Drive().string();
    StartAt(Ahead, Top, {"a", "b"});
    ASSERT_EQ(ListedBecomes(Ahead, 2), 2);
    EXPECT_NE(Ahead.Take(Top + "/b"), nullptr);
    EXPECT_EQ(Ahead.Take(Top + "/0"), nullptr);  // past a, which the search did not take
    EXPECT_EQ(Ahead.Take(Top + "/a"), nullptr);
    Ahead.Shutdown();
}

// A folder the search asked for before a helper had listed it is listed by the search itself:
// the helper's listing of it, handed over later, is not kept (a wide folder's listing would
// otherwise stay as long as the search is inside that folder).
TEST_F(ReadAheadSearch, AListingHandedOverAfterTheSearchListedTheFolderIsDropped) {
    for (const char* Name : {"a", "b"}) fs::create_directories(Drive() / Name);
    const DriveTable Drives = DriveTable::FromSpec("c=" + Drive().string());
    SearchReadAhead Ahead(Drives);
    const std::string Top = Drive().string();
    StartAt(Ahead, Top, {"a", "b"});
    ASSERT_EQ(ListedBecomes(Ahead, 2), 2);
    EXPECT_NE(Ahead.Take(Top + "/b"), nullptr);
    // a's listing stays handed over; x, made since, is asked for before any helper lists it.
    fs::create_directory(Drive() / "a" / "x");
    EXPECT_EQ(Ahead.Take(Top + "/a/x"), nullptr);
    Ahead.Walked(Top + "/a", {"x"});
    ASSERT_EQ(ListedBecomes(Ahead, 3), 3);
    EXPECT_EQ(Ahead.Take(Top + "/a/x"), nullptr);
    Ahead.Shutdown();
}

// A wide folder listed again for the plan: the last subfolders the search wants, however many
// there are, and no file, link or hidden folder among them.
TEST_F(ReadAheadSearch, ListLastFoldersKeepsTheLastWantedFolders) {
    fs::create_directories(Drive());
    for (const char* Name : {"b", "A", "c", "d", "E", "f", ".hidden", "g"}) fs::create_directories(Drive() / Name);
    std::ofstream(Drive() / "h");
    fs::create_directory_symlink(Drive() / "b", Drive() / "i");
    const DriveTable Drives = DriveTable::FromSpec("c=" + Drive().string());
    struct Case {
        std::size_t Most;
        const char* Before;  // the names from this one on are not wanted
        std::vector<std::string> Names;
    } Cases[] = {
        {3, "~", {"E", "f", "g"}},
        {3, "f", {"c", "d", "E"}},
        {10, "~", {"A", "b", "c", "d", "E", "f", "g"}},
        {0, "~", {}},
    };
    std::vector<char> Buffer(4096);
    for (const Case& C : Cases) {
        const int Fd = ::open(Drive().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(Fd, 0);
        std::vector<std::string> Paths{"left over"};
        const std::string Cut = (Drive() / C.Before).string();
        EXPECT_TRUE(ListLastFolders(Fd, Drive().string(), Drives, Buffer.data(), Buffer.size(), C.Most,
                                    [&Cut](const std::string& Path) { return ListedBefore(Path, Cut); }, Paths));
        ::close(Fd);
        std::vector<std::string> Expected;
        for (const std::string& Name : C.Names) Expected.push_back((Drive() / Name).string());
        EXPECT_EQ(Paths, Expected) << C.Most << " before " << C.Before;
    }
}

// A helper reads a folder a page at a time: a listing read in many small reads is the one
// read at once, its files' types still beside their names.
TEST_F(ReadAheadSearch, AFolderReadInManyGoesListsAsReadAtOnce) {
    fs::create_directories(Drive());
    for (int I = 0; I < 300; ++I) {
        fs::create_directory(Drive() / Named('d', I));
        std::ofstream(Drive() / Named('f', I));
        if (I % 10 == 0) fs::create_symlink(Drive() / Named('f', I), Drive() / Named('l', I));
    }
    fs::create_directory(Drive() / ".hidden");
    const DriveTable Drives = DriveTable::FromSpec("c=" + Drive().string());
    const auto Read = [&](std::size_t Size) {
        std::vector<char> Buffer(Size);
        Listing Made;
        const int Fd = ::open(Drive().c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_TRUE(ListFolder(Fd, Drive().string(), Drives, Buffer.data(), Buffer.size(), Made));
        ::close(Fd);
        return Made;
    };
    const Listing AtOnce = Read(256 * 1024);
    ASSERT_EQ(AtOnce.Folders.size(), 300u);
    ASSERT_EQ(AtOnce.Files.size(), 330u);
    for (std::size_t Size : {std::size_t{512}, std::size_t{4096}}) {
        const Listing InPieces = Read(Size);
        EXPECT_EQ(InPieces.Folders, AtOnce.Folders) << Size;
        std::multimap<std::string, unsigned char> Once, Pieces;
        for (std::size_t I = 0; I < AtOnce.Files.size(); ++I) Once.emplace(AtOnce.Files[I], AtOnce.FileTypes[I]);
        ASSERT_EQ(InPieces.FileTypes.size(), InPieces.Files.size()) << Size;
        for (std::size_t I = 0; I < InPieces.Files.size(); ++I) Pieces.emplace(InPieces.Files[I], InPieces.FileTypes[I]);
        EXPECT_EQ(Pieces, Once) << Size;
    }
}

std::string Joined(const std::vector<std::string>& Lines) {
    std::string Text;
    for (const std::string& Line : Lines) Text += Line + "\n";
    return Text;
}

// Root reads every folder, so a run with unreadable folders is made by a child that gave up
// root; it writes its transcripts back through a pipe.
std::string AsNobody(const std::function<std::string()>& Work) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return "pipe failed";
    pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(10);
        std::string Text = Work();
        for (std::size_t At = 0; At < Text.size();) {
            ssize_t Wrote = ::write(Pipe[1], Text.data() + At, Text.size() - At);
            if (Wrote <= 0) std::_Exit(11);
            At += static_cast<std::size_t>(Wrote);
        }
        std::_Exit(0);
    }
    ::close(Pipe[1]);
    std::string Text;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "child failed " + std::to_string(Status);
    return Text;
}

// The same visits, labels, finds, counts and failure with the read-ahead as without, on a
// plain tree and on trees where a folder cannot be read or holds thousands of subfolders.
TEST_F(ReadAheadSearch, SearchSeesTheSameWithAndWithoutReadAhead) {
    struct Case {
        const char* Name;
        unsigned Seed;
        const char* Unreadable;  // relative to the drive, made unreadable after the tree
        int Wide;                // subfolders of one extra wide folder
    } Cases[] = {
        {"plain", 7, nullptr, 0},
        {"unreadable folder late in the walk", 11, "aaa-locked", 0},
        {"unreadable folder deep inside", 23, "Bin/deep/locked", 0},
        {"one wide folder", 5, nullptr, 3000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(Drive());
        fs::create_directories(Drive());
        unsigned Seed = C.Seed;
        int Left = 1500;
        MakeTree(Drive(), Seed, 6, Left);
        for (int I = 0; I < C.Wide; ++I) fs::create_directories(Drive() / "wide" / Named('w', I));
        if (C.Unreadable != nullptr) {
            fs::create_directories(Drive() / C.Unreadable / "inner");
            fs::create_directories(Drive() / "Bin" / "deep" / "after");
            fs::create_directories(Drive() / "Bin" / "zz" / "before");
        }
        for (auto& Entry : fs::recursive_directory_iterator(Drive())) {
            if (!Entry.is_symlink()) fs::permissions(Entry.path(), fs::perms::all);
        }
        fs::permissions(Drive(), fs::perms::all);
        if (C.Unreadable != nullptr) fs::permissions(Drive() / C.Unreadable, fs::perms::owner_exec | fs::perms::others_exec);

        auto Transcript = [&](bool ReadAhead) {
            return AsNobody([&] {
                Search S(Drive(), ReadAhead);
                std::string Text = Joined(S.Run());
                if (ReadAhead && S.Machine.ReadAhead().Helpers().Listed() == 0) Text += "read-ahead idle\n";
                // The search did take what the helpers listed, so the equality says something.
                if (ReadAhead && S.Machine.Reader().Taken() == 0) Text += "no listing taken\n";
                return Text;
            });
        };
        const std::string Without = Transcript(false);
        const std::string With = Transcript(true);
        EXPECT_NE(Without.find("found c:\\"), std::string::npos) << "the tree holds installations";
        EXPECT_EQ(With, Without);
    }
}

// The same on a tree given by KESTRUNE_READ_AHEAD_TREE (the benchmark's 320,000 folders, say),
// which must be readable by all; skipped without it.
TEST(ReadAheadOnGivenTree, SearchSeesTheSameWithAndWithoutReadAhead) {
    const char* Tree = std::getenv("KESTRUNE_READ_AHEAD_TREE");
    if (Tree == nullptr || Tree[0] != '/') GTEST_SKIP() << "KESTRUNE_READ_AHEAD_TREE names no tree";
    auto Transcript = [&](bool ReadAhead) {
        return AsNobody([&] {
            Search S(Tree, ReadAhead);
            std::string Text = Joined(S.Run());
            if (ReadAhead) Text += "taken " + std::to_string(S.Machine.Reader().Taken() > 0) + "\n";
            return Text;
        });
    };
    const std::string Without = Transcript(false) + "taken 1\n";
    const std::string With = Transcript(true);
    EXPECT_GT(Without.size(), 1000u);
    EXPECT_TRUE(With == Without) << "the transcripts differ; lengths " << With.size() << " and " << Without.size();
}

// Stop Search in the middle of a read-ahead over a large tree, then Close: the helpers end,
// and the program ends cleanly with no thread of them left.
TEST_F(ReadAheadSearch, StopSearchThenCloseLeavesNoThread) {
    for (int A = 0; A < 12; ++A) {
        for (int B = 0; B < 12; ++B) {
            for (int C = 0; C < 10; ++C) fs::create_directories(Drive() / Named('a', A) / Named('b', B) / Named('c', C));
        }
    }
    auto ThreadsNow = [] {
        std::size_t Count = 0;
        for ([[maybe_unused]] auto& Task : fs::directory_iterator("/proc/self/task")) ++Count;
        return Count;
    };
    // A sanitizer starts a thread of its own with the first other thread.
    std::thread([] {}).join();
    const std::size_t Before = ThreadsNow();
    Search S(Drive(), true);
    S.Machine.StopAtYield = 30;
    std::vector<std::string> Log = S.Run();
    EXPECT_TRUE(S.App.StopSearch);
    EXPECT_LT(S.App.DirectoryCount, 1 + 12 + 144 + 1440);
    EXPECT_GT(S.Machine.ReadAhead().Helpers().Listed(), 0);
    S.Screen.Abort.Text = Caption::Close;
    EXPECT_THROW(S.App.Dispatch(FormEvent::AbortButton_Click), ProgramEnded);
    EXPECT_EQ(S.Machine.ReadAhead().Helpers().LiveHelpers(), 0);
    EXPECT_EQ(ThreadsNow(), Before);
}

// The real program end, in a process of its own: Close ends it at once with the status of a
// run without an update, read-ahead and all.
TEST_F(ReadAheadSearch, CloseDuringReadAheadEndsTheProgram) {
    for (int A = 0; A < 20; ++A) {
        for (int B = 0; B < 20; ++B) fs::create_directories(Drive() / Named('a', A) / Named('b', B));
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Search S(Drive(), true);
            S.Machine.RealEnd = true;
            S.Machine.StopAtYield = 5;
            S.Screen.Abort.Text = Caption::Close;  // the click at yield 5 is Close
            S.Run();
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace kestrune::posix
