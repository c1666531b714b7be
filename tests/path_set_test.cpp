// The set of paths the read-ahead's plan looks folders up in, against the standard set.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/shared/path_set.h"

namespace kestrune {
namespace {

// Random inserts, erasures and look-ups over a pool of paths, many more than the set's first
// room, so that runs of neighbouring slots form, wrap around the end and lose paths from their
// middle; after every step the set must answer as the standard one does.
TEST(PathSetTest, AnswersAsAStandardSetThroughGrowthAndErasures) {
    std::vector<std::string> Pool;
    for (int I = 0; I < 3000; ++I) Pool.push_back("/c/folder " + std::to_string(I % 97) + "/" + std::to_string(I));
    PathSet Set;
    std::unordered_set<std::string> Reference;
    std::mt19937 Random(20261218);
    for (int Step = 0; Step < 200000; ++Step) {
        const std::string& Path = Pool[Random() % Pool.size()];
        if (Step % 50000 == 49999) {
            Reference.clear();
            Set.Clear();
        } else if (Random() % 2 == 0) {
            if (Reference.insert(Path).second) Set.Insert(Path);
        } else {
            Reference.erase(Path);
            Set.Erase(Path);
        }
        ASSERT_EQ(Set.Size(), Reference.size()) << "step " << Step;
        const std::string& Probe = Pool[Random() % Pool.size()];
        ASSERT_EQ(Set.Contains(Probe), Reference.count(Probe) != 0) << "step " << Step << ": " << Probe;
    }
    for (const std::string& Path : Pool) ASSERT_EQ(Set.Contains(Path), Reference.count(Path) != 0) << Path;
}

// A view is equal to a path by its text, not by where the text lies.
TEST(PathSetTest, FindsAPathByItsText) {
    const std::string Kept = "/c/Windows/WinSxS";
    PathSet Set;
    Set.Insert(Kept);
    EXPECT_TRUE(Set.Contains(std::string("/c/Windows/WinSxS")));
    EXPECT_FALSE(Set.Contains("/c/Windows/winsxs"));
    EXPECT_FALSE(Set.Contains("/c/Windows/WinSxS/"));
    Set.Erase(std::string("/c/Windows/WinSxS"));
    EXPECT_FALSE(Set.Contains(Kept));
    EXPECT_EQ(Set.Size(), 0u);
}

}  // namespace
}  // namespace kestrune
