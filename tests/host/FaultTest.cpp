#include "host/runtime/FaultSweep.h"
#include "hostapi/HostAEGPSuites.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using namespace testing;

constexpr PF_Err kInjected = 4242;

// One RENDER of the probe's tour of the host under `plan`, in a fresh session.
CommandReport TourUnder(const FaultPlan& plan)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kTour), Setting("Source", "Clock"), Setting("Path", 1)};
    HostOptions options;
    options.faults = plan;
    options.faults.only_command = PF_Cmd_RENDER;
    options.keep_trace = true;
    Session session(ProbeModule(), scene, options);
    session.Start();
    session.RenderFrame(7, nullptr);
    return session.LastReport();
}

// The call the fault plan failed, from the command's trace.
std::string InjectedCall(const CommandReport& report)
{
    for (const std::string& line : report.trace) {
        const auto json = nlohmann::json::parse(line);
        if (json.value("fault", "") == "injected") {
            return json["call"];
        }
    }
    return "";
}

// Guards against error paths that crash or leak: every fallible call of the
// tour fails in turn; each run ends with an error (except when the failed
// call is a suite release of the kit's, whose result the kit ignores) and
// an empty ledger.
TEST(Faults, EveryFallibleCallCanFailWithoutALeak)
{
    const SweepOutcome sweep = SweepFallibleCalls(TourUnder, kInjected);
    EXPECT_EQ(sweep.clean.result, PF_Err_NONE);
    EXPECT_TRUE(sweep.clean.outstanding.empty());
    EXPECT_GT(sweep.fallible_calls, 30);
    for (std::size_t k = 0; k < sweep.faulted.size(); ++k) {
        const CommandReport& report = sweep.faulted[k];
        const std::string call = InjectedCall(report);
        SCOPED_TRACE("call " + std::to_string(k + 1) + " (" + call + "): " + report.Summary());
        if (call != "ReleaseSuite") {
            EXPECT_NE(report.result, PF_Err_NONE);
        }
        EXPECT_TRUE(report.outstanding.empty());
    }
}

// Guards against the fault landing on the wrong call or with the wrong code:
// the N-th fallible call returns the chosen code, and the trace marks it.
TEST(Faults, TheNthCallFailsWithTheChosenCode)
{
    FaultPlan plan;
    plan.fail_call = 1;  // the first fallible call of the render: PF_FILL of the output
    plan.fail_code = kInjected;
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kCopySource), Setting("Source", "Clock")};
    HostOptions options;
    options.faults = plan;
    options.faults.only_command = PF_Cmd_RENDER;
    options.keep_trace = true;
    Session session(ProbeModule(), scene, options);
    session.Start();  // not touched: the plan is for RENDER only
    EXPECT_EQ(session.RenderFrame(6, nullptr), kInjected);
    const CommandReport report = session.LastReport();
    bool marked = false;
    for (const std::string& line : report.trace) {
        const auto json = nlohmann::json::parse(line);
        if (json.value("fault", "") == "injected") {
            EXPECT_EQ(json["call"], "fill");
            EXPECT_EQ(json["result"], kInjected);
            marked = true;
        }
    }
    EXPECT_TRUE(marked);
}

// Guards against a cancel that is not honoured: the N-th PF_ABORT answers
// PF_Interrupt_CANCEL and the module's error path releases everything.
TEST(Faults, TheNthAbortCheckCancels)
{
    for (const int n : {1, 2}) {
        FaultPlan plan;
        plan.abort_call = n;
        const CommandReport report = TourUnder(plan);
        EXPECT_EQ(report.result, PF_Interrupt_CANCEL) << n;
        EXPECT_EQ(report.abort_checks, n);
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    }
    EXPECT_EQ(TourUnder(FaultPlan{}).abort_checks, 2);
}

// Guards against a refused suite being handed out anyway: AcquireSuite
// answers "not found", the kit raises 516 and the module ends the command.
TEST(Faults, ARefusedSuiteIsNotFound)
{
    FaultPlan plan;
    plan.refused_suites = {kAEGPIterateSuite};
    const CommandReport report = TourUnder(plan);
    EXPECT_EQ(report.result, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
}

// Guards against faults in the setup commands: a failed add_param ends
// PARAMS_SETUP with its error, and nothing is left held.
TEST(Faults, SetupCommandsFailCleanly)
{
    const SweepOutcome sweep = SweepFallibleCalls(
        [](const FaultPlan& plan) {
            HostOptions options;
            options.faults = plan;
            options.faults.only_command = PF_Cmd_PARAMS_SETUP;
            Session session(ProbeModule(), ProbeScene(), options);
            session.GlobalSetup();
            session.ParamsSetup();
            return session.LastReport();
        },
        kInjected);
    EXPECT_GE(sweep.fallible_calls, kProbeParamCount - 1);
    for (const CommandReport& report : sweep.faulted) {
        EXPECT_EQ(report.result, kInjected) << report.Summary();
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    }
}

}  // namespace
}  // namespace quillet::host
