// The utility kit: AEGP_SuiteHandler's lazy acquisition and release, and
// AEFX_AcquireSuite / AEFX_ReleaseSuite with their user messages.
#include "hostapi/AEFX_SuiteHelper.h"
#include "hostapi/AEGP_SuiteHandler.h"

#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillet::test::FakeHost;
using Log = std::vector<std::string>;

// Guards against suites acquired up front (every handler would pay for all of
// them), acquired twice, or not released when the handler ends.
TEST(AEGP_SuiteHandler, AcquiresOnFirstUseOnceAndReleasesAllAtTheEnd)
{
    FakeHost host;
    {
        AEGP_SuiteHandler suites(host.InData().pica_basicP);
        EXPECT_TRUE(host.SuiteLog().empty());

        const PF_ANSICallbacksSuite1* ansi = suites.ANSICallbacksSuite1();
        EXPECT_EQ(ansi, suites.ANSICallbacksSuite1());
        EXPECT_EQ(&host.InData().utils->ansi, ansi);
        suites.IterateSuite1();
        EXPECT_EQ(2, host.OutstandingSuites());
    }
    EXPECT_EQ(Log({"acquire PF ANSI Suite 1", "acquire AEGP Iterate Suite 1", "release AEGP Iterate Suite 1",
                   "release PF ANSI Suite 1"}),
              host.SuiteLog());
    EXPECT_EQ(0, host.OutstandingSuites());
    EXPECT_EQ(0, host.UnbalancedReleases());
}

// Guards against a missing suite returning NULL (a crash at the call site)
// instead of raising 516, and against the suites taken before it leaking.
TEST(AEGP_SuiteHandler, MissingSuiteThrows516AndTheRestIsReleased)
{
    FakeHost host;
    host.RefuseSuite(kAEGPIterateSuite);
    try {
        AEGP_SuiteHandler suites(host.InData().pica_basicP);
        suites.ANSICallbacksSuite1();
        suites.IterateSuite1();
        ADD_FAILURE() << "no exception";
    } catch (A_long err) {
        EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, err);
    }
    EXPECT_EQ(0, host.OutstandingSuites());
    EXPECT_EQ(0, host.UnbalancedReleases());

    // A suite the host does not know at all, and no basic suite at all.
    AEGP_SuiteHandler unknown(host.InData().pica_basicP);
    EXPECT_THROW(unknown.CameraSuite2(), A_long);
    AEGP_SuiteHandler none(nullptr);
    EXPECT_THROW(none.ANSICallbacksSuite1(), A_long);
}

// Guards against a successful acquisition touching the user's message or
// flags, or handing back something other than the host's table.
TEST(AEFX_SuiteHelper, AcquireAndReleaseSucceedQuietly)
{
    FakeHost host;
    void* suite = nullptr;
    EXPECT_EQ(PF_Err_NONE, AEFX_AcquireSuite(&host.InData(), &host.OutData(), kPFANSISuite, kPFANSISuiteVersion1,
                                             "Could not get the ANSI suite", &suite));
    EXPECT_EQ(&host.InData().utils->ansi, suite);
    EXPECT_EQ(1, host.OutstandingSuites());
    EXPECT_EQ(PF_Err_NONE, AEFX_ReleaseSuite(&host.InData(), &host.OutData(), kPFANSISuite, kPFANSISuiteVersion1,
                                             "Could not release the ANSI suite"));
    EXPECT_EQ(0, host.OutstandingSuites());
    EXPECT_STREQ("", host.OutData().return_msg);
    EXPECT_EQ(0, host.OutData().out_flags);
}

// Guards against a failed acquisition leaving a stale pointer, failing
// silently, or writing past the host's message buffer.
TEST(AEFX_SuiteHelper, FailureReports516WithTheMessage)
{
    struct Case {
        const char* what;
        std::string message;      // empty: no message given
        std::string shown;
    };
    const std::string longMessage(400, 'x');
    const Case cases[] = {
        {"message", "The ANSI suite is missing", "The ANSI suite is missing"},
        {"no message", "", ""},
        {"long message", longMessage, longMessage.substr(0, PF_MAX_EFFECT_MSG_LEN)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.RefuseSuite(kPFANSISuite);
        void* suite = &host;  // must be cleared
        const char* message = c.message.empty() ? nullptr : c.message.c_str();
        EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, AEFX_AcquireSuite(&host.InData(), &host.OutData(), kPFANSISuite,
                                                               kPFANSISuiteVersion1, message, &suite));
        EXPECT_EQ(nullptr, suite);
        EXPECT_EQ(c.shown, host.OutData().return_msg);
        EXPECT_EQ(PF_OutFlag_DISPLAY_ERROR_MESSAGE, host.OutData().out_flags);
        EXPECT_EQ(0, host.OutstandingSuites());
    }
}

// Guards against a release without a basic suite crashing instead of
// reporting, as the acquisition does.
TEST(AEFX_SuiteHelper, ReleaseWithoutBasicSuiteReports516)
{
    FakeHost host;
    PF_InData no_basic = host.InData();
    no_basic.pica_basicP = nullptr;
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM,
              AEFX_ReleaseSuite(&no_basic, &host.OutData(), kPFANSISuite, kPFANSISuiteVersion1, "No host"));
    EXPECT_STREQ("No host", host.OutData().return_msg);
    EXPECT_EQ(PF_OutFlag_DISPLAY_ERROR_MESSAGE, host.OutData().out_flags);
}

}  // namespace
