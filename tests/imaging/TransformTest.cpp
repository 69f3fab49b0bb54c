// The world transform: where pixels land, how they are sampled, what the
// composite does with opacity and depth, and which calls it refuses.
#include "host/imaging/Transform.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace quillet::test {
namespace {

using host::TransformWorld;

PF_Err Draw(Image& src, const PF_FloatMatrix& m, bool src2dst, Image& dst, PF_Quality quality = PF_Quality_HI,
            const PF_CompositeMode& mode = Mode(PF_Xfer_IN_FRONT), const PF_LRect* rect = nullptr)
{
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    return TransformWorld(s, mode, &m, 1, src2dst, rect, quality, d);
}

// Guards against a pixel-centre convention that shifts or blurs the identity.
TEST(TransformWorldMapping, IdentityCopiesEveryPixelExactly)
{
    for (PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
        Image src = SoftCoordinateImage(13, 7);
        Image dst(13, 7, BitDepth::Eight);
        ASSERT_EQ(Draw(src, Identity(), false, dst, quality, Mode(PF_Xfer_COPY)), PF_Err_NONE);
        EXPECT_TRUE(SameBytes(src, dst)) << "quality " << quality;
    }
}

// Guards against reading the translation from the wrong place or ignoring src2dst.
TEST(TransformWorldMapping, TranslationMovesPixelsByWholeSteps)
{
    Image src = CoordinateImage(9, 5);
    for (bool src2dst : {true, false}) {
        Image dst(15, 11, BitDepth::Eight);
        const PF_FloatMatrix m = src2dst ? Affine(1, 0, 0, 1, 3, 2) : Affine(1, 0, 0, 1, -3, -2);
        ASSERT_EQ(Draw(src, m, src2dst, dst), PF_Err_NONE);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 15; ++x) {
                const bool inside = x >= 3 && x < 12 && y >= 2 && y < 7;
                const PF_Pixel expected = inside ? src.Row8(y - 2)[x - 3] : PF_Pixel{};
                ASSERT_EQ(dst.Row8(y)[x], expected) << "(" << x << ", " << y << ") src2dst " << src2dst;
            }
        }
    }
}

// Guards against using column vectors, which turn the picture the other way.
TEST(TransformWorldMapping, QuarterTurnFollowsRowVectors)
{
    Image src = CoordinateImage(7, 5);
    Image dst(5, 7, BitDepth::Eight);
    ASSERT_EQ(Draw(src, Affine(0, 1, -1, 0, 5, 0), true, dst), PF_Err_NONE);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            ASSERT_EQ(dst.Row8(x)[4 - y], src.Row8(y)[x]) << "source (" << x << ", " << y << ")";
        }
    }
}

// Guards against draft and best quality sampling alike.
TEST(TransformWorldMapping, ScaleByTwoBlocksInDraftAndBlendsInBest)
{
    Image src = CoordinateImage(5, 3);
    Image draft(10, 6, BitDepth::Eight);
    Image best(10, 6, BitDepth::Eight);
    ASSERT_EQ(Draw(src, Affine(2, 0, 0, 2, 0, 0), true, draft, PF_Quality_LO), PF_Err_NONE);
    ASSERT_EQ(Draw(src, Affine(2, 0, 0, 2, 0, 0), true, best, PF_Quality_HI), PF_Err_NONE);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(draft.Row8(y)[x], src.Row8(y / 2)[x / 2]) << "(" << x << ", " << y << ")";
        }
    }
    // Destination (3, 2) samples source (1.75, 1.25): 3/4 of column 1 and
    // 1/4 of column 2, 3/4 of row 0 and 1/4 of row 1 in pixel-centre terms.
    const PF_Pixel& blended = best.Row8(2)[3];
    EXPECT_NE(blended, draft.Row8(2)[3]);
    EXPECT_NEAR(blended.red, 10 + 3 * 1.25, 1.0);
    EXPECT_NEAR(blended.green, 10 + 3 * 0.75, 1.0);
}

