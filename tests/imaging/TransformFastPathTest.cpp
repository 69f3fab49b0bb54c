// The world transform's fast paths (row bounds, spans, stepping along rows,
// per-mode loops, motion sums per row) against the plain per-pixel
// reference: the bytes must agree exactly.
#include "host/imaging/Transform.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/imaging/ReferenceTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

// With row vectors, destination point (x, y) maps onto source point (anchor_x, anchor_y); around
// it the source is turned by `degrees` and sampled at steps of 1 / scale, so a scale of 1.7 takes
// source steps of about 0.59 per destination pixel.
PF_FloatMatrix Placement(double x, double y, double degrees, double scale, double anchor_x, double anchor_y)
{
    const double a = -degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a), k = 1.0 / scale;
    return Affine(k * c, k * s, -k * s, k * c, k * (-x * c + y * s) + anchor_x,
                  k * (-x * s - y * c) + anchor_y);
}

// One transform call: `matrices` holds one matrix per sub-step, so two entries run the
// motion-summing path, and `rect` is the destination rectangle passed to the transform.
struct Job {
    std::string what;
    std::vector<PF_FloatMatrix> matrices;  // destination -> source
    PF_LRect rect;
};

std::vector<Job> Jobs()
{
    // The perspective case adds a projective column to a placement. With row vectors, w becomes 1
    // + 0.004 x - 0.002 y, which is about 1.16 at destination (41, 0). The source is then no
    // longer stepped by a constant amount along a row.
    PF_FloatMatrix perspective = Placement(20, 15, 10, 1.3, 8, 6);
    perspective.mat[0][2] = 0.004;
    perspective.mat[1][2] = -0.002;
    return {
        {"turned and scaled", {Placement(20.3, 14.7, 33, 1.7, 8, 6)}, PF_LRect{0, 0, 41, 29}},
        {"shrunk, clipped rect", {Placement(10.5, 20.25, -71, 0.45, 8, 6)}, PF_LRect{3, -4, 30, 25}},
        {"mirrored", {Affine(-1.1, 0.2, 0.1, 0.9, 30, -2)}, PF_LRect{0, 0, 41, 29}},
        {"hanging off the edges", {Placement(-2, 27, 200, 2.2, 8, 6)}, PF_LRect{0, 0, 41, 29}},
        {"perspective", {perspective}, PF_LRect{0, 0, 41, 29}},
        {"motion", {Placement(12, 10, 0, 1, 8, 6), Placement(30, 18, 25, 1.4, 8, 6)}, PF_LRect{0, 0, 41, 29}},
        {"motion, rect",
         {Placement(25, 10, 80, 0.7, 8, 6), Placement(18, 19, 60, 0.9, 8, 6)},
         PF_LRect{5, 5, 37, 27}},
    };
}

// Guards against the fast paths (spans, row bounds, stepping, fused loops, motion sums) drifting.
TEST(TransformFastPath, MatchesThePlainReferenceBitForBit)
{
    // These modes are a mix: COPY, BEHIND, DISSOLVE and HUE are included with the others so that
    // special cases are exercised as well as ordinary blends.
    const std::vector<PF_TransferMode> modes = {PF_Xfer_IN_FRONT,    PF_Xfer_COPY, PF_Xfer_BEHIND,
                                                PF_Xfer_DISSOLVE,    PF_Xfer_ADD,  PF_Xfer_MULTIPLY,
                                                PF_Xfer_COLOR_DODGE, PF_Xfer_HUE};
    for (BitDepth src_depth : {BitDepth::Eight, BitDepth::Sixteen}) {
        for (BitDepth dst_depth : {BitDepth::Eight, BitDepth::Sixteen}) {
            const Image src = SoftCoordinateImage(17, 13, src_depth);
            const Image backdrop = SoftCoordinateImage(41, 29, dst_depth);
            for (const Job& job : Jobs()) {
                for (PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
                    for (PF_TransferMode xfer : modes) {
                        // Partial opacity is used, 200 for 8-bit destinations and 27000 for 16-bit
                        // ones. The seed is fixed, so dissolve picks the same pixels in both runs.
                        PF_CompositeMode mode = Mode(xfer, 200, 27000);
                        mode.rand_seed = 99;
                        // The fast path and the reference each draw onto their own copy of the
                        // same backdrop, so any byte difference comes from the drawing alone.
                        Image fast = backdrop;
                        Image plain = backdrop;
                        Image source = src;
                        PF_EffectWorld s = source.AsWorld();
                        PF_EffectWorld f = fast.AsWorld();
                        PF_EffectWorld p = plain.AsWorld();
                        const int n = static_cast<int>(job.matrices.size());
                        ASSERT_EQ(host::TransformWorld(s, mode, job.matrices.data(), n, false, &job.rect,
                                                       quality, f),
                                  PF_Err_NONE);
                        ReferenceTransform(s, mode, job.matrices.data(), n, false, job.rect, quality, p);
                        ASSERT_TRUE(SameBytes(fast, plain))
                            << job.what << ", mode " << xfer << ", quality " << quality << ", depths "
                            << static_cast<int>(src_depth) << " -> " << static_cast<int>(dst_depth);
                    }
                }
            }
        }
    }
}

// Guards against TransferRect misplacing the rectangle or reading outside it.
TEST(TransformFastPath, TransferRectIsAWholePixelMove)
{
    // The source is 12x10 and is moved onto a 15x9 destination that is flat grey and opaque.
    Image src = SoftCoordinateImage(12, 10);
    Image dst = FlatImage(15, 9, PF_Pixel{255, 5, 5, 5});
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    const PF_LRect rect{2, 3, 9, 8};
    ASSERT_EQ(host::TransferRect(s, rect, Mode(PF_Xfer_COPY), 10, -1, PF_Quality_HI, d), PF_Err_NONE);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 15; ++x) {
            // Source rectangle corner (2, 3) lands on destination (10, -1). Destination (10, 0)
            // therefore reads source (2, 4). Destination row -1 and columns from 15 onwards fall
            // off the world and are clipped.
            const int sx = x - 10 + 2, sy = y + 1 + 3;
            const bool inside = sx >= 2 && sx < 9 && sy >= 3 && sy < 8;
            const PF_Pixel expected = inside ? src.Row8(sy)[sx] : PF_Pixel{255, 5, 5, 5};
            ASSERT_EQ(dst.Row8(y)[x], expected) << "(" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(host::TransferRect(s, rect, Mode(20), 0, 0, PF_Quality_HI, d), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
}  // namespace quillet::test
