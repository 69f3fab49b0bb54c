// Two matrices: the source averaged along its motion.
#include "host/imaging/MotionBlur.h"
#include "host/imaging/Transform.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

// A 3 x 3 source whose only opaque pixel is its centre: a dot.
Image Dot(BitDepth depth)
{
    Image dot(3, 3, BitDepth::Eight);
    dot.Row8(1)[1] = PF_Pixel{255, 255, 255, 255};
    return dot.ConvertedTo(depth);
}

// Guards against a motion streak with gaps, or one that piles up copies instead of keeping the dot's alpha.
TEST(MotionBlur, DotBecomesContinuousStreakWithItsTotalAlpha)
{
    Image src = Dot(BitDepth::Sixteen);
    Image dst(64, 17, BitDepth::Sixteen);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    const PF_FloatMatrix motion[2] = {Affine(1, 0, 0, 1, 9, 7), Affine(1, 0, 0, 1, 39, 7)};
    ASSERT_EQ(host::TransformWorld(s, Mode(PF_Xfer_IN_FRONT), motion, 2, true, nullptr, PF_Quality_HI, d),
              PF_Err_NONE);
    double total = 0;
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PF_Pixel16& p = dst.Row16(y)[x];
            total += p.alpha;
            if (y != 8) {
                EXPECT_EQ(p.alpha, 0) << "(" << x << ", " << y << ")";
            }
        }
    }
    for (int x = 10; x <= 40; ++x) {
        EXPECT_GT(dst.Row16(8)[x].alpha, 900) << "gap at x " << x;  // about 32768 / 31
        EXPECT_EQ(dst.Row16(8)[x].red, 32768) << x;                 // straight colour stays white
    }
    EXPECT_NEAR(total / 32768.0, 1.0, 0.01);
}

// Guards against the two-matrix form drawing a still copy differently from one matrix.
TEST(MotionBlur, StillMotionDrawsLikeOneMatrix)
{
    Image src = SoftCoordinateImage(11, 9);
    Image blurred(20, 20, BitDepth::Eight);
    Image plain(20, 20, BitDepth::Eight);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld b = blurred.AsWorld();
    PF_EffectWorld p = plain.AsWorld();
    const PF_FloatMatrix m = Affine(0.8, 0.3, -0.3, 0.8, 4.25, 3.5);
    const PF_FloatMatrix both[2] = {m, m};
    ASSERT_EQ(host::TransformWorld(s, Mode(PF_Xfer_IN_FRONT), both, 2, true, nullptr, PF_Quality_HI, b),
              PF_Err_NONE);
    ASSERT_EQ(host::TransformWorld(s, Mode(PF_Xfer_IN_FRONT), &m, 1, true, nullptr, PF_Quality_HI, p),
              PF_Err_NONE);
    EXPECT_TRUE(SameBytes(blurred, plain));
}

// Guards against too few sub-steps for the travel, or no cap on absurd motions.
TEST(MotionBlur, StepsFollowTravelUpToTheCap)
{
    const PF_FloatMatrix start = Affine(1, 0, 0, 1, 0, 0);
    EXPECT_EQ(host::MotionSubMatrices(start, Affine(1, 0, 0, 1, -30, 0), 4, 4).size(), 31u);
    EXPECT_EQ(host::MotionSubMatrices(start, Affine(1, 0, 0, 1, -0.25, 0), 4, 4).size(), 2u);
    EXPECT_EQ(host::MotionSubMatrices(start, start, 4, 4).size(), 1u);
    EXPECT_EQ(host::MotionSubMatrices(start, Affine(1, 0, 0, 1, -1e9, 0), 4, 4).size(),
              static_cast<std::size_t>(host::kMaxMotionSamples));
}

}  // namespace
}  // namespace quillet::test
