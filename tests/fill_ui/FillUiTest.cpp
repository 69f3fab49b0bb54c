// The fill effect's UPDATE_PARAMS_UI handler through the stand-in host: the
// "Frame selector" (8) range follows the brush layer chosen in parameter 2.
#include "tests/stroke_ui/UiScene.h"
#include "tests/support/FaultProperty.h"

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

const ModuleUnderUi kFill{QUILLET_FILL_MODULE, 8, 8, 100000};

// Guards against a wrong last frame (frame rate not truncated, float steps
// reordered), a resend of an equal maximum, or calls out of order.
TEST(FillUpdateParamsUI, FrameSelectorRangeFollowsTheBrush)
{
    ExpectFrameSelectorTable(kFill);
}

// Guards against an update that clamps the value or loses delivered fields.
TEST(FillUpdateParamsUI, UpdateKeepsEveryOtherFieldAsDelivered)
{
    ExpectFieldsAsDelivered(kFill);
}

// Guards against a range sent with no brush or a negative maximum, and
// against releases skipped on that early way out.
TEST(FillUpdateParamsUI, NothingSentWithoutAUsableBrush)
{
    ExpectNothingSentWithoutBrush(kFill);
}

// Guards against leaks and crashes on the error paths of the update.
TEST(FillUpdateParamsUI, EveryFailureLeavesNothingHeld)
{
    ExpectUpdateSweepClean(kFill);
}

// Guards against an update that fails but reports success with a range other
// than the one it would have sent, or that leaves anything held, at any
// failed call, cancel or refused suite; with a brush whose range differs and
// without a brush.
TEST(FillUpdateParamsUI, FailurePropertyHolds)
{
    for (const double brush_seconds : {10.0, 0.0}) {
        SCOPED_TRACE("brush of " + std::to_string(brush_seconds) + " s");
        const auto findings = test::CheckFaultProperty([&](const host::FaultPlan& plan) {
            host::HostOptions host_options;
            host_options.faults = plan;
            host_options.faults.only_command = PF_Cmd_UPDATE_PARAMS_UI;
            host_options.keep_trace = true;
            auto session = StartedUiSession(kFill, {25, brush_seconds, {}}, host_options);
            const PF_Err result = session->UpdateParamsUI();
            // What the controls were sent: index, range and flags.
            std::string sent;
            for (const auto& update : session->ParamUiUpdates()) {
                const PF_ParamDef& def = update.definition.def;
                sent += std::to_string(update.index) + ":" + std::to_string(def.u.sd.valid_max) + "/" +
                        std::to_string(def.u.sd.slider_max) + "/" + std::to_string(def.ui_flags) + ";";
            }
            return test::HandlerRun{result, session->LastReport(), sent};
        });
        for (const std::string& v : findings.violations) {
            ADD_FAILURE() << v;
        }
        EXPECT_TRUE(findings.fallbacks.empty()) << findings.fallbacks.front();
    }
}

// Guards against the fill effect acting on a parameter change: its change
// handler takes nothing from the host and changes nothing.
TEST(FillUserChangedParam, ChangesNothing)
{
    auto session = StartedUiSession(kFill, {25, 10, {2}});
    session->BindSetting(SettingAt(1, 1));
    EXPECT_EQ(session->UserChangedParam(1), PF_Err_NONE);
    ExpectCleanReport(session->LastReport());
    EXPECT_EQ(session->LastReport().fallible_calls, 0);
    EXPECT_TRUE(session->ParamUiUpdates().empty());
    EXPECT_TRUE(session->StreamFlags().empty());
}

}  // namespace
}  // namespace quillet::test
