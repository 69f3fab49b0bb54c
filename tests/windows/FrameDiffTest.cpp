// The frame comparison the Windows checks rely on: if it under-reports, a
// Windows build that renders differently passes.
#include "FrameDiff.h"

#include <gtest/gtest.h>

namespace quillet::frames {
namespace {

using host::BitDepth;
using host::Image;

// A pixel-for-pixel copy compares as equal; one channel of one pixel off by
// 3, and another pixel off by 1 in alpha alone, are both counted, and only
// the first as more than one unit off.
TEST(FrameDiff, CountsEveryChangedPixelAndTheLargestChange)
{
    Image a(5, 3, BitDepth::Eight);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            a.Row8(y)[x] = PF_Pixel{255, static_cast<A_u_char>(x + 10 * y), 50, 60};
        }
    }
    Image b = a;
    EXPECT_EQ(Compare(a, b).differing, 0);
    EXPECT_EQ(Compare(a, b).max_channel, 0);

    b.Row8(2)[4].blue += 3;
    b.Row8(0)[1].alpha -= 1;
    const Difference d = Compare(a, b);
    EXPECT_EQ(d.pixels, 15);
    EXPECT_EQ(d.differing, 2);
    EXPECT_EQ(d.beyond_one_unit, 1);
    EXPECT_DOUBLE_EQ(d.max_channel, 3.0);
}

// 16-bit frames are measured in 8-bit units: a change of 32768 / 255 per
// channel is one unit, not 128.
TEST(FrameDiff, MeasuresSixteenBitFramesInEightBitUnits)
{
    Image a(2, 2, BitDepth::Sixteen);
    Image b = a;
    b.Row16(1)[1].green = 32768;
    b.Row16(0)[0].red = 128;  // about half a unit
    const Difference d = Compare(a, b);
    EXPECT_DOUBLE_EQ(d.max_channel, 255.0);
    EXPECT_EQ(d.differing, 2);
    EXPECT_EQ(d.beyond_one_unit, 1);
}

}  // namespace
}  // namespace quillet::frames
