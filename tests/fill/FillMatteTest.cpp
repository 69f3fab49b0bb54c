// The mask matte and what it does to the copies: inversion, feather through
// the "Follow alpha" curves, the opacity random.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillet::fill_test {
namespace {

// Guards against the subtract mode's inversion being lost or applied twice:
// a mask over the left half fills the left in add mode and the right in
// subtract mode; marking it inverted turns each round.
TEST(FillMatte, SubtractModeInvertsTheMatte)
{
    struct Case {
        PF_MaskMode mode;
        bool inverted;
        bool expectInvert;
    };
    for (const Case& c : {Case{PF_MaskMode_ADD, false, false}, Case{PF_MaskMode_SUBTRACT, false, true},
                          Case{PF_MaskMode_SUBTRACT, true, false}, Case{PF_MaskMode_ADD, true, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " inverted " << c.inverted);
        scene::Scene scene = GridScene(60, 40, 20);
        scene::Mask& mask = AddBox(scene, -10, -10, 30, 50);
        mask.mode = c.mode;
        mask.inverted = c.inverted;
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        const auto raster = CallsNamed(r.calls, "MaskWorldWithPath");
        ASSERT_EQ(raster.size(), 1u);
        EXPECT_EQ(raster[0]["args"]["invert"], c.expectInvert);
        // Left: cells x 0 and 20 (four copies); right: the cells at x 40.
        EXPECT_EQ(CallsNamed(r.calls, "transform_world").size(), c.expectInvert ? 2u : 4u);
        EXPECT_EQ(PixelAt(r.image, 20, 20).alpha, c.expectInvert ? 0 : 255);
        EXPECT_EQ(PixelAt(r.image, 40, 20).alpha, c.expectInvert ? 255 : 0);
    }
}

// Guards against a half-resolution render that rasterises the full feather
// or lays the grid in full-resolution pixels: at 1/2 the feather handed over
// is halved and the cells fall at half the distance.
TEST(FillMatte, HalfResolutionHalvesFeatherAndCells)
{
    scene::Scene scene = GridScene(60, 40, 20);
    scene::Mask& mask = AddBox(scene, -10, -10, 70, 50);
    mask.feather.value = scene::Vec2{8, 6};
    scene.render.downsample = 2;
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    const auto raster = CallsNamed(r.calls, "MaskWorldWithPath");
    ASSERT_EQ(raster.size(), 1u);
    EXPECT_EQ(raster[0]["args"]["feather"], nlohmann::json::array({4.0, 3.0}));
    const auto samples = CallsNamed(r.calls, "nn_sample");
    ASSERT_GT(samples.size(), 2u);
    EXPECT_EQ(samples[1]["args"]["x"], 10 * 65536);
    ASSERT_EQ(r.image.width(), 30);
}

struct CopyLook {
    int covered = 0;  // pixels the copy touches
    int maxAlpha = 0;
};

CopyLook LookAt(const host::Image& image, int cx, int cy)
{
    CopyLook look;
    for (int y = std::max(0, cy - 7); y < std::min(image.height(), cy + 7); ++y) {
        for (int x = std::max(0, cx - 7); x < std::min(image.width(), cx + 7); ++x) {
            const int a = PixelAt(image, x, y).alpha;
            look.covered += a > 0 ? 1 : 0;
            look.maxAlpha = std::max(look.maxAlpha, a);
        }
    }
    return look;
}

// Guards against the Follow alpha curves being ignored or inverted: near a
// feathered edge the matte is thinner, so a copy there is smaller (scale)
// and fainter (opacity) than one deep inside, in 8 and 16 bits.
TEST(FillMatte, FeatheredEdgeShrinksAndFadesCopies)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        scene::Scene scene = GridScene(120, 60, 30, 8, depth);
        scene::Mask& mask = AddBox(scene, -20, -20, 75, 80);
        mask.feather.value = scene::Vec2{30, 30};
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        const CopyLook inside = LookAt(r.image, 30, 30);
        const CopyLook edge = LookAt(r.image, 60, 30);
        EXPECT_EQ(inside.covered, 64);
        EXPECT_EQ(inside.maxAlpha, 255);
        EXPECT_GT(edge.covered, 0);
        EXPECT_LT(edge.covered, inside.covered);
        EXPECT_GT(edge.maxAlpha, 0);
        EXPECT_LT(edge.maxAlpha, 255);
    }
}

// Guards against opacity random leaving its bounds or wrapping the 8- and
// 16-bit opacities: "Opacity" 100 with "Opacity random" 100 on a full matte
// gives op = 50 + q5, clamped, so every copy lies in 51..100 percent.
TEST(FillMatte, OpacityRandomStaysWithinItsBounds)
{
    scene::Scene scene = GridScene(60, 40, 20);
    AddBox(scene, -10, -10, 70, 50);
    Set(scene, FILL_REPEAT_IN_PLACE, 4);
    Set(scene, FILL_OPACITY_RANDOM, 100);
    Set(scene, FILL_OPACITY_RANDOM_FOLLOW_ALPHA, false);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    const auto draws = CallsNamed(r.calls, "transform_world");
    ASSERT_EQ(draws.size(), 24u);
    bool belowFull = false;
    for (const auto& draw : draws) {
        const int opacity = draw["args"]["opacity"];
        const int opacitySu = draw["args"]["opacitySu"];
        EXPECT_GE(opacity, 130);  // (int)(0.51 x 255)
        EXPECT_LE(opacity, 255);
        EXPECT_GE(opacitySu, 16711);  // (int)(0.51 x 32768)
        EXPECT_LE(opacitySu, 32768);
        EXPECT_NEAR(opacity / 255.0, opacitySu / 32768.0, 0.005);
        belowFull = belowFull || opacity < 255;
    }
    EXPECT_TRUE(belowFull);
}

}  // namespace
}  // namespace quillet::fill_test
