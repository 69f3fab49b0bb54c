// The bounds of a world's visible pixels, which limit where a transform
// samples: a bound too tight loses pixels of a copy, one too loose only
// costs time.
#include "host/imaging/AlphaBounds.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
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

// The plain bounds: every pixel looked at.
PF_LRect PlainBounds(const Image& image)
{
    PF_LRect bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = image.deep() ? image.Row16(y)[x].alpha : image.Row8(y)[x].alpha;
            if (alpha != 0) {
                bounds = PF_LRect{std::min<int>(bounds.left, x), std::min<int>(bounds.top, y),
                                  std::max<int>(bounds.right, x + 1), std::max<int>(bounds.bottom, y + 1)};
            }
        }
    }
    return bounds.right == INT_MIN ? PF_LRect{0, 0, 0, 0} : bounds;
}

// Guards against the chunked scan (whole words tested at once, chunks skipped from either end of a row)
// missing a visible pixel in a chunk, a tail or a padded row, or taking colour bits for alpha.
TEST(AlphaBounds, MatchesAPixelByPixelScan)
{
    std::mt19937 random(1717);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 600; ++trial) {
        const BitDepth depth = trial % 2 ? BitDepth::Sixteen : BitDepth::Eight;
        const int width = 1 + below(90), height = 1 + below(20);
        Image image(width, height, depth, 4 * below(4));
        // Transparent pixels with every colour bit set, padding bytes set too.
        std::memset(image.data(), 0xFF, image.byte_size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (depth == BitDepth::Eight) {
                    image.Row8(y)[x].alpha = 0;
                } else {
                    image.Row16(y)[x].alpha = 0;
                }
            }
        }
        const int shown = below(4) == 0 ? 0 : 1 + below(6);
        for (int k = 0; k < shown; ++k) {
            const int x = below(width), y = below(height);
            const int bit = below(depth == BitDepth::Eight ? 8 : 16);
            if (depth == BitDepth::Eight) {
                image.Row8(y)[x].alpha = static_cast<A_u_char>(1u << bit);
            } else {
                image.Row16(y)[x].alpha = static_cast<A_u_short>(1u << bit);
            }
        }
        PF_EffectWorld world = image.AsWorld();
        const PF_LRect bounds = host::AlphaBounds(world);
        const PF_LRect expected = PlainBounds(image);
        ASSERT_TRUE(bounds.left == expected.left && bounds.top == expected.top &&
                    bounds.right == expected.right && bounds.bottom == expected.bottom)
            << "trial " << trial << ": " << width << "x" << height << " got " << bounds.left << ","
            << bounds.top << "," << bounds.right << "," << bounds.bottom << " expected " << expected.left
            << "," << expected.top << "," << expected.right << "," << expected.bottom;
    }
}

}  // namespace
}  // namespace quillet::test
