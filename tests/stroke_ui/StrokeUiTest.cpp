// The stroke effect's parameter-UI handlers through the stand-in host: the
// per-point blocks and the Info panel after a change of "Mask Path 1", the
// length mode, and the "Frame selector" range.
#include "tests/stroke_ui/UiScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::test {
namespace {

using quillet::host::CommandReport;
using quillet::host::FaultPlan;
using quillet::host::HostOptions;
using quillet::host::LoadedModule;
using quillet::host::Session;

constexpr int kMaskPath = 1;
constexpr int kFirstPointParam = 36;
constexpr int kLastPointParam = 535;
constexpr int kLengthMode = 556;
constexpr int kLengthReference = 557;
constexpr int kSquashFactor = 558;

const ModuleUnderUi kStroke{QUILLET_STROKE_MODULE, 6, 6, 1000000};

// Masks 1 to 4 of the scene, by segment count.
const std::vector<int> kMasks = {2, 98, 99, 150};

std::unique_ptr<Session> StartedSession(const UiSceneSpec& spec, const HostOptions& options = {})
{
    return StartedUiSession(kStroke, spec, options);
}

// Sets parameter `index` to `value` and sends its change, as the host does
// when the user edits it.
PF_Err Change(Session& session, int index, nlohmann::json value)
{
    session.BindSetting(SettingAt(index, std::move(value)));
    const PF_Err err = session.UserChangedParam(index);
    ExpectCleanReport(session.LastReport());
    return err;
}

bool Disabled(const Session& session, int index)
{
    return (session.Definitions()[static_cast<std::size_t>(index)].def.ui_flags & PF_PUI_DISABLED) != 0;
}

// Guards against a wrong block count for the chosen path: the blocks of
// points 1 to segments + 1 are shown, every later one hidden, each of the
// 500 set explicitly, and the Info panel shows the segment count.
TEST(StrokeMaskPathChange, ShowsTheBlocksOfTheChosenPath)
{
    struct Case {
        int mask;  // 0: none
        const char* info;
        int last_shown;
    };
    const Case cases[] = {
        {0, "0", 40}, {1, "2", 50}, {2, "98", 530}, {3, "99", 535}, {4, "150", 535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        auto session = StartedSession({25, 10, kMasks});
        EXPECT_EQ(Change(*session, kMaskPath, c.mask), PF_Err_NONE);
        EXPECT_EQ(session->InfoText(), std::make_pair(std::string(c.info), std::string()));
        const auto flags = session->StreamFlags();
        ASSERT_EQ(flags.size(), 500u);
        EXPECT_EQ(flags.begin()->first, kFirstPointParam);
        EXPECT_EQ(flags.rbegin()->first, kLastPointParam);
        for (int i = kFirstPointParam; i <= kLastPointParam; ++i) {
            ASSERT_EQ(session->IsHidden(i), i > c.last_shown) << "parameter " << i;
        }
    }
}

// Guards against blocks that are only ever hidden or only ever shown: a
// later, shorter path hides what a longer one showed, and a longer one
// shows them again.
TEST(StrokeMaskPathChange, EveryChangeSetsEveryBlockAgain)
{
    auto session = StartedSession({25, 10, kMasks});
    ASSERT_EQ(Change(*session, kMaskPath, 4), PF_Err_NONE);
    ASSERT_EQ(Change(*session, kMaskPath, 0), PF_Err_NONE);
    EXPECT_FALSE(session->IsHidden(40));
    EXPECT_TRUE(session->IsHidden(41));
    EXPECT_TRUE(session->IsHidden(535));
    ASSERT_EQ(Change(*session, kMaskPath, 1), PF_Err_NONE);
    EXPECT_FALSE(session->IsHidden(50));
    EXPECT_TRUE(session->IsHidden(51));
    EXPECT_EQ(session->InfoText().first, "2");
}

// Guards against "Set length" writing the wrong parameters, values or order:
// before any render it writes 2 into the mode, then 0 into the length
// reference, and both sliders end enabled (557 sent first).
TEST(StrokeLengthMode, SetLengthBeforeAnyRenderStoresZeroAndSquashes)
{
    HostOptions options;
    options.keep_trace = true;
    auto session = StartedSession({25, 10, {}}, options);
    session->BindSetting(SettingAt(kLengthReference, 1234.5));
    ASSERT_EQ(Change(*session, kLengthMode, 3), PF_Err_NONE);

    const auto writes = session->StreamWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].index, kLengthMode);
    EXPECT_EQ(writes[0].value.number, 2);
    EXPECT_EQ(writes[1].index, kLengthReference);
    EXPECT_EQ(writes[1].value.number, 0);
    EXPECT_EQ(session->Value(kLengthMode, 5).number, 2);
    EXPECT_EQ(session->Value(kLengthReference, 5).number, 0);

    const auto updates = session->ParamUiUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].index, kLengthReference);
    EXPECT_EQ(updates[1].index, kSquashFactor);
    EXPECT_FALSE(Disabled(*session, kLengthReference));
    EXPECT_FALSE(Disabled(*session, kSquashFactor));

    const std::vector<std::string> expected = {"AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex",
                                               "AEGP_SetStreamValue",        "AEGP_GetNewEffectStreamByIndex",
                                               "AEGP_SetStreamValue",        "AEGP_DisposeStream",
                                               "AEGP_DisposeStream",         "PF_UpdateParamUI",
                                               "PF_UpdateParamUI",           "AEGP_DisposeEffect"};
    EXPECT_EQ(CallNames(session->LastReport()), expected);
}