// Guards against bilinear edges smearing the edge pixel outwards or reading outside the world.
TEST(TransformWorldMapping, OutsideTheSourceIsTransparent)
{
    Image src = FlatImage(4, 4, PF_Pixel{255, 200, 100, 50});
    Image dst(12, 12, BitDepth::Eight);
    ASSERT_EQ(Draw(src, Affine(1, 0, 0, 1, 4.5, 4.5), true, dst), PF_Err_NONE);
    EXPECT_EQ(dst.Row8(6)[6], (PF_Pixel{255, 200, 100, 50}));
    EXPECT_EQ(dst.Row8(4)[6].alpha, 128);  // half a pixel of source over this row
    EXPECT_EQ(dst.Row8(4)[6].red, 200);    // straight colour kept at the fringe
    EXPECT_EQ(dst.Row8(4)[4].alpha, 64);   // a quarter pixel at the corner
    EXPECT_EQ(dst.Row8(3)[6], PF_Pixel{});
    EXPECT_EQ(dst.Row8(9)[9], PF_Pixel{});
}

// Guards against drawing outside the destination rectangle or failing to clip it.
TEST(TransformWorldMapping, DestRectLimitsTheDrawnPixels)
{
    Image src = CoordinateImage(8, 8);
    Image dst(8, 8, BitDepth::Eight);
    const PF_LRect rect{-5, 2, 3, 100};
    ASSERT_EQ(Draw(src, Identity(), false, dst, PF_Quality_HI, Mode(PF_Xfer_IN_FRONT), &rect), PF_Err_NONE);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x < 3 && y >= 2;
            ASSERT_EQ(dst.Row8(y)[x], inside ? src.Row8(y)[x] : PF_Pixel{}) << "(" << x << ", " << y << ")";
        }
    }
}

// Guards against reading opacity for 16-bit destinations or opacitySu for 8-bit ones.
TEST(TransformWorldComposite, OpacityFieldFollowsTheDestinationDepth)
{
    Image src = FlatImage(3, 3, PF_Pixel{255, 255, 0, 0});
    Image dst8(3, 3, BitDepth::Eight);
    ASSERT_EQ(Draw(src, Identity(), false, dst8, PF_Quality_HI, Mode(PF_Xfer_IN_FRONT, 51, 0)), PF_Err_NONE);
    EXPECT_EQ(dst8.Row8(1)[1], (PF_Pixel{51, 255, 0, 0}));

    Image dst16(3, 3, BitDepth::Sixteen);
    ASSERT_EQ(Draw(src, Identity(), false, dst16, PF_Quality_HI, Mode(PF_Xfer_IN_FRONT, 0, 8192)),
              PF_Err_NONE);
    EXPECT_EQ(dst16.Row16(1)[1], (PF_Pixel16{8192, 32768, 0, 0}));
}

// Guards against mixed depths being copied unconverted.
TEST(TransformWorldComposite, ConvertsBetweenDepths)
{
    Image src8 = CoordinateImage(5, 4, BitDepth::Eight);
    Image dst16(5, 4, BitDepth::Sixteen);
    ASSERT_EQ(Draw(src8, Identity(), false, dst16, PF_Quality_HI, Mode(PF_Xfer_COPY)), PF_Err_NONE);
    EXPECT_TRUE(SameBytes(dst16, src8.ConvertedTo(BitDepth::Sixteen)));

    Image src16 = CoordinateImage(5, 4, BitDepth::Sixteen);
    Image dst8(5, 4, BitDepth::Eight);
    ASSERT_EQ(Draw(src16, Identity(), false, dst8, PF_Quality_HI, Mode(PF_Xfer_COPY)), PF_Err_NONE);
    EXPECT_TRUE(SameBytes(dst8, CoordinateImage(5, 4, BitDepth::Eight)));
}

// Guards against rgb_only changing the destination's alpha.
TEST(TransformWorldComposite, RgbOnlyKeepsDestinationAlpha)
{
    Image src = FlatImage(2, 2, PF_Pixel{255, 10, 20, 30});
    Image dst = FlatImage(2, 2, PF_Pixel{77, 200, 200, 200});
    PF_CompositeMode mode = Mode(PF_Xfer_IN_FRONT);
    mode.rgb_only = 1;
    ASSERT_EQ(Draw(src, Identity(), false, dst, PF_Quality_HI, mode), PF_Err_NONE);
    EXPECT_EQ(dst.Row8(0)[0], (PF_Pixel{77, 10, 20, 30}));
}

