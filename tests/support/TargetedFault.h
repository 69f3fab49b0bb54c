// Failing one chosen host call of a command: the fault plan's fail_call
// counts fallible calls only, while a test names the call it wants failed
// by its place in the trace of the run without faults.
#pragma once

#include "host/runtime/CommandReport.h"

#include <functional>

namespace quillet::test {

/// One run of the command under test, in a fresh session, with the host's
/// fail_call set to `fail_call` (0: no fault); its report keeps the trace.
using RunFailingCall = std::function<quillet::host::CommandReport(int fail_call)>;

/// The fail_call that fails the served call numbered `call_number` (the
/// trace's "n") of the run without faults; 0 when no fail_call lands on it
/// (a call that cannot fail). Runs are the same up to the call that fails,
/// so the failed call's number grows with fail_call, and a bisection finds
/// it in a few runs.
int FailCallLandingOn(const RunFailingCall& run, int call_number);

/// The trace number of the call the host failed in this run (0: none).
int FailedCallNumber(const quillet::host::CommandReport& report);

}  // namespace quillet::test
