// The stroke gives back every parameter record it handed to checkout_param,
// also when the checkout failed: "Mode:" in QueryDynamicFlags, the brush of a
// mask, a copy's own brush frame, and RenderMB's pass copies, where those
// whose checkout never ran stay with the stroke.
#include "StrokeRenderSupport.h"

#include "tests/support/TargetedFault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillet::stroke_test {
namespace {

using quillet::host::Session;
using quillet::test::FailCallLandingOn;
using quillet::test::FailedCallNumber;

constexpr PF_Err kFault = 7;  // neither 4 nor 517 can be mistaken for it

std::vector<nlohmann::json> Calls(const CommandReport& report)
{
    std::vector<nlohmann::json> calls;
    for (const std::string& text : report.trace) {
        nlohmann::json line = nlohmann::json::parse(text);
        if (line.contains("call")) {
            calls.push_back(std::move(line));
        }
    }
    return calls;
}

// The trace number of the `nth` (from 0) checkout of parameter `index`; 0
// when there is none.
int CheckoutNumber(const CommandReport& report, PF_ParamIndex index, int nth)
{
    for (const nlohmann::json& call : Calls(report)) {
        if (call["call"] == "checkout_param" && call["args"].value("index", -1) == index && nth-- == 0) {
            return call["n"];
        }
    }
    return 0;
}

// The calls made after the one the host failed.
std::vector<nlohmann::json> CallsAfterTheFault(const CommandReport& report)
{
    const int failed = FailedCallNumber(report);
    std::vector<nlohmann::json> after;
    for (nlohmann::json& call : Calls(report)) {
        if (call["n"] > failed) {
            after.push_back(std::move(call));
        }
    }
    return after;
}

bool IsCheckinAfterFailure(const nlohmann::json& call, PF_ParamIndex index)
{
    return call["call"] == "checkin_param" && call["args"].value("failed_checkout", false) &&
           call["args"].value("index", -1) == index && call["result"] == PF_Err_NONE;
}

void ExpectNothingHeld(const CommandReport& report)
{
    EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    EXPECT_TRUE(report.problems.empty()) << report.Summary();
}

// One render of `s` with its `nth` checkout of parameter `index` failed.
Rendered RenderWithFailedCheckout(const scene::Scene& s, PF_ParamIndex index, int nth)
{
    auto run = [&](int fail_call) { return RenderWithFailedCall(s, fail_call, kFault); };
    const int checkout = CheckoutNumber(run(0).report, index, nth);
    EXPECT_NE(checkout, 0) << "no checkout " << nth << " of parameter " << index;
    const int fail_call = FailCallLandingOn([&](int n) { return run(n).report; }, checkout);
    EXPECT_NE(fail_call, 0) << "no fault lands on checkout " << nth << " of parameter " << index;
    return run(fail_call);
}

// Guards against the "Mode:" record of a failed checkout kept from the host,
// against the check-in's answer replacing the checkout's error, and against
// the 3D-camera flag changed by a checkout that gave nothing.
TEST(StrokeFailedCheckout, DynamicFlagsGiveTheModeRecordBack)
{
    scene::Scene s = LineScene();
    Put(s, SetAt(563, 1));  // 2D: a checkout that succeeded would clear the flag
    HostOptions options;
    options.keep_trace = true;
    options.faults.only_command = PF_Cmd_QUERY_DYNAMIC_FLAGS;
    options.faults.fail_call = 1;
    options.faults.fail_code = kFault;
    Session session(StrokeModule(), s, options);
    ASSERT_EQ(session.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(session.ParamsSetup(), PF_Err_NONE);
    session.BindSceneParams();
    ASSERT_EQ(session.SequenceSetup(), PF_Err_NONE);

    EXPECT_EQ(session.QueryDynamicFlags(), kFault);
    const CommandReport report = session.LastReport();
    const auto calls = Calls(report);
    ASSERT_EQ(calls.size(), 2u) << report.Summary();
    EXPECT_EQ(calls[0]["call"], "checkout_param");
    EXPECT_EQ(calls[0]["fault"], "injected");
    EXPECT_TRUE(IsCheckinAfterFailure(calls[1], 563)) << calls[1].dump();
    EXPECT_EQ(session.out_flags2(), 0x8000003u) << "the flags of global setup stay";
    ExpectNothingHeld(report);
    session.Finish();
}

// Guards against the brush record of a failed checkout kept from the host,
// or given back out of the order of the mask's other releases, and against
// the failure reported as anything but out of memory.
TEST(StrokeFailedCheckout, TheBrushRecordComesBackAfterTheMasksReleases)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 2));
    const Rendered r = RenderWithFailedCheckout(s, 2, 0);
    EXPECT_EQ(r.result, PF_Err_OUT_OF_MEMORY) << r.report.Summary();
    std::vector<std::string> releases;
    for (const nlohmann::json& call : CallsAfterTheFault(r.report)) {
        if (call["call"] != "ReleaseSuite") {
            releases.push_back(call["call"]);
        }
    }
    const std::vector<std::string> expected{"PF_CheckinPath", "AEGP_DisposeMask", "dispose_world",
                                            "checkin_param"};
    EXPECT_EQ(releases, expected);
    const auto after = CallsAfterTheFault(r.report);
    const auto checkin = std::find_if(after.begin(), after.end(), [](const nlohmann::json& call) {
        return call["call"] == "checkin_param";
    });
    ASSERT_NE(checkin, after.end());
    EXPECT_TRUE(IsCheckinAfterFailure(*checkin, 2)) << checkin->dump();
    ExpectNothingHeld(r.report);
}

