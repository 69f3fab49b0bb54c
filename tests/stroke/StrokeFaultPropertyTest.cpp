// The failure property of the stroke's renderers: for each failed host call,
// cancel and refused suite, the render either returns an error, or returns
// success with exactly the frame it makes without the fault; nothing stays
// held in either case.
#include "StrokeRenderSupport.h"

#include "tests/support/FaultProperty.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::stroke_test {
namespace {

using quillet::host::FaultPlan;
using quillet::test::CheckFaultProperty;
using quillet::test::HandlerRun;

HandlerRun RenderRun(const scene::Scene& s, const FaultPlan& plan)
{
    HostOptions options;
    options.faults = plan;
    options.faults.only_command = PF_Cmd_RENDER;
    options.keep_trace = true;
    Rendered r = RenderOnce(s, options);
    HandlerRun run;
    run.result = r.result;
    run.report = std::move(r.report);
    const auto* bytes = static_cast<const char*>(r.image.data());
    run.outcome.assign(bytes, bytes + static_cast<size_t>(r.image.rowbytes()) * r.image.height());
    return run;
}

// Guards against a failure reported as success (a copy, a mask or a release
// lost while the render says all went well) and against anything left held
// on any way out: plain, motion blur, 3D with z sort over a camera, and a
// 16-bit comp with an alpha-boosted, half-transparent brush, where the
// pixel-format fallback (8-bit worlds) is the one success with another
// frame, and is seen.
TEST(StrokeFaultProperty, EveryFailureIsAnErrorOrChangesNothing)
{
    struct Case {
        const char* name;
        bool blur;
        bool threeD;
        int depth;
    };
    const Case cases[] = {{"plain", false, false, 8},
                          {"motion blur", true, false, 8},
                          {"3D, z sort", false, true, 8},
                          {"16-bit, alpha boost", false, false, 16}};
    for (const Case& c : cases) {
        scene::Scene s = LineScene(c.depth);
        Put(s, Set("Repetition", 2));
        Put(s, Set("Motion Blur", c.blur));
        if (c.depth == 16) {
            Put(s, Set("Alpha boost", 40));
            Put(s, Set("Opacity at start", 70));  // a shade that 8 bits cannot hold
        }
        if (c.threeD) {
            scene::CameraLayer camera;
            camera.id = 9;
            camera.name = "Camera";
            camera.duration = 2;
            camera.position.value = {90, 40, -250};
            camera.point_of_interest = scene::Animated<quillet::host::Vec3>{};
            camera.point_of_interest->value = {100, 50, 0};
            camera.zoom.value = 260;
            s.comp.camera = camera;
            Put(s, SetAt(563, 2));
            Put(s, Set("Z sort brushes", true));
            Put(s, Set("Z at end", 80));
        }
        const auto findings = CheckFaultProperty([&](const FaultPlan& plan) { return RenderRun(s, plan); });
        const auto& violations = findings.violations;
        EXPECT_TRUE(violations.empty()) << c.name << ": " << violations.size() << " violations, first "
                                        << (violations.empty() ? "" : violations.front());
        // The suite's acquisition and the read itself, each failed once.
        EXPECT_EQ(findings.fallbacks.size(), c.depth == 16 ? 2u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace quillet::stroke_test
