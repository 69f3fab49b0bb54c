/*
 * FailedCallNumber reads the injected fault's trace "n", and FailCallLandingOn bisects over
 * fail_call for the smallest value whose failed call is not before the wanted one.
 */
#include "tests/support/TargetedFault.h"

#include <nlohmann/json.hpp>

#include <climits>

namespace quillet::test {

int FailedCallNumber(const quillet::host::CommandReport& report)
{
    for (const std::string& text : report.trace) {
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("fault", "") == "injected") {
            return line.value("n", 0);
        }
    }
    return 0;
}

int FailCallLandingOn(const RunFailingCall& run, int call_number)
{
    int low = 1;
    int high = run(0).fallible_calls;
    auto landed = [&](int fail_call) {
        const int failed = FailedCallNumber(run(fail_call));
        // A run where nothing failed counts as past every call, which keeps the bisection moving
        // down.
        return failed == 0 ? INT_MAX : failed;
    };
    // The first fail_call whose failed call is not before the wanted one.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (landed(middle) < call_number) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // The bisection may stop on a later call when the wanted one cannot fail, and when there are
    // no fallible calls it stops at 1, so this check confirms an exact hit or returns 0.
    return low >= 1 && landed(low) == call_number ? low : 0;
}

}  // namespace quillet::test
