// Cancels, failing host calls and refused suites: whatever stops a render,
// everything it took is given back, in the fixed order, and the result says
// why it stopped.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"
#include "host/runtime/FaultSweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quillet::fill_test {
namespace {

// The releases after the cancel, suite acquisitions and the suite handler's
// own releases left out (the mask suite's release is kept: it is the
// renderer's).
std::vector<std::string> ReleasesAfterAbort(const Rendered& r, int abort_number)
{
    std::vector<std::string> names;
    int aborts = 0;
    for (const auto& call : r.calls) {
        const std::string name = call["call"];
        if (aborts < abort_number) {
            aborts += name == "abort" ? 1 : 0;
            continue;
        }
        if (name == "AcquireSuite") {
            continue;
        }
        if (name == "ReleaseSuite") {
            if (call["args"]["name"] != "AEGP Mask Suite") {
                continue;
            }
            names.push_back("ReleaseSuite(mask)");
            continue;
        }
        names.push_back(name);
    }
    return names;
}

bool AllClear(const host::Image& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (PixelAt(image, x, y).alpha != 0) {
                return false;
            }
        }
    }
    return true;
}

scene::Scene SmallScene()
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    return scene;
}

// Guards against a cancel that is ignored, reported as success, or that
// leaks or releases out of order: a cancel seen after the brush copy, and one
// seen after the first drawn copy, each return the cancel with nothing held,
// the output left cleared, and the releases in the renderer's order.
TEST(FillFailure, CancelReturnsTheAnswerAndReleasesInOrder)
{
    struct Case {
        const char* where;
        int abort_call;
        std::vector<std::string> releases;
    };
    const std::vector<Case> cases = {
        {"after the brush copy",
         1,
         {"PF_CheckinPath", "AEGP_DisposeEffect", "dispose_world", "AEGP_DisposeMask", "dispose_world",
          "checkin_param", "ReleaseSuite(mask)"}},
        {"inside the grid",
         2,
         {"PF_CheckinPath", "AEGP_DisposeEffect", "dispose_world", "AEGP_DisposeMask", "dispose_world",
          "checkin_param", "dispose_world", "ReleaseSuite(mask)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        host::FaultPlan plan;
        plan.abort_call = c.abort_call;
        const Rendered r = RenderOnce(SmallScene(), plan);
        EXPECT_EQ(r.result, PF_Interrupt_CANCEL);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        EXPECT_TRUE(r.report.problems.empty());
        EXPECT_EQ(r.report.abort_checks, c.abort_call);
        EXPECT_EQ(ReleasesAfterAbort(r, c.abort_call), c.releases);
        EXPECT_TRUE(AllClear(r.image));
    }
}

// Guards against RenderMB leaking its parameter copies on a cancel, in
// either pass: every abort check of a blurred render, answered with a cancel,
// ends it with the cancel and nothing held.
TEST(FillFailure, CancelInEitherPassOfRenderMB)
{
    scene::Scene scene = SmallScene();
    Set(scene, FILL_MOTION_BLUR, true);
    const Rendered clean = RenderOnce(scene);
    ASSERT_EQ(clean.result, PF_Err_NONE);
    ASSERT_GT(clean.report.abort_checks, 2);
    for (int n = 1; n <= clean.report.abort_checks; ++n) {
        SCOPED_TRACE(n);
        host::FaultPlan plan;
        plan.abort_call = n;
        const Rendered r = RenderOnce(scene, plan);
        EXPECT_EQ(r.result, PF_Interrupt_CANCEL);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        EXPECT_TRUE(r.report.problems.empty());
    }
}

// Guards against an error path that leaks, crashes or reports a problem to
// the host: every fallible call of small renders (8-bit and 16-bit, plain and
// blurred, with alpha boost, "Full random" per-copy checkouts and the layer
// composited behind) is failed in turn; nothing is ever left held.
TEST(FillFailure, EveryFailedCallLeavesNothingHeld)
{
    struct Case {
        const char* name;
        int depth;
        bool blur;
    };
    for (const Case& c :
         {Case{"8-bit", 8, false}, Case{"16-bit", 16, false}, Case{"8-bit blurred", 8, true}}) {
        SCOPED_TRACE(c.name);
        scene::Scene scene = GridScene(30, 20, 10, 4, c.depth);
        AddBox(scene, -10, -10, 40, 30);
        Set(scene, FILL_ALPHA_BOOST, 50);
        Set(scene, FILL_TIME_SAMPLING, 6);
        Set(scene, FILL_FRAME_SELECTOR, 3);
        Set(scene, FILL_ROTATION, 10);
        Set(scene, FILL_COMPOSITE_ON_ORIGINAL, true);
        Set(scene, FILL_MOTION_BLUR, c.blur);
        const host::SweepOutcome outcome = host::SweepFallibleCalls(
            [&](const host::FaultPlan& plan) { return RenderOnce(scene, plan).report; });
        ASSERT_EQ(outcome.clean.result, PF_Err_NONE);
        ASSERT_GT(outcome.fallible_calls, 20);
        for (std::size_t i = 0; i < outcome.faulted.size(); ++i) {
            const host::CommandReport& report = outcome.faulted[i];
            SCOPED_TRACE(testing::Message() << "failing call " << i + 1 << ": " << report.Summary());
            EXPECT_TRUE(report.outstanding.empty());
            EXPECT_TRUE(report.problems.empty());
        }
    }
}

// Guards against a suite refused in the middle of a render leaving worlds,
// checkouts or handles behind (the effect handle among them, when the suite
// that disposes of it is the one refused): each suite either renderer takes
// through the suite handler or by name is refused in turn; the render fails
// with 516 and holds nothing.
TEST(FillFailure, RefusedSuiteLeavesNothingHeld)
{
    for (const bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "RenderMB" : "Render");
        scene::Scene scene = SmallScene();
        Set(scene, FILL_ALPHA_BOOST, 50);
        Set(scene, FILL_ROTATION, 10);
        Set(scene, FILL_MOTION_BLUR, blur);
        for (const char* suite :
             {"PF World Suite", "AEGP Mask Suite", "AEGP PF Interface Suite", "AEGP Layer Suite",
              "AEGP Layer Mask Suite", "AEGP Stream Suite", "AEGP Comp Suite", "AEGP Effect Suite",
              "AEGP Iterate Suite", "PF Path Query Suite", "PF Path Data Suite", "PF Param Utils Suite",
              "PF Fill Matte Suite", "PF Sampling8 Suite", "PF World Transform Suite", "PF ANSI Suite"}) {
            SCOPED_TRACE(suite);
            host::FaultPlan plan;
            plan.refused_suites = {suite};
            const Rendered r = RenderOnce(scene, plan);
            EXPECT_EQ(r.result, PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
            EXPECT_TRUE(r.report.problems.empty());
        }
    }
}

constexpr PF_Err kFailCode = 7;  // neither 4, 516 nor 517

// The name of the call a plan failed ("" when none).
std::string InjectedCall(const Rendered& r)
{
    for (const auto& call : r.calls) {
        if (call.value("fault", "") == "injected") {
            return call["call"];
        }
    }
    return "";
}

// The render with the `occurrence`-th call named `name` failed: each
// fallible call is failed in turn until that one is.
Rendered RenderFailing(const scene::Scene& scene, const std::string& name, int occurrence = 1)
{
    const Rendered clean = RenderOnce(scene);
    int seen = 0;
    for (int n = 1; n <= clean.report.fallible_calls; ++n) {
        host::FaultPlan plan;
        plan.fail_call = n;
        plan.fail_code = kFailCode;
        Rendered r = RenderOnce(scene, plan);
        if (InjectedCall(r) == name && ++seen == occurrence) {
            return r;
        }
    }
    ADD_FAILURE() << "the render makes no call " << name << " #" << occurrence;
    return clean;
}

// Guards against a copy the host could not draw, or could not check out the
// brush for, being silently missing from a frame reported as done: the
// render ends with the host's error, holding nothing, in 8 and 16 bits, with
// and without motion blur.
TEST(FillFailure, FailedCopyEndsTheRenderWithTheError)
{
    struct Case {
        const char* name;
        const char* failing;
        int occurrence;
        int depth;
        bool blur;
        int time_sampling;
    };
    const Case cases[] = {
        {"8-bit transform", "transform_world", 1, 8, false, 1},
        {"16-bit transform", "transform_world", 1, 16, false, 1},
        {"8-bit blurred transform", "transform_world", 1, 8, true, 1},
        {"16-bit blurred transform", "transform_world", 1, 16, true, 1},
        // "Full random": the first checkout is the brush layer's, the
        // second the first copy's own.
        {"per-copy brush checkout", "checkout_param", 2, 8, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Scene scene = GridScene(30, 20, 10, 4, c.depth);
        AddBox(scene, -10, -10, 40, 30);
        Set(scene, FILL_MOTION_BLUR, c.blur);
        Set(scene, FILL_TIME_SAMPLING, c.time_sampling);
        const Rendered r = RenderFailing(scene, c.failing, c.occurrence);
        EXPECT_EQ(r.result, kFailCode);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        EXPECT_TRUE(r.report.problems.empty());
    }
}

// Guards against a frame thrown away because the host could not take the
// "Frame selector" range the render sends along: the picture does not
// depend on it, so the render succeeds with the picture it makes without
// the failure, in both renderers.
TEST(FillFailure, FailedRangeUpdateKeepsThePicture)
{
    for (const bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "RenderMB" : "Render");
        scene::Scene scene = SmallScene();
        Set(scene, FILL_MOTION_BLUR, blur);
        const Rendered clean = RenderOnce(scene);
        ASSERT_EQ(clean.result, PF_Err_NONE);
        ASSERT_FALSE(CallsNamed(clean.calls, "PF_UpdateParamUI").empty());
        const Rendered r = RenderFailing(scene, "PF_UpdateParamUI");
        EXPECT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        ASSERT_EQ(r.image.rowbytes() * r.image.height(), clean.image.rowbytes() * clean.image.height());
        EXPECT_EQ(std::memcmp(r.image.data(), clean.image.data(),
                              static_cast<std::size_t>(clean.image.rowbytes()) * clean.image.height()),
                  0);
    }
}

}  // namespace
}  // namespace quillet::fill_test
