/*
 * Runs the command once with no failing call to count its fallible host calls, then reruns it once
 * for each call, failing only that call.
 */
#include "host/runtime/FaultSweep.h"

namespace quillet::host {

SweepOutcome SweepFallibleCalls(const std::function<CommandReport(const FaultPlan&)>& run, PF_Err code,
                                const FaultPlan& base)
{
    SweepOutcome outcome;
    FaultPlan clean_plan = base;
    // A zero fail_call turns off only the failing call; base's abort_call and refused suites still
    // apply to the clean run.
    clean_plan.fail_call = 0;
    outcome.clean = run(clean_plan);
    outcome.fallible_calls = outcome.clean.fallible_calls;
    // A clean run that counts zero calls makes no faulted runs.
    for (int n = 1; n <= outcome.fallible_calls; ++n) {
        FaultPlan plan = base;
        plan.fail_call = n;
        plan.fail_code = code;
        outcome.faulted.push_back(run(plan));
    }
    return outcome;
}

}  // namespace quillet::host
