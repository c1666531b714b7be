// What a label shows of a text too long for it, with a measure that takes a fixed number of
// characters.
#include "platform/shared/text_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// Room for Width characters; the ellipsis counts as one.
auto Room(std::size_t Width) {
    return [Width](const std::string& Text) {
        std::size_t Characters = 0;
        for (char C : Text) Characters += (static_cast<unsigned char>(C) & 0xC0) != 0x80 ? 1 : 0;
        return Characters <= Width;
    };
}

TEST(CutToFitTest, KeepsWhatFitsAroundAnEllipsis) {
    const struct {
        std::string Text;
        CutAt Where;
        std::size_t Width;
        std::string Shown;
    } Cases[] = {
        {"found in 52 directories 0s", CutAt::End, 40, "found in 52 directories 0s"},  // fits: as it is
        {"found in 52 directories 0s", CutAt::End, 12, "found in 52\u2026"},
        {"found in 52 directories 0s", CutAt::Middle, 12, "found\u2026ies 0s"},
        // Blanks beside the ellipsis are dropped, and then fewer characters are kept.
        {"abc def ghi", CutAt::End, 5, "abc\u2026"},
        {"c:\\users\\me\\documents\\letters\\", CutAt::Middle, 16, "c:\\users\u2026etters\\"},
        // Whole characters only.
        {"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", CutAt::End, 4, "\u00c4\u00c4\u00c4\u2026"},
        {"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", CutAt::Middle, 4, "\u00c4\u00c4\u2026\u00c4"},
        // No room at all: the ellipsis alone.
        {"abc", CutAt::End, 0, "\u2026"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(CutToFit(C.Text, C.Where, Room(C.Width)), C.Shown) << C.Text << " in " << C.Width;
    }
}

}  // namespace
}  // namespace kestrune
