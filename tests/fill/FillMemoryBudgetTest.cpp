// The fill under a memory budget: whatever the budget, a frame either fails as
// out of memory with nothing held, or shows the picture it shows without one.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace quillet::fill_test {
namespace {

struct Budgeted {
    PF_Err result = PF_Err_NONE;
    host::Image image;
    host::CommandReport report;
    std::uint64_t left_in_use = 0;
};

Budgeted RenderWithBudget(const scene::Scene& scene, std::uint64_t budget)
{
    host::HostOptions options;
    options.memory_budget = budget;
    host::Session session(FillModule(), scene, options);
    session.Start();
    Budgeted out;
    out.result = session.RenderFrame(scene.render.first_frame, &out.image);
    out.report = session.LastReport();
    out.left_in_use = session.MemoryBudgetInUse();
    return out;
}

bool SamePixels(const host::Image& a, const host::Image& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.byte_size() == b.byte_size() &&
           std::memcmp(a.data(), b.data(), a.byte_size()) == 0;
}

// Guards against a refused world that the fill's error handling drops (its
// abort checks replace the error state), which would draw a different
// picture and report success, and against anything left held or counted
// after a refusal at any point of the render.
TEST(FillMemoryBudget, EveryBudgetGivesTheUnbudgetedPictureOrAFailureWithNothingHeld)
{
    for (const bool motion_blur : {false, true}) {
        SCOPED_TRACE(testing::Message() << "motion blur " << motion_blur);
        scene::Scene scene = GridScene(40, 30, 10, 5);
        AddBox(scene, -4, 2, 36, 26);
        Set(scene, FILL_MOTION_BLUR, motion_blur);
        const Rendered unbudgeted = RenderOnce(scene);
        ASSERT_EQ(unbudgeted.result, PF_Err_NONE);
        const std::uint64_t peak = RenderWithBudget(scene, std::uint64_t{1} << 40).report.memory_peak_bytes;
        ASSERT_GT(peak, 0u);

        int failed = 0;
        for (std::uint64_t budget = peak / 32; budget <= peak; budget += peak / 32) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << " of " << peak);
            const Budgeted frame = RenderWithBudget(scene, budget);
            EXPECT_TRUE(frame.report.outstanding.empty()) << frame.report.Summary();
            EXPECT_TRUE(frame.report.problems.empty()) << frame.report.Summary();
            EXPECT_EQ(frame.left_in_use, 0u);
            if (frame.result == PF_Err_NONE) {
                EXPECT_TRUE(SamePixels(frame.image, unbudgeted.image));
            } else {
                EXPECT_EQ(frame.result, PF_Err_OUT_OF_MEMORY);
                EXPECT_TRUE(frame.report.over_memory_budget);
                ++failed;
            }
        }
        EXPECT_GT(failed, 0) << "no budget was too small, so no refusal was tested";
        EXPECT_EQ(RenderWithBudget(scene, peak).result, PF_Err_NONE) << "the frame's own peak fits";
    }
}

}  // namespace
}  // namespace quillet::fill_test