// Guards against a copy's brush record kept from the host after its
// checkout failed (a brush per copy), beside the mask's brush record.
TEST(StrokeFailedCheckout, ACopysBrushRecordComesBack)
{
    for (bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "motion blur" : "plain");
        scene::Scene s = LineScene();
        Put(s, Set("Repetition", 2));
        Put(s, Set("Time sampling: ", 8));
        Put(s, Set("Motion Blur", blur));
        const Rendered r = RenderWithFailedCheckout(s, 2, 1);  // the first copy's
        EXPECT_EQ(r.result, PF_Err_OUT_OF_MEMORY) << r.report.Summary();
        int copy_records = 0, brush_records = 0;
        for (const nlohmann::json& call : CallsAfterTheFault(r.report)) {
            if (call["call"] == "checkin_param" && call["args"].value("index", -1) == 2) {
                ++(call["args"].value("failed_checkout", false) ? copy_records : brush_records);
                EXPECT_EQ(call["result"], PF_Err_NONE);
            }
        }
        EXPECT_EQ(copy_records, 1);
        EXPECT_EQ(brush_records, 1);
        ExpectNothingHeld(r.report);
    }
}

// Guards against RenderMB keeping the pass copy whose checkout failed, or
// handing back copies whose checkout never ran: after the failure come the
// check-ins of indexes 0 to k, in order, and nothing else of the parameters.
TEST(StrokeFailedCheckout, RenderMBGivesBackThePassCopiesUpToTheFailedOne)
{
    struct Case {
        int pass;
        PF_ParamIndex index;
    };
    const Case cases[] = {{0, 0}, {0, 300}, {1, 565}};
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 2));
    Put(s, Set("Motion Blur", true));
    for (const Case& c : cases) {
        SCOPED_TRACE("pass " + std::to_string(c.pass) + ", index " + std::to_string(c.index));
        const Rendered r = RenderWithFailedCheckout(s, c.index, c.pass);
        EXPECT_EQ(r.result, kFault) << r.report.Summary();
        std::vector<PF_ParamIndex> checked_in;
        for (const nlohmann::json& call : CallsAfterTheFault(r.report)) {
            EXPECT_NE(call["call"], "checkout_param");
            if (call["call"] == "checkin_param") {
                EXPECT_EQ(call["result"], PF_Err_NONE);
                EXPECT_EQ(call["args"].value("failed_checkout", false),
                          call["args"].value("index", -1) == c.index);
                checked_in.push_back(call["args"].value("index", -1));
            }
        }
        std::vector<PF_ParamIndex> expected;
        for (PF_ParamIndex k = 0; k <= c.index; ++k) {
            expected.push_back(k);
        }
        EXPECT_EQ(checked_in, expected);
        ExpectNothingHeld(r.report);
    }
}

}  // namespace
}  // namespace quillet::stroke_test
