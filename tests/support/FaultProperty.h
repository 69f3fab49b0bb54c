// The failure property every handler of both effects must hold, checked over
// a fault sweep: for each failed host call, cancel and refused suite, the
// command either returns an error, or returns success with exactly the
// outcome (the frame, or the UI changes) of the run without the fault; and
// in both cases the host's ledger shows nothing outstanding and no problem.
//
// One accepted exception, the renderers' pixel-format fallback: when the
// input's pixel format cannot be read (the acquisition of PF World Suite 2
// or PF_GetPixelFormat fails), the render goes on with 8-bit worlds and the
// output clear replaces the error. In a 16-bit comp that is success with a
// frame other than the unfaulted one. The property lets exactly those runs
// through, and lists them apart so that a test sees it happen.
#pragma once

#include "host/runtime/CommandReport.h"
#include "host/runtime/HostOptions.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quillet::test {

/// One run of the command under test.
struct HandlerRun {
    PF_Err result = PF_Err_NONE;
    /// The command's report, with its trace (HostOptions::keep_trace).
    quillet::host::CommandReport report;
    /// What the command produced, in any form that compares equal exactly
    /// when the outcomes are the same (the frame's bytes, the UI changes).
    std::string outcome;
};

/// Builds a fresh session with the fault plan it is given (plus keep_trace),
/// sends the command under test, and returns the run.
using RunWithFaults = std::function<HandlerRun(const quillet::host::FaultPlan&)>;

struct FaultPropertyOptions {
    /// The code the failed calls return: one that no handler can mistake for
    /// its own fixed codes (4 out of memory, 517 cancel, 516 missing suite).
    PF_Err fail_code = 7;
    /// Calls whose failure the handler may absorb with a different outcome,
    /// by trace name: documented, picture-neutral exceptions only.
    std::set<std::string> absorbed_calls;
    /// Which of the `count` fallible calls to fail (all when empty): a
    /// handler that repeats the same calls hundreds of times may be sampled.
    std::function<bool(int n, int count)> sample;
};

struct FaultPropertyFindings {
    /// One line per violation (empty: the property holds). Also a violation:
    /// the clean run fails or makes no fallible call.
    std::vector<std::string> violations;
    /// One line per run let through as the pixel-format fallback: success
    /// with an outcome other than the clean run's.
    std::vector<std::string> fallbacks;
};

/// Runs the sweep and checks every run.
FaultPropertyFindings CheckFaultProperty(const RunWithFaults& run, const FaultPropertyOptions& options = {});

/// Whether the call the host failed in `faulted` is the read of the input's
/// pixel format that `clean` made: PF_GetPixelFormat, or the acquisition of
/// PF World Suite 2 before it.
bool FailedThePixelFormatRead(const quillet::host::CommandReport& clean,
                              const quillet::host::CommandReport& faulted);

/// The trace name of the call the host failed in this run ("" when none).
std::string FailedCallName(const quillet::host::CommandReport& report);

/// The names of the suites the run acquired, from its trace.
std::set<std::string> AcquiredSuites(const quillet::host::CommandReport& report);

}  // namespace quillet::test