// Guards against COPY leaving pixels the source does not reach untouched.
TEST(TransformWorldComposite, CopyClearsWhatTheSourceMisses)
{
    Image src = FlatImage(2, 2, PF_Pixel{255, 1, 2, 3});
    Image dst = FlatImage(6, 6, PF_Pixel{255, 9, 9, 9});
    const PF_LRect rect{0, 0, 4, 4};
    ASSERT_EQ(Draw(src, Identity(), false, dst, PF_Quality_HI, Mode(PF_Xfer_COPY), &rect), PF_Err_NONE);
    EXPECT_EQ(dst.Row8(1)[1], (PF_Pixel{255, 1, 2, 3}));
    EXPECT_EQ(dst.Row8(3)[3], PF_Pixel{});
    EXPECT_EQ(dst.Row8(5)[5], (PF_Pixel{255, 9, 9, 9}));  // outside the rectangle
}

// Guards against refused calls succeeding or touching the destination.
TEST(TransformWorldErrors, RefusedCallsLeaveTheDestinationUntouched)
{
    Image src = CoordinateImage(4, 4);
    const Image before = FlatImage(4, 4, PF_Pixel{100, 1, 2, 3});
    const PF_FloatMatrix singular = Affine(1, 2, 2, 4, 0, 0);
    struct Case {
        const char* what;
        PF_TransferMode xfer;
        int num_matrices;
        bool src2dst;
        const PF_FloatMatrix* matrix;
    };
    const PF_FloatMatrix identity = Identity();
    const std::vector<Case> cases = {
        {"mode -1", -1, 1, false, &identity},
        {"mode 17", 17, 1, false, &identity},
        {"mode 22", 22, 1, false, &identity},
        {"mode 37", 37, 1, false, &identity},
        {"mode INT_MIN", INT_MIN, 1, false, &identity},
        {"no matrices", PF_Xfer_IN_FRONT, 0, false, &identity},
        {"three matrices", PF_Xfer_IN_FRONT, 3, false, &identity},
        {"null matrices", PF_Xfer_IN_FRONT, 1, false, nullptr},
        {"singular src2dst", PF_Xfer_IN_FRONT, 1, true, &singular},
    };
    for (const Case& c : cases) {
        Image dst = before;
        PF_EffectWorld s = src.AsWorld();
        PF_EffectWorld d = dst.AsWorld();
        EXPECT_EQ(
            TransformWorld(s, Mode(c.xfer), c.matrix, c.num_matrices, c.src2dst, nullptr, PF_Quality_HI, d),
            PF_Err_BAD_CALLBACK_PARAM)
            << c.what;
        EXPECT_TRUE(SameBytes(dst, before)) << c.what;
    }
}

// Guards against reading a world whose rows are shorter than its width.
TEST(TransformWorldErrors, UnusableWorldIsRefused)
{
    Image src = CoordinateImage(4, 4);
    Image dst(4, 4, BitDepth::Eight);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    s.rowbytes = 4;
    const PF_FloatMatrix m = Identity();
    EXPECT_EQ(TransformWorld(s, Mode(PF_Xfer_IN_FRONT), &m, 1, false, nullptr, PF_Quality_HI, d),
              PF_Err_BAD_CALLBACK_PARAM);
    s = src.AsWorld();
    d.data = nullptr;
    EXPECT_EQ(TransformWorld(s, Mode(PF_Xfer_IN_FRONT), &m, 1, false, nullptr, PF_Quality_HI, d),
              PF_Err_BAD_CALLBACK_PARAM);
}

// Guards against crashing on non-finite or huge matrices (copies on the camera's plane or shrunk to nothing).
TEST(TransformWorldErrors, NonFiniteOrHugeMatrixDrawsNothing)
{
    Image src = CoordinateImage(4, 4);
    const Image before = FlatImage(5, 5, PF_Pixel{100, 1, 2, 3});
    for (double bad : {HUGE_VAL, std::nan(""), 1e30}) {
        Image dst = before;
        ASSERT_EQ(Draw(src, Affine(bad, 0, 0, bad, bad, 0), false, dst), PF_Err_NONE);
        EXPECT_TRUE(SameBytes(dst, before)) << bad;
    }
}

}  // namespace
}  // namespace quillet::test
