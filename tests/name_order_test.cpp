// The order of names in folder lists, which every machine's lister shares: one table of names
// in the order a list shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shared/name_order.h"

namespace kestrune {
namespace {

const std::vector<std::string> InListOrder = {
    "&b", "0", "9",
    "A", "a", "Ab", "aB", "ab", "abc", "B", "b",  // case does not count; equal names by bytes
    "Zed", "zed", "_x", "~",                      // letters compare as capitals, as on Windows
    "\xc3\x89", "\xc3\xa9", "\xc3\xa9" "a",       // É é éa
    "\xc3\xbf", "\xc5\xb8", "\xc5\xbd", "\xc5\xbe",  // ÿ Ÿ Ž ž
    "\xce\xa3", "\xcf\x82", "\xcf\x83",           // Σ ς σ
    "\xd0\xaf", "\xd1\x8f",                       // Я я
    "\xc0\x80", "\xed\xa0\x80", "\xff", "\xff\xfe",  // no UTF-8: after every character
};

TEST(NameOrder, FolderListsShowNamesWithoutRegardToCase) {
    std::vector<std::string> Names(InListOrder.rbegin(), InListOrder.rend());
    std::rotate(Names.begin(), Names.begin() + 7, Names.end());
    std::sort(Names.begin(), Names.end(), ListedBefore);
    EXPECT_EQ(Names, InListOrder);
    // A strict order: every pair compares one way only, no name before itself.
    for (std::size_t I = 0; I < InListOrder.size(); ++I) {
        EXPECT_FALSE(ListedBefore(InListOrder[I], InListOrder[I])) << InListOrder[I];
        for (std::size_t J = I + 1; J < InListOrder.size(); ++J) {
            EXPECT_TRUE(ListedBefore(InListOrder[I], InListOrder[J])) << InListOrder[I] << " / " << InListOrder[J];
            EXPECT_FALSE(ListedBefore(InListOrder[J], InListOrder[I])) << InListOrder[J] << " / " << InListOrder[I];
        }
    }
}

}  // namespace
}  // namespace kestrune
