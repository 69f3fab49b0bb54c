// Memory running out inside the stroke module: whatever allocation of a
// render fails, the render ends with the host's out-of-memory error, nothing
// it took stays held, and no exception reaches the host.
#include "StrokeRenderSupport.h"

#include "tests/support/ModuleAllocationFaults.h"

#include "host/runtime/Session.h"

#include <gtest/gtest.h>

namespace quillet::stroke_test {
namespace {

// Guards against a std::bad_alloc (a copy list growing after new_world)
// leaking the copy worlds, the brush, the path, the mask or the pass copies
// held at that moment, or escaping the entry point into the host: every
// allocation the module makes in a render is failed in turn, in both
// renderers and with a brush per copy.
TEST(StrokeOutOfMemory, EveryAllocationFailureEndsCleanly)
{
    for (bool blur : {false, true}) {
        scene::Scene s = LineScene();
        Put(s, Set("Repetition", 3));
        Put(s, Set("Time sampling: ", 6));
        Put(s, Set("Motion Blur", blur));
        const int frame = s.render.first_frame;

        int allocations = 0;
        {
            host::Session session(StrokeModule(), s);
            session.Start();
            ASSERT_TRUE(test::ArmModuleAllocationFaults(QUILLET_STROKE_MODULE, 0));
            ASSERT_EQ(session.RenderFrame(frame, nullptr), PF_Err_NONE);
            allocations = test::DisarmModuleAllocationFaults();
        }
        ASSERT_GT(allocations, 0) << "the render allocates nothing, so nothing is tested";
        for (int n = 1; n <= allocations; ++n) {
            host::Session session(StrokeModule(), s);
            session.Start();
            ASSERT_TRUE(test::ArmModuleAllocationFaults(QUILLET_STROKE_MODULE, n));
            const PF_Err result = session.RenderFrame(frame, nullptr);
            test::DisarmModuleAllocationFaults();
            const host::CommandReport report = session.LastReport();
            EXPECT_EQ(result, PF_Err_OUT_OF_MEMORY) << (blur ? "blur, " : "") << "allocation " << n;
            EXPECT_TRUE(report.outstanding.empty()) << "allocation " << n << ": " << report.Summary();
            EXPECT_TRUE(report.problems.empty()) << "allocation " << n << ": " << report.Summary();
        }
    }
}

}  // namespace
}  // namespace quillet::stroke_test
