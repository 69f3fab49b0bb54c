// The release-and-failure discipline every handler of both effects uses.
#include "toolkit/ReleaseDiscipline.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A host of interaction callbacks only, scripted per test.
struct ScriptedHost {
    PF_Err abortAnswer = PF_Err_NONE;
    PF_Err checkoutAnswer = PF_Err_NONE;
    int checkins = 0;
};
ScriptedHost* g_host = nullptr;

PF_Err Abort(PF_ProgPtr)
{
    return g_host->abortAnswer;
}
PF_Err Checkout(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef* def)
{
    def->u.sd.value = 5;
    return g_host->checkoutAnswer;
}
PF_Err Checkin(PF_ProgPtr, PF_ParamDef*)
{
    ++g_host->checkins;
    return PF_Err_NONE;
}

struct Fixture {
    ScriptedHost host;
    PF_InData in_data{};
    Fixture()
    {
        g_host = &host;
        in_data.inter.abort = Abort;
        in_data.inter.checkout_param = Checkout;
        in_data.inter.checkin_param = Checkin;
    }
    ~Fixture() { g_host = nullptr; }
};

// Guards against a cancel check erasing a host failure ("go on" turning a
// failed call into a success) or a cancel being reported as anything else.
TEST(ReleaseDiscipline, CancelCheckKeepsAPendingFailure)
{
    struct Case {
        PF_Err pending, answer;
        Flow flow;
        PF_Err err;
    };
    const Case cases[] = {
        {PF_Err_NONE, PF_Err_NONE, Flow::Next, PF_Err_NONE},
        {7, PF_Err_NONE, Flow::Failure, 7},
        {PF_Err_NONE, PF_Interrupt_CANCEL, Flow::Cancel, PF_Interrupt_CANCEL},
        {7, PF_Interrupt_CANCEL, Flow::Cancel, PF_Interrupt_CANCEL},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.host.abortAnswer = c.answer;
        PF_Err err = c.pending;
        EXPECT_EQ(CheckCancel(&f.in_data, err), c.flow) << c.pending << "/" << c.answer;
        EXPECT_EQ(err, c.err) << c.pending << "/" << c.answer;
    }
}

// Guards against a release error overwriting the first error, a release
// error being lost, and a passing suite refusal leaving the thing held.
TEST(ReleaseDiscipline, FirstErrorWinsAndARefusedSuiteIsAskedAgain)
{
    PF_Err err = PF_Err_NONE;
    Release(err, [] { return PF_Err(7); });
    Release(err, [] { return PF_Err(9); });
    EXPECT_EQ(err, 7);

    int calls = 0;
    PF_Err refused = PF_Err_NONE;
    Release(refused, [&]() -> PF_Err {
        if (++calls == 1) {
            throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(refused, PF_Err_BAD_CALLBACK_PARAM);

    PF_Err always = PF_Err_NONE;
    Release(always, []() -> PF_Err { throw PF_Err(PF_Err_BAD_CALLBACK_PARAM); });
    EXPECT_EQ(always, PF_Err_BAD_CALLBACK_PARAM);
}

// Guards against checking in a checkout that never ran, a failed one where
// only successful checkouts go back (the fill) or a failed one kept where
// every record handed out goes back (the stroke), and against checking in
// one that succeeded twice.
TEST(ReleaseDiscipline, CheckoutsGoBackByTheirRule)
{
    struct Case {
        AfterFailedCheckout failed;
        PF_Err before, answer;
        bool held;
        int checkins;
    };
    const Case cases[] = {
        {AfterFailedCheckout::Forget, PF_Err_NONE, PF_Err_NONE, true, 1},
        {AfterFailedCheckout::Forget, PF_Err_NONE, 7, false, 0},
        {AfterFailedCheckout::Forget, 7, PF_Err_NONE, false, 0},
        {AfterFailedCheckout::CheckIn, PF_Err_NONE, PF_Err_NONE, true, 1},
        {AfterFailedCheckout::CheckIn, PF_Err_NONE, 7, true, 1},
        {AfterFailedCheckout::CheckIn, 7, PF_Err_NONE, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failed == AfterFailedCheckout::CheckIn ? "check in" : "forget") +
                     ", before " + std::to_string(c.before) + ", answer " + std::to_string(c.answer));
        Fixture f;
        f.host.checkoutAnswer = c.answer;
        PF_Err err = c.before;
        PF_ParamDef def;
        def.u.sd.value = 99;
        bool held = true;
        CheckoutParam(&f.in_data, 3, 0, def, held, err, c.failed);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(err, c.before ? c.before : c.answer);
        if (!c.held && c.before) {
            EXPECT_EQ(def.u.sd.value, 0) << "the record is cleared even when the checkout does not run";
        }
        CheckinParam(&f.in_data, def, held, err);
        CheckinParam(&f.in_data, def, held, err);
        EXPECT_EQ(f.host.checkins, c.checkins);
        EXPECT_EQ(err, c.before ? c.before : c.answer) << "the check-in keeps the first error";
    }
}

// Guards against an exception crossing the entry point into the host.
TEST(ReleaseDiscipline, RunCommandTurnsThrowsIntoResults)
{
    EXPECT_EQ(RunCommand([]() -> PF_Err { return 7; }), 7);
    EXPECT_EQ(RunCommand([]() -> PF_Err { throw PF_Err(PF_Err_BAD_CALLBACK_PARAM); }),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(RunCommand([]() -> PF_Err { throw std::bad_alloc(); }), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(RunCommand([]() -> PF_Err { throw std::runtime_error("x"); }), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace
