#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using namespace testing;

// Guards against leaks going unnoticed: a world or a handle a command keeps
// is listed in that command's report, once, and nowhere else.
TEST(Ledger, ReportsWhatACommandKeeps)
{
    struct Case {
        int action;
        const char* expected;
    };
    for (const Case& c : {Case{kLeakWorld, "world 4x4 8-bit"}, Case{kLeakHandle, "handle of 32 bytes"}}) {
        SCOPED_TRACE(c.expected);
        scene::Scene scene = ProbeScene();
        scene.effect.params = {Setting("Action", c.action)};
        Session session(ProbeModule(), scene);
        session.Start();
        EXPECT_FALSE(session.AnyLeak());
        ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
        const CommandReport report = session.LastReport();
        ASSERT_EQ(report.outstanding.size(), 1u);
        EXPECT_EQ(report.outstanding[0], c.expected);
        EXPECT_TRUE(session.AnyLeak());
        EXPECT_NE(report.Summary().find("1 outstanding"), std::string::npos) << report.Summary();

        session.BindSetting(Setting("Action", kCopySource));
        ASSERT_EQ(session.RenderFrame(1, nullptr), PF_Err_NONE);
        EXPECT_TRUE(session.LastReport().outstanding.empty());
    }
}

// Guards against false alarms: the sequence data handle the instance keeps
// between commands is the host's, and a whole session of setup, renders,
// parameter commands and setdown leaves nothing outstanding.
TEST(Ledger, AWellBehavedSessionLeavesNothingOutstanding)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kDrawAlongPath), Setting("Source", "Clock"),
                           Setting("Path", "Box")};
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.RenderFrame(6, nullptr), PF_Err_NONE);
    ASSERT_EQ(session.UpdateParamsUI(), PF_Err_NONE);
    ASSERT_EQ(session.UserChangedParam(kSource, 6), PF_Err_NONE);
    ASSERT_EQ(session.About(), PF_Err_NONE);
    ASSERT_EQ(session.Finish(), PF_Err_NONE);
    for (const CommandReport& report : session.Reports()) {
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
        EXPECT_TRUE(report.problems.empty()) << report.Summary();
    }
    EXPECT_FALSE(session.AnyLeak());
}

// Guards against a release of a suite that is not held corrupting the count:
// it is answered with an error and noted, and the suites the command did
// hold still balance.
TEST(Ledger, ReleasingASuiteNotHeldIsNotedAndHarmless)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kReleaseUnheldSuite)};
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
    const CommandReport report = session.LastReport();
    EXPECT_TRUE(report.outstanding.empty());
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("\"PF World Suite\" v2, which is not held"), std::string::npos);
    session.BindSetting(Setting("Action", kTour));
    ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
    EXPECT_TRUE(session.LastReport().outstanding.empty());
}

}  // namespace
}  // namespace quillet::host
