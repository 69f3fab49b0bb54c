// The failure property of the fill's renderers: no failed call, cancel or
// refused suite is ever reported as success with a different picture, and
// none leaves anything held.
#include "tests/fill/FillScenes.h"
#include "tests/support/FaultProperty.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::fill_test {
namespace {

test::HandlerRun RenderRun(const scene::Scene& scene, const host::FaultPlan& plan)
{
    const Rendered r = RenderOnce(scene, plan);
    const auto* bytes = static_cast<const char*>(r.image.data());
    return {r.result, r.report,
            std::string(bytes, bytes + static_cast<std::size_t>(r.image.rowbytes()) * r.image.height())};
}

// A turned grid of copies in a box mask, the brush alpha-boosted.
scene::Scene PlainScene()
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    Set(scene, FILL_ALPHA_BOOST, 50);
    Set(scene, FILL_ROTATION, 10);
    return scene;
}

// Guards against a failure reported as success with a copy, the matte or the
// layer behind missing, or a fault that leaves a world, checkout, path, handle
// or suite held, on every failure point of both renderers.
TEST(FillFaultProperty, EveryFailurePointOfTheRenderers)
{
    struct Case {
        const char* name;
        scene::Scene scene;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", PlainScene()});
    {
        scene::Scene scene = PlainScene();
        Set(scene, FILL_MOTION_BLUR, true);
        cases.push_back({"motion blur", scene});
    }
    {
        scene::Scene scene = GridScene(30, 20, 10);
        scene::Mask& mask = AddBox(scene, 4, 2, 26, 18);
        mask.feather.value = {3, 2};
        Set(scene, FILL_OPACITY_RANDOM, 40);
        cases.push_back({"feathered mask", scene});
    }
    {
        scene::Scene scene = GridScene(30, 20, 10, 4, 16);
        AddBox(scene, -10, -10, 40, 30);
        Set(scene, FILL_TIME_SAMPLING, 6);
        Set(scene, FILL_FRAME_SELECTOR, 3);
        Set(scene, FILL_COMPOSITE_ON_ORIGINAL, true);
        cases.push_back({"16-bit, a brush time per copy, the layer behind", scene});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings =
            test::CheckFaultProperty([&](const host::FaultPlan& plan) { return RenderRun(c.scene, plan); });
        for (const std::string& v : findings.violations) {
            ADD_FAILURE() << v;
        }
        // The pixel-format fallback changes nothing in an 8-bit comp.
        if (c.scene.comp.bit_depth == 8) {
            EXPECT_TRUE(findings.fallbacks.empty()) << findings.fallbacks.front();
        }
    }
}

}  // namespace
}  // namespace quillet::fill_test