// Guards against "Set length" reading anything but the length the last
// render measured: after rendering along a straight 60-pixel mask, the
// length reference receives 60.
TEST(StrokeLengthMode, SetLengthAfterARenderStoresThePathLength)
{
    auto session = StartedSession({25, 10, {1}});
    session->BindSetting(SettingAt(kMaskPath, 1));
    ASSERT_EQ(session->RenderFrame(5, nullptr), PF_Err_NONE);
    ExpectCleanReport(session->LastReport());
    ASSERT_EQ(Change(*session, kLengthMode, 3), PF_Err_NONE);
    const auto writes = session->StreamWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].index, kLengthReference);
    EXPECT_NEAR(writes[1].value.number, 60, 0.5);
}

// Guards against the enable rule being inverted or applied to one slider
// only: "Normal" disables both length sliders, "Squash & Stretch" enables
// both; neither writes a stream value.
TEST(StrokeLengthMode, NormalDisablesAndSquashEnablesBothSliders)
{
    auto session = StartedSession({25, 10, {}});
    // Added disabled; each step starts from the opposite state.
    ASSERT_TRUE(Disabled(*session, kLengthReference));
    const struct {
        int mode;
        bool disabled;
    } steps[] = {{2, false}, {1, true}, {2, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE("mode " + std::to_string(step.mode));
        ASSERT_EQ(Change(*session, kLengthMode, step.mode), PF_Err_NONE);
        EXPECT_EQ(Disabled(*session, kLengthReference), step.disabled);
        EXPECT_EQ(Disabled(*session, kSquashFactor), step.disabled);
        const auto updates = session->ParamUiUpdates();
        ASSERT_GE(updates.size(), 2u);
        EXPECT_EQ(updates[updates.size() - 2].index, kLengthReference);
        EXPECT_EQ(updates.back().index, kSquashFactor);
    }
    EXPECT_TRUE(session->StreamWrites().empty());
}

// Guards against a handler that acts on changes it should ignore: any other
// parameter only gets and disposes the effect handle.
TEST(StrokeOtherChange, OnlyTakesAndReturnsTheEffectHandle)
{
    HostOptions options;
    options.keep_trace = true;
    auto session = StartedSession({25, 10, kMasks}, options);
    ASSERT_EQ(Change(*session, 4, 7), PF_Err_NONE);
    const std::vector<std::string> expected = {"AEGP_GetNewEffectForEffect", "AEGP_DisposeEffect"};
    EXPECT_EQ(CallNames(session->LastReport()), expected);
    EXPECT_TRUE(session->StreamFlags().empty());
    EXPECT_TRUE(session->ParamUiUpdates().empty());
    EXPECT_EQ(session->InfoText().first, "");
}

struct ChangeCase {
    const char* name;
    int index;
    int value;
};

class StrokeUserChangedParamFaults : public ::testing::TestWithParam<ChangeCase> {};

// Guards against leaks and crashes on the error paths of the change
// handler: the fallible calls of each kind of change fail in turn. The
// per-point loop makes the same three calls 500 times; the calls before it,
// its first and last blocks fail call by call, the blocks between at a
// sample.
TEST_P(StrokeUserChangedParamFaults, EveryFailureLeavesNothingHeld)
{
    const ChangeCase c = GetParam();
    ExpectSweepClean(
        [&](const FaultPlan& plan) {
            HostOptions options;
            options.faults = plan;
            options.keep_trace = true;
            auto session = StartedSession({25, 10, kMasks}, options);
            session->BindSetting(SettingAt(c.index, c.value));
            session->UserChangedParam(c.index);
            return session->LastReport();
        },
        PF_Cmd_USER_CHANGED_PARAM,
        [](int n, int count) { return n <= 40 || n > count - 20 || n % 250 == 0; });
}

INSTANTIATE_TEST_SUITE_P(Changes, StrokeUserChangedParamFaults,
                         ::testing::Values(ChangeCase{"MaskPath", kMaskPath, 1},
                                           ChangeCase{"SetLength", kLengthMode, 3},
                                           ChangeCase{"Normal", kLengthMode, 1}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

// Guards against a wrong last frame (frame rate not truncated, float steps
// reordered), a resend of an equal maximum, or calls out of order.
TEST(StrokeUpdateParamsUI, FrameSelectorRangeFollowsTheBrush)
{
    ExpectFrameSelectorTable(kStroke);
}

// Guards against an update that clamps the value or loses delivered fields.
TEST(StrokeUpdateParamsUI, UpdateKeepsEveryOtherFieldAsDelivered)
{
    ExpectFieldsAsDelivered(kStroke);
}

// Guards against a range sent with no brush or a negative maximum, and
// against releases skipped on that early way out.
TEST(StrokeUpdateParamsUI, NothingSentWithoutAUsableBrush)
{
    ExpectNothingSentWithoutBrush(kStroke);
}

// Guards against leaks and crashes on the error paths of the update.
TEST(StrokeUpdateParamsUI, EveryFailureLeavesNothingHeld)
{
    ExpectUpdateSweepClean(kStroke);
}

}  // namespace
}  // namespace quillet::test
