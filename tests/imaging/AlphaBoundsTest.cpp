// The bounds of a world's visible pixels, which limit where a transform
// samples: a bound too tight loses pixels of a copy, one too loose only
// costs time.
#include "host/imaging/AlphaBounds.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace quillet::test {
namespace {

struct Case {
    const char* what;
    int width, height;
    std::vector<std::pair<int, int>> visible;  // pixels given a non-zero alpha
    PF_LRect expected;
};

// Guards against missing a visible pixel on any side, in either depth, or counting coloured transparent ones.
TEST(AlphaBounds, HoldsExactlyTheVisiblePixels)
{
    const std::vector<Case> cases = {
        {"nothing visible", 23, 9, {}, PF_LRect{0, 0, 0, 0}},
        {"one pixel in a corner", 23, 9, {{22, 8}}, PF_LRect{22, 8, 23, 9}},
        {"top-left corner", 23, 9, {{0, 0}}, PF_LRect{0, 0, 1, 1}},
        {"a diagonal pair", 40, 30, {{33, 2}, {5, 27}}, PF_LRect{5, 2, 34, 28}},
        {"left and right found on other rows",
         40,
         30,
         {{20, 3}, {1, 15}, {38, 16}, {20, 25}},
         PF_LRect{1, 3, 39, 26}},
        {"a single column", 1, 17, {{0, 16}}, PF_LRect{0, 16, 1, 17}},
        {"a single row", 37, 1, {{17, 0}, {18, 0}}, PF_LRect{17, 0, 19, 1}},
    };
    for (const Case& c : cases) {
        for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen}) {
            // Transparent pixels carry colour, which must not count.
            Image image = FlatImage(c.width, c.height, PF_Pixel{0, 200, 100, 50}, depth);
            for (const auto& [x, y] : c.visible) {
                if (depth == BitDepth::Eight) {
                    image.Row8(y)[x].alpha = 1;
                } else {
                    image.Row16(y)[x].alpha = 1;
                }
            }
            PF_EffectWorld world = image.AsWorld();
            const PF_LRect bounds = host::AlphaBounds(world);
            EXPECT_EQ(bounds.left, c.expected.left) << c.what << ", depth " << static_cast<int>(depth);
            EXPECT_EQ(bounds.top, c.expected.top) << c.what << ", depth " << static_cast<int>(depth);
            EXPECT_EQ(bounds.right, c.expected.right) << c.what << ", depth " << static_cast<int>(depth);
            EXPECT_EQ(bounds.bottom, c.expected.bottom) << c.what << ", depth " << static_cast<int>(depth);
        }
    }
}

}  // namespace
}  // namespace quillet::test
