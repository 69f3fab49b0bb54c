// The stroke module's failures: a failed host call, a refused suite or a
// degenerate brush is never turned into a success with a different picture,
// and leaves nothing held.
#include "StrokeRenderSupport.h"

#include "tests/support/FaultProperty.h"
#include "tests/support/TargetedFault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace quillet::stroke_test {
namespace {

using quillet::test::FailedCallName;

constexpr PF_Err kFault = 7;  // neither 4 nor 517 can be mistaken for it

scene::Scene TwoCopies(bool motion_blur)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 2));
    Put(s, Set("Motion Blur", motion_blur));
    return s;
}

// Every render of `s` with one fallible call failed (kFault), by the name of
// the failed call, in call order.
std::map<std::string, std::vector<Rendered>> RendersByFailedCall(const scene::Scene& s)
{
    HostOptions options;
    options.keep_trace = true;
    options.faults.only_command = PF_Cmd_RENDER;
    options.faults.fail_code = kFault;
    const int calls = RenderOnce(s, options).report.fallible_calls;
    std::map<std::string, std::vector<Rendered>> renders;
    for (int n = 1; n <= calls; ++n) {
        options.faults.fail_call = n;
        Rendered r = RenderOnce(s, options);
        renders[FailedCallName(r.report)].push_back(std::move(r));
    }
    return renders;
}

// Guards against a failed lookup or release that the next cancel check
// erased: the mask was skipped (or its release error lost) and the render
// reported success with a different picture. Each failure now ends the
// render with an error, in both renderers, and nothing stays held.
TEST(StrokeFailures, AFailedLookupOrReleaseEndsTheRenderWithAnError)
{
    struct Case {
        const char* call;
        int nth;
    };
    const Case cases[] = {
        {"AEGP_GetLayerMaskByIndex", 1},
        {"AEGP_GetNewStreamValue", 1},  // the brush layer id, in layer time
        {"PF_CheckoutPath", 1},
        {"dispose_world", 3},  // the accumulation world, after the brush world and the copy world
        {"PF_CheckinPath", 1},
        {"AEGP_DisposeMask", 1},
    };
    for (bool blur : {false, true}) {
        const auto renders = RendersByFailedCall(TwoCopies(blur));
        for (const Case& c : cases) {
            const std::string name = std::string(c.call) + (blur ? " (motion blur)" : "");
            const auto found = renders.find(c.call);
            ASSERT_TRUE(found != renders.end() && found->second.size() >= static_cast<size_t>(c.nth)) << name;
            const Rendered& r = found->second[static_cast<size_t>(c.nth - 1)];
            EXPECT_NE(r.result, PF_Err_NONE) << name;
            EXPECT_TRUE(r.report.outstanding.empty()) << name << ": " << r.report.Summary();
            EXPECT_TRUE(r.report.problems.empty()) << name << ": " << r.report.Summary();
        }
    }
}

// Guards against the effect handle taken before the suite that disposes of
// it: a refused Effect suite leaked the handle and was reported as out of
// memory. The refusal's own code comes back and nothing stays held.
TEST(StrokeFailures, ARefusedEffectSuiteLeavesNothingHeld)
{
    for (bool blur : {false, true}) {
        HostOptions options;
        options.faults.refused_suites = {"AEGP Effect Suite"};
        const Rendered r = RenderOnce(TwoCopies(blur), options);
        EXPECT_EQ(r.result, PF_Err_BAD_CALLBACK_PARAM) << (blur ? "motion blur" : "plain");
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    }
}

// Guards against the renderer handing on a Frame selector maximum the UI
// handler refuses: a brush shorter than one frame gave -1.
TEST(StrokeFailures, ABrushShorterThanAFrameSendsNoRange)
{
    scene::Scene s = LineScene();
    s.layers[1].duration = 0.02;  // half a frame at 25 fps
    s.render.first_frame = s.render.last_frame = 0;
    const Rendered r = RenderOnce(s, {}, 0);
    EXPECT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
    EXPECT_TRUE(r.ui_updates.empty()) << "maximum " << r.ui_updates.front().definition.def.u.sd.valid_max;
}

// Guards against undefined behaviour in the copy rect when a mask vertex is
// out of all reason (1e308): the render ends normally and the far copy does
// not reach the picture.
TEST(StrokeFailures, AVertexOutOfAllReasonIsHarmless)
{
    for (bool blur : {false, true}) {
        scene::Scene s = TwoCopies(blur);
        s.masks[0] = Line("Far", -1e308, 1e308, 50);  // a path of infinite length
        const Rendered r = RenderOnce(s);
        EXPECT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    }
}

// Guards against the pixel-format fallback drawing garbage in a 16-bit comp:
// the brush layer stays 16-bit while the brush world falls back to 8 bits,
// and the 8-bit alpha boost read the layer's 16-bit pixels as 8-bit ones.
// With the read of the format failed, the frame is the unfaulted one drawn
// through 8-bit worlds: within one 8-bit step of it, in both renderers.
TEST(StrokeFailures, AnUnreadPixelFormatDrawsTheFrameInEightBits)
{
    for (bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "motion blur" : "plain");
        scene::Scene s = LineScene(16);
        Put(s, Set("Repetition", 3));
        Put(s, Set("Alpha boost", 40));
        Put(s, Set("Opacity at start", 70));
        Put(s, Set("Motion Blur", blur));
        auto run = [&](int fail_call) { return RenderWithFailedCall(s, fail_call, kFault); };
        const Rendered clean = run(0);
        ASSERT_EQ(clean.result, PF_Err_NONE) << clean.report.Summary();
        int read = 0;
        for (const std::string& text : clean.report.trace) {
            const auto line = nlohmann::json::parse(text);
            if (line.value("call", "") == "PF_GetPixelFormat") {
                read = line["n"];
            }
        }
        const int fail_call = quillet::test::FailCallLandingOn([&](int n) { return run(n).report; }, read);
        ASSERT_NE(fail_call, 0);
        const Rendered fallback = run(fail_call);
        ASSERT_EQ(fallback.result, PF_Err_NONE) << fallback.report.Summary();
        EXPECT_TRUE(fallback.report.outstanding.empty()) << fallback.report.Summary();
        ASSERT_TRUE(fallback.image.deep());
        double worst = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Pixel a = At(clean.image, x, y);
                const Pixel b = At(fallback.image, x, y);
                for (double d : {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue}) {
                    worst = std::max(worst, std::abs(d));
                }
            }
        }
        EXPECT_LE(worst, 1.0) << "on the 0..255 scale";
        EXPECT_EQ(FindCopies(fallback.image).size(), 3u);
    }
}

}  // namespace
}  // namespace quillet::stroke_test
