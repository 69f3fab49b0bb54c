// The mask rasteriser: coverage, fill rule, feather, inversion, opacity,
// bounds and refused input.
#include "host/imaging/MaskRaster.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillet::test {
namespace {

using host::BezierPath;
using host::BezierVertex;

constexpr double kPi = 3.14159265358979323846;

BezierPath Polygon(const std::vector<std::pair<double, double>>& points)
{
    BezierPath path;
    for (const auto& [x, y] : points) {
        path.vertices.push_back(BezierVertex{x, y, 0, 0, 0, 0});
    }
    return path;
}

BezierPath Circle(double cx, double cy, double r)
{
    const double k = 0.5523 * r;
    BezierPath path;
    path.vertices = {{cx + r, cy, 0, -k, 0, k},
                     {cx, cy + r, k, 0, -k, 0},
                     {cx - r, cy, 0, k, 0, -k},
                     {cx, cy - r, -k, 0, k, 0}};
    return path;
}

double ShoelaceArea(const std::vector<std::pair<double, double>>& p)
{
    double twice = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        twice += a.first * b.second - b.first * a.second;
    }
    return std::fabs(twice) / 2;
}

// An opaque white 16-bit world (the fine scale shows coverage errors).
Image White(int width, int height)
{
    return FlatImage(width, height, PF_Pixel{255, 255, 255, 255}, BitDepth::Sixteen);
}

double AlphaArea(const Image& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.Row16(y)[x].alpha / 32768.0;
        }
    }
    return sum;
}

PF_Err Mask(const BezierPath& path, Image& image, double feather = 0, bool invert = false, double opacity = 1,
            PF_LRect* bbox = nullptr)
{
    PF_EffectWorld world = image.AsWorld();
    return host::MaskWorldWithPath(path, feather, feather, invert, opacity, PF_Quality_HI, world, bbox);
}

// Guards against coverage that misses the shape's area by more than 1 %.
TEST(MaskRaster, CoverageAreaMatchesTheShape)
{
    const std::vector<std::pair<double, double>> quad = {{3.3, 2.7}, {27.9, 6.1}, {22.4, 25.2}, {5.6, 19.8}};
    Image a = White(31, 29);
    ASSERT_EQ(Mask(Polygon(quad), a), PF_Err_NONE);
    EXPECT_NEAR(AlphaArea(a) / ShoelaceArea(quad), 1.0, 0.01);

    Image b = White(41, 37);
    ASSERT_EQ(Mask(Circle(20.5, 18.25, 12.3), b), PF_Err_NONE);
    EXPECT_NEAR(AlphaArea(b) / (kPi * 12.3 * 12.3), 1.0, 0.01);
}

// Guards against wrong coverage of inside, outside and half-covered pixels, or a mask that touches colour.
TEST(MaskRaster, EdgePixelsGetTheirCoveredFraction)
{
    Image image = White(10, 10);
    ASSERT_EQ(Mask(Polygon({{2, 2}, {7.5, 2}, {7.5, 8}, {2, 8}}), image), PF_Err_NONE);
    EXPECT_EQ(image.Row16(5)[4].alpha, 32768);
    EXPECT_EQ(image.Row16(5)[7].alpha, 16384);
    EXPECT_EQ(image.Row16(5)[8].alpha, 0);
    EXPECT_EQ(image.Row16(1)[4].alpha, 0);
    EXPECT_EQ(image.Row16(1)[4].red, 32768);
}

// Guards against a self-overlapping outline counting its overlap twice.
TEST(MaskRaster, OverlapIsCoveredOnce)
{
    Image image = White(12, 12);
    BezierPath twice = Polygon({{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}, {9, 1}, {9, 9}, {1, 9}});
    ASSERT_EQ(Mask(twice, image), PF_Err_NONE);
    EXPECT_EQ(image.Row16(5)[5].alpha, 32768);
    EXPECT_NEAR(AlphaArea(image), 64.0, 0.01);
}

