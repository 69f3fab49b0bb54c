// The stroke renderers' exits: every cancel and every failed host call gives
// back everything it held; the Frame selector range follows the brush layer.
#include "StrokeRenderSupport.h"

#include "host/runtime/FaultSweep.h"

#include <gtest/gtest.h>

namespace quillet::stroke_test {
namespace {

using quillet::host::FaultPlan;
using quillet::host::SweepFallibleCalls;

scene::Scene SmallScene(bool motion_blur, int time_sampling)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 2));
    Put(s, Set("Time sampling: ", time_sampling));
    Put(s, Set("Motion Blur", motion_blur));
    return s;
}

// Guards against a cancel leaving worlds, checkouts or the path behind, or
// being reported as anything but a cancel: every abort check of one render,
// answered with a cancel in turn, ends it with 517 and an empty ledger.
TEST(StrokeRenderFaults, EveryCancelReturns517AndHoldsNothing)
{
    for (bool blur : {false, true}) {
        const scene::Scene s = SmallScene(blur, 1);
        const Rendered clean = RenderOnce(s);
        ASSERT_EQ(clean.result, PF_Err_NONE) << clean.report.Summary();
        ASSERT_GT(clean.report.abort_checks, 10) << "the copy loop checks for a cancel";
        for (int call = 1; call <= clean.report.abort_checks; ++call) {
            HostOptions options;
            options.faults.abort_call = call;
            options.faults.only_command = PF_Cmd_RENDER;
            const Rendered r = RenderOnce(s, options);
            EXPECT_EQ(r.result, PF_Interrupt_CANCEL) << "blur " << blur << " abort check " << call;
            EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
            EXPECT_TRUE(r.report.problems.empty()) << r.report.Summary();
        }
    }
}

// Guards against leaks and crashes on error paths: each fallible call of one
// small render fails in turn; nothing stays held and nothing is released
// twice, with the brush shared by all copies, with a brush per copy and alpha
// boost, and in the motion-blur renderer.
TEST(StrokeRenderFaults, EveryFailedCallLeavesNothingHeld)
{
    struct Case {
        const char* name;
        bool blur;
        int time_sampling;
        double alpha_boost;
    };
    const Case cases[] = {
        {"one brush", false, 1, 0},
        {"a brush per copy, boosted", false, 6, 50},
        {"motion blur, a brush per copy", true, 8, 0},
    };
    for (const Case& c : cases) {
        scene::Scene s = SmallScene(c.blur, c.time_sampling);
        Put(s, Set("Alpha boost", c.alpha_boost));
        const auto outcome = SweepFallibleCalls([&](const FaultPlan& plan) {
            HostOptions options;
            options.faults = plan;
            options.faults.only_command = PF_Cmd_RENDER;
            return RenderOnce(s, options).report;
        });
        ASSERT_EQ(outcome.clean.result, PF_Err_NONE) << c.name << ": " << outcome.clean.Summary();
        ASSERT_GT(outcome.fallible_calls, 20) << c.name;
        for (size_t k = 0; k < outcome.faulted.size(); ++k) {
            const CommandReport& report = outcome.faulted[k];
            EXPECT_TRUE(report.outstanding.empty()) << c.name << ", call " << k + 1 << ": " << report.Summary();
            EXPECT_TRUE(report.problems.empty()) << c.name << ", call " << k + 1 << ": " << report.Summary();
        }
    }
}

// Guards against a render that fails quietly: a refused suite ends the
// render with 516 and still gives everything back.
TEST(StrokeRenderFaults, ARefusedSuiteEndsTheRenderWithItsCode)
{
    for (const char* suite : {"PF World Transform Suite", "PF Path Data Suite", "AEGP Stream Suite"}) {
        HostOptions options;
        options.faults.refused_suites = {suite};
        const Rendered r = RenderOnce(SmallScene(false, 1), options);
        EXPECT_EQ(r.result, PF_Err_BAD_CALLBACK_PARAM) << suite;
        EXPECT_TRUE(r.report.outstanding.empty()) << suite << ": " << r.report.Summary();
    }
}

// Guards against the Frame selector range: a 2-second brush at 25 fps gives
// frames 0..49, sent once through PF_UpdateParamUI; a later render finds the
// host's range already right and sends nothing.
TEST(StrokeRender, FrameSelectorRangeIsSentOnce)
{
    quillet::host::Session session(StrokeModule(), LineScene());
    session.Start();
    ASSERT_EQ(session.RenderFrame(10, nullptr), PF_Err_NONE);
    auto updates = session.ParamUiUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, 6);
    EXPECT_EQ(updates[0].definition.def.u.sd.valid_max, 49);
    EXPECT_EQ(updates[0].definition.def.u.sd.slider_max, 49);
    EXPECT_TRUE(session.LastReport().outstanding.empty());
    ASSERT_EQ(session.RenderFrame(11, nullptr), PF_Err_NONE);
    EXPECT_EQ(session.ParamUiUpdates().size(), 1u);
    session.Finish();
}

}  // namespace
}  // namespace quillet::stroke_test
