#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using namespace testing;

// Guards against an integer thrown out of a module taking the host down: it
// becomes the command's result, is noted, and the session goes on.
TEST(Commands, AThrownIntegerIsTheResult)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kThrowOut)};
    Session session(ProbeModule(), scene);
    session.Start();
    EXPECT_EQ(session.RenderFrame(0, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    const CommandReport report = session.LastReport();
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("let the integer 516 escape"), std::string::npos);
    session.BindSetting(Setting("Action", kCopySource));
    EXPECT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
}

// Guards against what UPDATE_PARAMS_UI hands back being lost: new ranges and
// ui flags go into the instance's definitions, the hidden flag, the written
// stream value and the Info panel text are all kept.
TEST(Commands, ParameterUiChangesAreKept)
{
    Session session(ProbeModule(), ProbeScene());
    session.Start();
    ASSERT_EQ(session.UpdateParamsUI(), PF_Err_NONE);

    const std::vector<ParamUiUpdate> updates = session.ParamUiUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, kCount);
    EXPECT_EQ(updates[0].definition.def.u.sd.valid_max, 50);
    EXPECT_EQ(updates[0].command_name, "UPDATE_PARAMS_UI");
    const ParamDefinition count = session.Definitions()[kCount];
    EXPECT_EQ(count.def.u.sd.valid_max, 50);
    EXPECT_EQ(count.def.u.sd.slider_max, 50);
    EXPECT_EQ(count.def.ui_flags & PF_PUI_DISABLED, PF_PUI_DISABLED);

    EXPECT_TRUE(session.IsHidden(kAmount));
    EXPECT_FALSE(session.IsHidden(kCount));
    EXPECT_EQ(session.Value(kTurn, 0).number, 45);
    ASSERT_EQ(session.UserChangedParam(kTurn), PF_Err_NONE);
    EXPECT_EQ(session.LastReport().return_msg, "angle 45.0000");
    EXPECT_EQ(session.InfoText(), std::make_pair(std::string("probe"), std::string("updated")));
}

// Guards against definitions that point into module memory: the popup names
// and labels are the host's own copies, and describe works without a scene.
TEST(Commands, DescribeCopiesTheDefinitionsOut)
{
    const ModuleDescription description = DescribeModule(ProbeModule());
    EXPECT_EQ(description.about, "Host Probe, v1");
    EXPECT_EQ(description.out_flags, 0x2000002);
    ASSERT_EQ(description.definitions.size(), static_cast<std::size_t>(kProbeParamCount));
    const ParamDefinition& choice = description.definitions[kChoice];
    EXPECT_EQ(choice.name, "Choice");
    EXPECT_EQ(choice.popup_names, "One|Two|Three");
    EXPECT_EQ(choice.def.u.pd.namesptr, nullptr);
    EXPECT_EQ(description.definitions[kPath].index_argument, -1);
    for (const CommandReport& report : description.reports) {
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    }
}

// Guards against selectors the host does not use being treated as errors.
TEST(Commands, OtherSelectorsAreAnsweredByTheModule)
{
    Session session(ProbeModule(), ProbeScene());
    session.Start();
    for (const PF_Cmd command : {PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_FRAME_SETUP, PF_Cmd_AUDIO_RENDER}) {
        EXPECT_EQ(session.SendCommand(command), PF_Err_NONE);
    }
    EXPECT_EQ(session.LastReport().command_name, "AUDIO_RENDER");
}

}  // namespace
}  // namespace quillet::host
