// The floor of any search that lists every folder of a tree: N threads take folders from one
// shared stack, list each with openat + getdents64 and push its subfolders, and do nothing
// else: no stat (the entry's type says what is a folder), no names kept, no order, no output
// per entry. What a search does beyond this, it pays for.
//   raw_lister [-j THREADS] [-b] TREE    prints the folders and entries listed and the wall time
// -b takes the oldest folder first (breadth first) instead of the newest.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class SharedStack {
public:
    explicit SharedStack(bool Oldest) : OldestFirst(Oldest) {}
    void Push(std::vector<std::string>& Folders) {
        if (Folders.empty()) return;
        std::lock_guard<std::mutex> Held(Lock);
        for (std::string& Folder : Folders) Stack.push_back(std::move(Folder));
        Folders.clear();
        if (Idle > 0) More.notify_all();
    }
    void PushOne(std::string Folder) {
        std::lock_guard<std::mutex> Held(Lock);
        Stack.push_back(std::move(Folder));
    }
    // The next folder; false once the stack is empty and no thread is listing (the end).
    bool Pop(std::string& Folder, bool FinishedOne) {
        std::unique_lock<std::mutex> Held(Lock);
        if (FinishedOne) --Busy;
        while (Stack.empty()) {
            if (Busy == 0) {
                More.notify_all();
                return false;
            }
            ++Idle;
            More.wait(Held);
            --Idle;
        }
        if (OldestFirst) {
            Folder = std::move(Stack.front());
            Stack.pop_front();
        } else {
            Folder = std::move(Stack.back());
            Stack.pop_back();
        }
        ++Busy;
        return true;
    }

private:
    std::mutex Lock;
    std::condition_variable More;
    const bool OldestFirst;
    std::deque<std::string> Stack;
    int Busy = 0;
    int Idle = 0;
};

std::atomic<long> FolderCount{0};
std::atomic<long> EntryCount{0};
std::atomic<long> FailureCount{0};

void Lister(SharedStack& Work) {
    constexpr std::size_t BufferSize = 64 * 1024;
    std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    std::vector<std::string> Found;
    std::string Folder;
    long Folders = 0, Entries = 0, Failures = 0;
    bool FinishedOne = false;
    while (Work.Pop(Folder, FinishedOne)) {
        FinishedOne = true;
        const int Fd = ::openat(AT_FDCWD, Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (Fd < 0) {
            ++Failures;
            continue;
        }
        ++Folders;
        for (ssize_t Got; (Got = ::getdents64(Fd, Buffer.get(), BufferSize)) > 0;) {
            for (ssize_t At = 0; At < Got;) {
                auto* Entry = reinterpret_cast<struct dirent64*>(Buffer.get() + At);
                At += Entry->d_reclen;
                const char* Name = Entry->d_name;
                if (Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0))) continue;
                ++Entries;
                if (Entry->d_type == DT_DIR) Found.push_back(Folder + "/" + Name);
            }
        }
        ::close(Fd);
        Work.Push(Found);
    }
    FolderCount += Folders;
    EntryCount += Entries;
    FailureCount += Failures;
}

}  // namespace

int main(int argc, char** argv) {
    int Threads = 16;
    bool OldestFirst = false;
    int Arg = 1;
    for (; Arg < argc && argv[Arg][0] == '-'; ++Arg) {
        if (std::strcmp(argv[Arg], "-j") == 0 && Arg + 1 < argc) {
            Threads = std::atoi(argv[++Arg]);
        } else if (std::strcmp(argv[Arg], "-b") == 0) {
            OldestFirst = true;
        } else {
            Threads = 0;
            break;
        }
    }
    if (Arg >= argc || Threads < 1) {
        std::fprintf(stderr, "usage: raw_lister [-j THREADS] [-b] TREE\n");
        return 2;
    }
    std::string Root = argv[Arg];
    while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
    const auto Start = std::chrono::steady_clock::now();
    SharedStack Work(OldestFirst);
    Work.PushOne(Root);
    std::vector<std::thread> Pool;
    for (int I = 0; I < Threads; ++I) Pool.emplace_back(Lister, std::ref(Work));
    for (std::thread& T : Pool) T.join();
    const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    std::printf("%ld folders, %ld entries, %ld failed, threads=%d, list_ms=%.3f\n", FolderCount.load(),
                EntryCount.load(), FailureCount.load(), Threads, Ms);
    return FailureCount.load() == 0 ? 0 : 1;
}