// Guards against a feather that does not soften both sides of the edge or changes the covered area.
TEST(MaskRaster, FeatherSoftensTheEdge)
{
    const BezierPath square = Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    Image sharp = White(40, 40);
    Image soft = White(40, 40);
    ASSERT_EQ(Mask(square, sharp), PF_Err_NONE);
    ASSERT_EQ(Mask(square, soft, 6), PF_Err_NONE);
    EXPECT_EQ(sharp.Row16(20)[8].alpha, 0);
    EXPECT_EQ(sharp.Row16(20)[11].alpha, 32768);
    EXPECT_GT(soft.Row16(20)[8].alpha, 2000);    // outside, now partly covered
    EXPECT_LT(soft.Row16(20)[11].alpha, 30000);  // inside, now partly open
    // The edge, between pixels 9 and 10, stays at half.
    EXPECT_NEAR((soft.Row16(20)[9].alpha + soft.Row16(20)[10].alpha) / 2.0, 16384, 300);
    EXPECT_EQ(soft.Row16(20)[20].alpha, 32768);  // the middle stays whole
    EXPECT_NEAR(AlphaArea(soft) / AlphaArea(sharp), 1.0, 0.01);
}

// Guards against a feather treating the outline beyond the world's border as empty.
TEST(MaskRaster, FeatherSeesTheShapeBeyondTheBorder)
{
    Image image = White(20, 20);
    ASSERT_EQ(Mask(Polygon({{-50, -50}, {70, -50}, {70, 70}, {-50, 70}}), image, 8), PF_Err_NONE);
    EXPECT_EQ(image.Row16(0)[0].alpha, 32768);
}

// Guards against wrong inversion, ignored opacity or bounds that do not follow the non-zero mask.
TEST(MaskRaster, InversionOpacityAndBounds)
{
    const BezierPath square = Polygon({{4, 3}, {9, 3}, {9, 7}, {4, 7}});
    Image plain = White(13, 11);
    Image inverted = White(13, 11);
    PF_LRect plain_box{}, inverted_box{};
    ASSERT_EQ(Mask(square, plain, 0, false, 1, &plain_box), PF_Err_NONE);
    ASSERT_EQ(Mask(square, inverted, 0, true, 0.5, &inverted_box), PF_Err_NONE);
    EXPECT_EQ(plain_box.left, 4);
    EXPECT_EQ(plain_box.top, 3);
    EXPECT_EQ(plain_box.right, 9);
    EXPECT_EQ(plain_box.bottom, 7);
    EXPECT_EQ(inverted_box.left, 0);
    EXPECT_EQ(inverted_box.right, 13);
    EXPECT_EQ(inverted_box.bottom, 11);
    EXPECT_EQ(inverted.Row16(5)[6].alpha, 0);
    EXPECT_EQ(inverted.Row16(0)[0].alpha, 16384);
    EXPECT_NEAR(AlphaArea(plain) + 2 * AlphaArea(inverted), 13 * 11, 0.01);
}

// Guards against an open path being filled as if closed.
TEST(MaskRaster, OpenPathCoversNothing)
{
    BezierPath open = Polygon({{1, 1}, {8, 1}, {8, 8}});
    open.closed = false;
    Image image = White(9, 9);
    PF_LRect box{1, 1, 1, 1};
    ASSERT_EQ(Mask(open, image, 0, false, 1, &box), PF_Err_NONE);
    EXPECT_EQ(AlphaArea(image), 0.0);
    EXPECT_EQ(box.right - box.left, 0);
    Image kept = White(9, 9);
    ASSERT_EQ(Mask(open, kept, 0, true, 1, &box), PF_Err_NONE);
    EXPECT_EQ(AlphaArea(kept), 81.0);
    EXPECT_EQ(box.right, 9);
}

