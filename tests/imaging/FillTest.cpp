// Fills, copies and nearest sampling: the utility callbacks and the Fill
// Matte and Sampling suites.
#include "host/imaging/Fill.h"
#include "host/imaging/Sampling.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

// Guards against a fill leaking outside its clipped rectangle or widening colours to 65535.
TEST(Fill, FillsTheClippedRectangleAtEitherDepth)
{
    Image deep = FlatImage(7, 5, PF_Pixel{1, 2, 3, 4}, BitDepth::Sixteen);
    PF_EffectWorld world = deep.AsWorld();
    const PF_Pixel white{255, 255, 128, 0};
    const PF_LRect rect{5, -3, 20, 2};
    ASSERT_EQ(host::FillWorld(world, &white, &rect), PF_Err_NONE);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 5 && y < 2;
            const PF_Pixel16 expected = inside ? PF_Pixel16{32768, 32768, 16448, 0}
                                               : host::ConvertPixel<PF_Pixel16>(PF_Pixel{1, 2, 3, 4});
            ASSERT_EQ(deep.Row16(y)[x], expected) << "(" << x << ", " << y << ")";
        }
    }
}

// Guards against NULL colour or rectangle not meaning transparent black and the whole world.
TEST(Fill, NullColourAndRectClearTheWorld)
{
    Image image = CoordinateImage(6, 3);
    PF_EffectWorld world = image.AsWorld();
    ASSERT_EQ(host::FillWorld(world, nullptr, nullptr), PF_Err_NONE);
    EXPECT_TRUE(SameBytes(image, Image(6, 3, BitDepth::Eight)));

    const PF_Pixel16 half{16384, 32768, 0, 16384};
    ASSERT_EQ(host::FillWorld16(world, &half, nullptr), PF_Err_NONE);
    EXPECT_EQ(image.Row8(2)[5], (PF_Pixel{128, 255, 0, 128}));
}

// Guards against wrong nearest scaling, lost depth conversion, or squeezing a rectangle off the world.
TEST(CopyWorld, ScalesByNearestPixelAndConvertsDepth)
{
    Image src = CoordinateImage(3, 2);
    Image dst(6, 4, BitDepth::Sixteen);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    ASSERT_EQ(host::CopyWorld(s, d, nullptr, nullptr), PF_Err_NONE);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            ASSERT_EQ(dst.Row16(y)[x], host::ConvertPixel<PF_Pixel16>(src.Row8(y / 2)[x / 2]))
                << "(" << x << ", " << y << ")";
        }
    }

    Image shifted(4, 4, BitDepth::Eight);
    PF_EffectWorld sh = shifted.AsWorld();
    const PF_LRect from{0, 0, 3, 2};
    const PF_LRect to{-1, 1, 2, 3};  // same size, one column off the left edge
    ASSERT_EQ(host::CopyWorld(s, sh, &from, &to), PF_Err_NONE);
    EXPECT_EQ(shifted.Row8(1)[0], src.Row8(0)[1]);
    EXPECT_EQ(shifted.Row8(2)[1], src.Row8(1)[2]);
    EXPECT_EQ(shifted.Row8(1)[2], PF_Pixel{});
}

// Guards against the motion-blur copy into a doubled world landing off-centre or dirtying its margin.
TEST(CopyWorld, CopiesIntoTheMiddleOfADoubledWorld)
{
    Image src = CoordinateImage(5, 3);
    Image doubled(10, 6, BitDepth::Eight);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = doubled.AsWorld();
    const PF_LRect to{2, 1, 7, 4};
    ASSERT_EQ(host::CopyWorld(s, d, &s.extent_hint, &to), PF_Err_NONE);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            ASSERT_EQ(doubled.Row8(y)[x], inside ? src.Row8(y - 1)[x - 2] : PF_Pixel{}) << x << ", " << y;
        }
    }
}

PF_SampPB SamplerOn(PF_EffectWorld& world, PF_SampleEdgeBehav edge)
{
    PF_SampPB pb{};
    pb.x_radius = 1;
    pb.y_radius = 1;
    pb.src = &world;
    pb.samp_behave = edge;
    return pb;
}

// Guards against nearest sampling reading a neighbour of the pixel at (int)x * 65536.
TEST(NearestSample, WholeCoordinatesReadThatPixel)
{
    Image image = CoordinateImage(7, 5);
    PF_EffectWorld world = image.AsWorld();
    const PF_SampPB pb = SamplerOn(world, PF_SampleEdgeBehav_ZERO);
    PF_Pixel p{};
    ASSERT_EQ(host::NearestSample8(pb, 3 << 16, 2 << 16, p), PF_Err_NONE);
    EXPECT_EQ(p, image.Row8(2)[3]);
    ASSERT_EQ(host::NearestSample8(pb, (3 << 16) + 0x7fff, (2 << 16) - 0x8000, p), PF_Err_NONE);
    EXPECT_EQ(p, image.Row8(2)[3]);
    ASSERT_EQ(host::NearestSample8(pb, (3 << 16) + 0x8000, 2 << 16, p), PF_Err_NONE);
    EXPECT_EQ(p, image.Row8(2)[4]);
    PF_Pixel16 deep{};
    ASSERT_EQ(host::NearestSample16(pb, 6 << 16, 4 << 16, deep), PF_Err_NONE);
    EXPECT_EQ(deep, host::ConvertPixel<PF_Pixel16>(image.Row8(4)[6]));
}

// Guards against wrong edge behaviour outside the world, or an unset edge field reading out of bounds.
TEST(NearestSample, EdgeBehaviourDecidesOutside)
{
    Image image = CoordinateImage(4, 4);
    PF_EffectWorld world = image.AsWorld();
    PF_Pixel p{1, 1, 1, 1};
    for (PF_SampleEdgeBehav edge : {PF_SampleEdgeBehav{PF_SampleEdgeBehav_ZERO}, PF_SampleEdgeBehav{77}}) {
        ASSERT_EQ(host::NearestSample8(SamplerOn(world, edge), -(1 << 16), 9 << 16, p), PF_Err_NONE);
        EXPECT_EQ(p, PF_Pixel{}) << edge;
    }
    ASSERT_EQ(host::NearestSample8(SamplerOn(world, PF_SampleEdgeBehav_REPEAT), -(1 << 16), 9 << 16, p),
              PF_Err_NONE);
    EXPECT_EQ(p, image.Row8(3)[0]);
    PF_SampPB none = SamplerOn(world, PF_SampleEdgeBehav_ZERO);
    none.src = nullptr;
    EXPECT_EQ(host::NearestSample8(none, 0, 0, p), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
}  // namespace quillet::test
