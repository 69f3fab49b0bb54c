// RenderMB: the two pass times, pass 0 recording and pass 1 drawing with two
// matrices, and the pairing of copies by rank.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

namespace quillet::fill_test {
namespace {

// Frame 10 at 25 fps: effect time 1000 in units of 1/2500 s; time step 100.
constexpr int kFrameTime = 1000;

// Guards against pass times computed in ints, rounded instead of truncated,
// or with the sign of the amount lost: every parameter is checked out at the
// pass time, pass 0 first, and the path follows the same times.
TEST(FillMotionBlur, PassTimesFollowTheAmount)
{
    struct Case {
        double amount;
        int pass0;
    };
    for (const Case& c : {Case{180, 950}, Case{1, 999}, Case{-180, 1050}, Case{0, 1000}}) {
        SCOPED_TRACE(c.amount);
        scene::Scene scene = GridScene(30, 20, 10);
        AddBox(scene, -10, -10, 40, 30);
        Set(scene, FILL_MOTION_BLUR, true);
        Set(scene, FILL_MOTION_BLUR_AMOUNT, c.amount);
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();

        std::vector<int> copyTimes;
        for (const auto& call : CallsNamed(r.calls, "checkout_param")) {
            if (call["args"]["index"] == FILL_INPUT) {
                copyTimes.push_back(call["args"]["time"]);
            }
        }
        EXPECT_EQ(copyTimes, (std::vector<int>{c.pass0, kFrameTime}));
        std::vector<int> pathTimes;
        for (const auto& call : CallsNamed(r.calls, "PF_CheckoutPath")) {
            pathTimes.push_back(call["args"]["time"]);
        }
        EXPECT_EQ(pathTimes, (std::vector<int>{c.pass0, kFrameTime}));
        EXPECT_EQ(CallsNamed(r.calls, "checkout_param").size(), CallsNamed(r.calls, "checkin_param").size());
    }
}

// Guards against pass 0 drawing, pass 1 drawing with one matrix, or the pair
// taken in the wrong order: every draw carries two matrices, the pass-0
// matrix first, and with the grid turning between the passes they differ.
TEST(FillMotionBlur, PassOneDrawsEachCopyWithTwoMatrices)
{
    scene::Scene scene = GridScene(60, 40, 20);
    AddBox(scene, -10, -10, 70, 50);
    Set(scene, FILL_MOTION_BLUR, true);
    SetKeyed(scene, FILL_GRID_ANGLE, {{0.0, 0}, {1.0, 25}});
    // Turn about the layer's middle so that every copy moves.
    Set(scene, FILL_ANCHOR, nlohmann::json::array({30, 20}));
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();

    // No draw before pass 1 begins (its first parameter checkout).
    int checkoutsOfInput = 0;
    for (const auto& call : r.calls) {
        if (call["call"] == "checkout_param" && call["args"]["index"] == FILL_INPUT) {
            ++checkoutsOfInput;
        }
        if (call["call"] == "transform_world") {
            EXPECT_EQ(checkoutsOfInput, 2);
        }
    }
    const auto draws = CallsNamed(r.calls, "transform_world");
    ASSERT_FALSE(draws.empty());
    for (const auto& draw : draws) {
        ASSERT_EQ(draw["args"]["num_matrices"], 2);
        EXPECT_NE(draw["args"]["matrices"][0], draw["args"]["matrices"][1]);
    }
    // Something of the brush reaches the output.
    int covered = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            covered += PixelAt(r.image, x, y).alpha > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 0);
}

// Guards against pass 1 reading past pass 0's matrices when the mask grows
// between the passes: copies pair by rank, and the copies pass 0 did not have
// are drawn with their own matrix twice.
TEST(FillMotionBlur, ExtraCopiesOfPassOneUseTheirOwnMatrix)
{
    scene::Scene scene = GridScene(60, 40, 20);
    scene::Mask& mask = AddBox(scene, -10, -10, 30, 50);
    scene::BezierPath wide = mask.shape.value;
    wide.vertices[1].x = 70;
    wide.vertices[2].x = 70;
    // At pass 0 (0.38 s) the mask holds the left half, at pass 1 (0.4 s) all.
    mask.shape.keys = {{0.38, mask.shape.value}, {0.40, wide}};
    Set(scene, FILL_MOTION_BLUR, true);
    Set(scene, FILL_MOTION_BLUR_AMOUNT, 180);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    const auto draws = CallsNamed(r.calls, "transform_world");
    ASSERT_EQ(draws.size(), 6u);
    // Pass 1's third copy (cell 40, 0) meets pass 0's third (cell 0, 20).
    EXPECT_NE(draws[2]["args"]["matrices"][0], draws[2]["args"]["matrices"][1]);
    for (const std::size_t extra : {4u, 5u}) {
        EXPECT_EQ(draws[extra]["args"]["matrices"][0], draws[extra]["args"]["matrices"][1]);
    }
}

}  // namespace
}  // namespace quillet::fill_test
