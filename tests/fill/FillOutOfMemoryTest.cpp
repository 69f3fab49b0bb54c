// Memory running out inside the fill module: whatever allocation of a
// command fails, the command ends with the host's out-of-memory error,
// nothing it took stays held, and no exception reaches the host.
#include "tests/fill/FillScenes.h"
#include "tests/support/ModuleAllocationFaults.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillet::fill_test {
namespace {

// Runs `command` in a fresh started session with the module's `fail_at`-th
// allocation failing; returns the count of the module's allocations.
int WithFailingAllocation(const scene::Scene& scene, int fail_at,
                          const std::function<void(host::Session&)>& command)
{
    host::Session session(FillModule(), scene, {});
    session.Start();
    EXPECT_TRUE(test::ArmModuleAllocationFaults(QUILLET_FILL_MODULE, fail_at));
    command(session);
    return test::DisarmModuleAllocationFaults();
}

// Guards against a std::bad_alloc (the motion-blur matrix list growing)
// leaking the worlds, checkouts, path, mask and effect handles held at that
// moment, or escaping the entry point into the host: every allocation the
// module makes in a blurred render is failed in turn.
TEST(FillOutOfMemory, EveryAllocationFailureEndsCleanly)
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    Set(scene, FILL_MOTION_BLUR, true);
    const auto render = [&](host::Session& s) { return s.RenderFrame(scene.render.first_frame, nullptr); };

    PF_Err clean_result = -1;
    const int allocations =
        WithFailingAllocation(scene, 0, [&](host::Session& s) { clean_result = render(s); });
    ASSERT_EQ(clean_result, PF_Err_NONE);
    ASSERT_GT(allocations, 0) << "the render allocates nothing, so nothing is tested";
    for (int n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        WithFailingAllocation(scene, n, [&](host::Session& s) {
            EXPECT_EQ(render(s), PF_Err_OUT_OF_MEMORY);
            const host::CommandReport report = s.LastReport();
            EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
            EXPECT_TRUE(report.problems.empty()) << report.Summary();
        });
    }
}

}  // namespace
}  // namespace quillet::fill_test
