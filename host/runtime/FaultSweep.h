// Driving every error path of one command: count its fallible host calls,
// then fail each of them in turn.
#pragma once

#include "host/runtime/CommandReport.h"
#include "host/runtime/HostOptions.h"

#include <functional>
#include <vector>

namespace quillet::host {

struct SweepOutcome {
    int fallible_calls = 0;              // calls counted by the fault-free run
    CommandReport clean;                 // the fault-free run's report
    std::vector<CommandReport> faulted;  // faulted[k]: the run with fail_call = k + 1
};

/// `run` must build a fresh session with the plan it is given, drive the one
/// command under test and return that command's report. The first run has no
/// fault and counts the fallible calls; then one run per call N = 1..count
/// with FaultPlan{fail_call = N, fail_code = code}, plus `base`'s other
/// settings. The caller checks the reports (no leak, the expected results).
SweepOutcome SweepFallibleCalls(const std::function<CommandReport(const FaultPlan&)>& run,
                                PF_Err code = PF_Err_OUT_OF_MEMORY, const FaultPlan& base = {});

}  // namespace quillet::host
