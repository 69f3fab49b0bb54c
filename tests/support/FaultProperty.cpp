/*
 * Checks one command against the failure property by sweeping faults over fresh runs: a run
 * without faults sets the reference outcome and the counts, then one run fails each fallible call
 * in turn, one cancels at each abort check, and one refuses each suite the reference run acquired.
 * Every faulted run goes through the same ledger check and outcome check, and both add lines to
 * one findings object. Trace lines are JSON text and are parsed with exceptions off, so a line
 * that does not parse is not an object and is skipped.
 */
#include "tests/support/FaultProperty.h"

#include <nlohmann/json.hpp>

namespace quillet::test {

using quillet::host::CommandReport;
using quillet::host::FaultPlan;

namespace {

std::string Describe(const std::string& fault, const HandlerRun& run)
{
    return fault + ": " + run.report.Summary();
}

// The checks every run shares: nothing held, nothing the host objects to.
void CheckLedger(const std::string& fault, const HandlerRun& run, std::vector<std::string>& violations)
{
    if (!run.report.outstanding.empty() || !run.report.problems.empty()) {
        violations.push_back(Describe(fault, run));
    }
}

// An error, or success with the clean outcome; or the pixel-format fallback,
// listed apart.
void CheckOutcome(const std::string& fault, const HandlerRun& run, const HandlerRun& clean, bool absorbed,
                  FaultPropertyFindings& findings)
{
    if (run.result != PF_Err_NONE || run.outcome == clean.outcome || absorbed) {
        return;
    }
    // Reached only for success with an outcome unlike the clean one; the fallback test decides
    // whether it is listed apart or counted as a violation.
    if (FailedThePixelFormatRead(clean.report, run.report)) {
        findings.fallbacks.push_back(fault + ": the pixel-format fallback, 8-bit worlds");
    } else {
        findings.violations.push_back(fault + ": success with a different outcome");
    }
}

// The trace line of the call the host failed (NULL JSON when none).
nlohmann::json FailedCallLine(const CommandReport& report)
{
    for (const std::string& text : report.trace) {
        nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("fault", "") == "injected") {
            return line;
        }
    }
    // Converts to JSON null, which is the "none" that FailedThePixelFormatRead tests for with
    // is_null.
    return nullptr;
}

}  // namespace

bool FailedThePixelFormatRead(const CommandReport& clean, const CommandReport& faulted)
{
    const nlohmann::json failed = FailedCallLine(faulted);
    if (failed.is_null()) {
        return false;
    }
    if (failed.value("call", "") == "PF_GetPixelFormat") {
        return true;
    }
    if (failed.value("call", "") != "AcquireSuite") {
        return false;
    }
    // A failed acquisition names no suite in its line: the run without the
    // fault made the same calls up to it, so its line of that number does.
    for (const std::string& text : clean.trace) {
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        // The defaults differ (0 against -1), so a failed line without "n" never matches a clean
        // line that also lacks it.
        if (line.is_object() && line.value("n", 0) == failed.value("n", -1)) {
            // The first clean line with that number decides the result; a later line with the same
            // number is never looked at.
            return line.value("call", "") == "AcquireSuite" && line.contains("args") &&
                   line["args"].value("name", "") == "PF World Suite" &&
                   line["args"].value("version", 0) == 2;
        }
    }
    return false;
}

std::string FailedCallName(const CommandReport& report)
{
    for (const std::string& text : report.trace) {
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("fault", "") == "injected") {
            return line.value("call", "");
        }
    }
    return "";
}

std::set<std::string> AcquiredSuites(const CommandReport& report)
{
    std::set<std::string> names;
    for (const std::string& text : report.trace) {
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("call", "") == "AcquireSuite" && line.contains("args")) {
            names.insert(line["args"].value("name", ""));
        }
    }
    return names;
}

FaultPropertyFindings CheckFaultProperty(const RunWithFaults& run, const FaultPropertyOptions& options)
{
    FaultPropertyFindings findings;
    std::vector<std::string>& violations = findings.violations;
    const HandlerRun clean = run(FaultPlan{});
    // Without a clean success, or with nothing that can fail, there is no reference to compare
    // against, so this gives one violation and no sweep at all.
    if (clean.result != PF_Err_NONE || clean.report.fallible_calls == 0) {
        violations.push_back(Describe("the run without faults", clean));
        return findings;
    }
    CheckLedger("the run without faults", clean, violations);

    const int count = clean.report.fallible_calls;
    // fail_call is 1-based and covers the clean run's fallible calls; for example, with count 5
    // and a sample that keeps odd n, only calls 1, 3 and 5 are failed.
    for (int n = 1; n <= count; ++n) {
        if (options.sample && !options.sample(n, count)) {
            continue;
        }
        FaultPlan plan;
        plan.fail_call = n;
        plan.fail_code = options.fail_code;
        const HandlerRun faulted = run(plan);
        // The name comes from the faulted run's own trace, so it is empty when no call was failed;
        // it keys absorbed_calls and labels the finding.
        const std::string call = FailedCallName(faulted.report);
        const std::string fault = "failed call " + std::to_string(n) + " (" + call + ")";
        CheckLedger(fault, faulted, violations);
        CheckOutcome(fault, faulted, clean, options.absorbed_calls.count(call) != 0, findings);
    }
    for (int n = 1; n <= clean.report.abort_checks; ++n) {
        FaultPlan plan;
        plan.abort_call = n;
        const HandlerRun faulted = run(plan);
        const std::string fault = "cancel at check " + std::to_string(n);
        CheckLedger(fault, faulted, violations);
        CheckOutcome(fault, faulted, clean, false, findings);
    }
    for (const std::string& suite : AcquiredSuites(clean.report)) {
        FaultPlan plan;
        plan.refused_suites = {suite};
        const HandlerRun faulted = run(plan);
        const std::string fault = "refused " + suite;
        CheckLedger(fault, faulted, violations);
        CheckOutcome(fault, faulted, clean, false, findings);
    }
    return findings;
}

}  // namespace quillet::test
