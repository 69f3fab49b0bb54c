// The fill effect's UPDATE_PARAMS_UI handler through the stand-in host: the
// "Frame selector" (8) range follows the brush layer chosen in parameter 2.
#include "tests/stroke_ui/UiScene.h"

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