// Guards against 8-bit worlds being masked on the 16-bit scale.
TEST(MaskRaster, EightBitWorldsAreMasked)
{
    Image image = FlatImage(6, 6, PF_Pixel{200, 1, 2, 3});
    PF_EffectWorld world = image.AsWorld();
    ASSERT_EQ(host::MaskWorldWithPath(Polygon({{0, 0}, {3, 0}, {3, 6}, {0, 6}}), 0, 0, false, 1,
                                      PF_Quality_LO, world, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(image.Row8(2)[1], (PF_Pixel{200, 1, 2, 3}));
    EXPECT_EQ(image.Row8(2)[4], (PF_Pixel{0, 1, 2, 3}));
}

// Guards against the pixels beside the coverage plane (rows above and below it, columns left and right of
// it) taking another mask than no coverage gives, in either depth, inverted or not, or the bounds
// forgetting them.
TEST(MaskRaster, PixelsBesideTheShapeTakeTheUncoveredMask)
{
    // The plane holds the square's pixels only (no feather): everything else is beside it.
    const BezierPath square = Polygon({{6, 3}, {11, 3}, {11, 7}, {6, 7}});
    const PF_LRect plane{6, 3, 11, 7};
    for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen}) {
        for (bool invert : {false, true}) {
            Image image(19, 11, depth, 8);
            for (int y = 0; y < 11; ++y) {
                for (int x = 0; x < 19; ++x) {
                    const int alpha = (x * 37 + y * 101) % 256;
                    if (depth == BitDepth::Eight) {
                        image.Row8(y)[x] = PF_Pixel{static_cast<A_u_char>(alpha), 9, 8, 7};
                    } else {
                        image.Row16(y)[x] = PF_Pixel16{static_cast<A_u_short>(alpha * 128), 9, 8, 7};
                    }
                }
            }
            const Image before = image;
            PF_LRect box{};
            ASSERT_EQ(Mask(square, image, 0, invert, 0.6, &box), PF_Err_NONE);
            const float uncovered = (invert ? 1.0f : 0.0f) * static_cast<float>(0.6);
            for (int y = 0; y < 11; ++y) {
                for (int x = 0; x < 19; ++x) {
                    if (x >= plane.left && x < plane.right && y >= plane.top && y < plane.bottom) {
                        continue;
                    }
                    const int old_alpha =
                        depth == BitDepth::Eight ? before.Row8(y)[x].alpha : before.Row16(y)[x].alpha;
                    const int expected = static_cast<int>(static_cast<float>(old_alpha) * uncovered + 0.5f);
                    const int alpha =
                        depth == BitDepth::Eight ? image.Row8(y)[x].alpha : image.Row16(y)[x].alpha;
                    ASSERT_EQ(alpha, expected) << "(" << x << ", " << y << "), invert " << invert
                                               << ", depth " << static_cast<int>(depth);
                }
            }
            const PF_LRect expected_box = invert ? PF_LRect{0, 0, 19, 11} : plane;
            EXPECT_TRUE(box.left == expected_box.left && box.top == expected_box.top &&
                        box.right == expected_box.right && box.bottom == expected_box.bottom)
                << box.left << "," << box.top << "," << box.right << "," << box.bottom << ", invert "
                << invert;
        }
    }
}

// Guards against NaN or infinite input being rasterised instead of refused.
TEST(MaskRaster, NonFiniteInputIsRefused)
{
    BezierPath bad = Polygon({{1, 1}, {5, 1}, {5, 5}});
    const Image before = White(6, 6);
    Image image = before;
    EXPECT_EQ(Mask(bad, image, std::nan("")), PF_Err_BAD_CALLBACK_PARAM);
    bad.vertices[1].out_x = HUGE_VAL;
    EXPECT_EQ(Mask(bad, image), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(SameBytes(image, before));
}

// Guards against the reported render: a fill mask whose rectangle crosses
// both sides of a 23 x 67 world corrupted the heap; its inside must be fully
// covered and its outside untouched, in 8 and 16 bits.
TEST(MaskRaster, RectangleAcrossBothSidesOfTheWorldCoversItsRows)
{
    const BezierPath path = Polygon({{-2, 8}, {39, 8}, {39, 50}, {-2, 50}});
    for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen}) {
        Image image = FlatImage(23, 67, PF_Pixel{255, 255, 255, 255}, depth);
        PF_LRect bounds{};
        ASSERT_EQ(Mask(path, image, 0, false, 1, &bounds), PF_Err_NONE);
        EXPECT_EQ(bounds.left, 0);
        EXPECT_EQ(bounds.top, 8);
        EXPECT_EQ(bounds.right, 23);
        EXPECT_EQ(bounds.bottom, 50);
        const int full = image.deep() ? 32768 : 255;
        for (int y = 0; y < 67; ++y) {
            for (int x = 0; x < 23; ++x) {
                const bool inside = y >= 8 && y < 50;
                const int alpha = image.deep() ? image.Row16(y)[x].alpha : image.Row8(y)[x].alpha;
                ASSERT_EQ(alpha, inside ? full : 0) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
}  // namespace quillet::test
