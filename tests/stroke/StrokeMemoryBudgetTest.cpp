// The stroke under a memory budget: a frame whose brush copies alone need
// more than the budget fails as out of memory with nothing held, whatever
// else is in flight, and frames that fit are drawn as without a budget.
#include "StrokeRenderSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quillet::stroke_test {
namespace {

using quillet::host::FrameResult;
using quillet::host::Session;

constexpr std::uint64_t kNoRealLimit = std::uint64_t{1} << 40;

// The line scene with a 40 x 40 brush, every copy its own world.
scene::Scene BigBrushScene(bool motion_blur, int bit_depth = 8)
{
    scene::Scene s = LineScene(bit_depth);
    s.layers[1].source.width = 40;
    s.layers[1].source.height = 40;
    Put(s, Set("Repetition", 12));
    Put(s, Set("Motion Blur", motion_blur));
    return s;
}

bool SamePixels(const Image& a, const Image& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.depth() == b.depth() &&
           a.byte_size() == b.byte_size() && std::memcmp(a.data(), b.data(), a.byte_size()) == 0;
}

struct Frames {
    std::vector<FrameResult> results;
    std::uint64_t left_in_use = 0;
};

Frames RenderAll(const scene::Scene& s, int threads, std::uint64_t budget)
{
    HostOptions options;
    options.threads = threads;
    options.memory_budget = budget;
    Session session(StrokeModule(), s, options);
    session.Start();
    std::vector<int> frames;
    for (int f = s.render.first_frame; f <= s.render.last_frame; ++f) {
        frames.push_back(f);
    }
    Frames out;
    out.results = session.RenderFrames(frames);
    out.left_in_use = session.MemoryBudgetInUse();
    session.Finish();
    return out;
}

// Guards against a frame that needs more than the budget growing past it
// (the copies of a large brush took a machine down), against it failing with
// something still held or counted, against a refusal the renderer drops (a
// different picture reported as success), and against a budget below the
// frame's own output and layers letting the module run.
TEST(StrokeMemoryBudget, EveryBudgetGivesTheUnbudgetedPictureOrAFailureWithNothingHeld)
{
    struct Case {
        bool motion_blur;
        int bit_depth;
    };
    for (const Case& c : {Case{false, 8}, Case{true, 8}, Case{true, 16}}) {
        SCOPED_TRACE(testing::Message() << "blur " << c.motion_blur << ", " << c.bit_depth << " bits");
        const scene::Scene s = BigBrushScene(c.motion_blur, c.bit_depth);
        const Rendered unbudgeted = RenderOnce(s);
        ASSERT_EQ(unbudgeted.result, PF_Err_NONE);
        HostOptions options;
        options.memory_budget = kNoRealLimit;
        const std::uint64_t peak = RenderOnce(s, options).report.memory_peak_bytes;
        ASSERT_GT(peak, 0u);

        int failed = 0;
        for (std::uint64_t budget = 1024; budget <= peak; budget += peak / 32) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << " of " << peak);
            const Frames frames = RenderAll(s, 1, budget);
            const FrameResult& frame = frames.results.at(0);
            EXPECT_TRUE(frame.report.outstanding.empty()) << frame.report.Summary();
            EXPECT_TRUE(frame.report.problems.empty()) << frame.report.Summary();
            EXPECT_EQ(frames.left_in_use, 0u);
            EXPECT_LE(frame.report.memory_peak_bytes, budget);
            if (frame.result == PF_Err_NONE) {
                EXPECT_TRUE(SamePixels(frame.image, unbudgeted.image));
            } else {
                EXPECT_EQ(frame.result, PF_Err_OUT_OF_MEMORY);
                EXPECT_TRUE(frame.report.over_memory_budget);
                ++failed;
            }
        }
        EXPECT_GT(failed, 1);
        EXPECT_EQ(RenderAll(s, 1, peak).results.at(0).result, PF_Err_NONE) << "the frame's own peak fits";
    }
}

// Guards against results that depend on how many frames run at once: frames
// that fit alone must not fail because others hold memory (they wait, or
// give way and are drawn again alone), frames that do not fit must fail at
// any thread count, and the frames drawn must be those drawn without a
// budget.
TEST(StrokeMemoryBudget, WhichFramesFailAndWhatTheOthersShowDoNotDependOnThreads)
{
    scene::Scene s = BigBrushScene(/*motion_blur=*/true);
    scene::ParamSetting growing = Set("Repetition", nullptr);
    growing.keys = {{0.0, 2}, {0.28, 30}};  // frames 0 to 7: 2 to 30 copies
    Put(s, growing);
    s.render.first_frame = 0;
    s.render.last_frame = 7;

    const Frames unbounded = RenderAll(s, 1, 0);
    const Frames unlimited = RenderAll(s, 1, kNoRealLimit);
    std::vector<std::uint64_t> peaks;
    for (const FrameResult& frame : unlimited.results) {
        ASSERT_EQ(frame.result, PF_Err_NONE);
        peaks.push_back(frame.report.memory_peak_bytes);
    }
    ASSERT_LT(peaks[5], peaks[6]);
    // Frames 0 to 5 fit alone, 6 and 7 do not; four frames at once do not fit.
    const std::uint64_t budget = (peaks[5] + peaks[6]) / 2;
    ASSERT_GT(peaks[2] + peaks[3] + peaks[4] + peaks[5], budget);

    for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const Frames budgeted = RenderAll(s, threads, budget);
        for (std::size_t i = 0; i < budgeted.results.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            const FrameResult& frame = budgeted.results[i];
            EXPECT_TRUE(frame.report.outstanding.empty()) << frame.report.Summary();
            if (i <= 5) {
                EXPECT_EQ(frame.result, PF_Err_NONE);
                EXPECT_FALSE(frame.report.over_memory_budget);
                EXPECT_TRUE(SamePixels(frame.image, unbounded.results[i].image));
            } else {
                EXPECT_EQ(frame.result, PF_Err_OUT_OF_MEMORY);
                EXPECT_TRUE(frame.report.over_memory_budget);
            }
        }
        EXPECT_EQ(budgeted.left_in_use, 0u);
    }
}

}  // namespace
}  // namespace quillet::stroke_test
