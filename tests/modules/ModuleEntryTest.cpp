// The two modules' entry points, as the host sees them through the loaded
// files: exports, About, global setup, dynamic flags and the selectors they
// ignore.
#include "ModuleFakeHost.h"
#include "ModuleUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace quillet::test {
namespace {

struct ModuleCase {
    const char* name;
    PF_EntryPointFunc (*entry)();
    const char* match_name;
    const char* registration_name;
};

const ModuleCase kStroke = {"Quillet", StrokeEntryPoint, "Kyv Quillet", "Quillet"};
const ModuleCase kFill = {"Quillet_Fill", FillEntryPoint, "Kyv Quillet_Fill", "Quillet_Fill"};

std::string CaseName(const ::testing::TestParamInfo<ModuleCase>& info)
{
    return info.param.name;
}

void PrintTo(const ModuleCase& module, std::ostream* os)
{
    *os << module.name;
}

PF_Err Send(const ModuleCase& module, PF_Cmd cmd, ModuleFakeHost& host, PF_ParamDef** params = nullptr,
            void* extra = nullptr)
{
    return module.entry()(cmd, &host.in_data, &host.out_data, params, nullptr, extra);
}

// Guards against helpers leaking out of a module: the host finds the entry
// point by name, and a second module's symbols must not bind to the first's.
TEST(ModuleExports, OnlyTheEntryPointIsVisible)
{
    for (const char* symbol : {"GetStringPtr", "g_strs", "pluginID"}) {
        EXPECT_FALSE(StrokeExports(symbol)) << symbol;
        EXPECT_FALSE(FillExports(symbol)) << symbol;
    }
    EXPECT_TRUE(StrokeExports("EntryPointFunc"));
    EXPECT_TRUE(FillExports("EntryPointFunc"));
}

// Guards against a description that breaks the About layout or differs
// between the two modules.
TEST(ModuleAbout, BothModulesShowTheSameDescriptionUnderTheirVersionLine)
{
    // As the stand-in host reads it from return_msg.
    const std::string stroke = StrokeDescription().about;
    const std::string fill = FillDescription().about;
    const std::string stroke_head = "Kyv Quillet, v1.9.18\r";
    const std::string fill_head = "Kyv Quillet_Fill, v1.9.18\r";
    ASSERT_EQ(stroke.compare(0, stroke_head.size(), stroke_head), 0) << stroke;
    ASSERT_EQ(fill.compare(0, fill_head.size(), fill_head), 0) << fill;

    const std::string description = stroke.substr(stroke_head.size());
    EXPECT_EQ(fill.substr(fill_head.size()), description);
    EXPECT_EQ(description.front(), '\r');  // an empty line under the version
    EXPECT_EQ(description.find('%'), std::string::npos);
    EXPECT_EQ(description.find('@'), std::string::npos);
    EXPECT_EQ(std::count(description.begin(), description.end(), '\r'), 2);
}

class EachModule : public ::testing::TestWithParam<ModuleCase> {};

// Guards against an About text that overruns the host's 256-byte buffer
// (About formats without a limit) or keeps a suite.
TEST_P(EachModule, AboutFitsTheMessageBufferWithRoomToSpare)
{
    ModuleFakeHost host;
    ASSERT_EQ(Send(GetParam(), PF_Cmd_ABOUT, host), PF_Err_NONE);
    ASSERT_EQ(host.sprintf_texts.size(), 1u);
    EXPECT_LE(host.sprintf_texts[0].size(), 160u);
    EXPECT_EQ(host.sprintf_texts[0], host.out_data.return_msg);
    EXPECT_EQ(host.SuitesHeld(), 0);
}

// Guards against a missing suite escaping the module as an exception
// instead of coming back as the command's result.
TEST_P(EachModule, AMissingSuiteIsTheResult)
{
    ModuleFakeHost about_host;
    about_host.refused_suites = {kPFANSISuite};
    EXPECT_EQ(Send(GetParam(), PF_Cmd_ABOUT, about_host), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(about_host.out_data.return_msg, "");

    ModuleFakeHost setup_host;
    setup_host.refused_suites = {kAEGPUtilitySuite};
    EXPECT_EQ(Send(GetParam(), PF_Cmd_GLOBAL_SETUP, setup_host), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(setup_host.SuitesHeld(), 0);
}

// Guards against flags that disagree with the PiPL, host bits lost from
// out_flags, or the wrong registration name.
TEST_P(EachModule, GlobalSetupReportsVersionFlagsAndRegisters)
{
    const bool stroke = std::string(GetParam().name) == "Quillet";
    ModuleFakeHost host;
    host.out_data.out_flags = 0x10 | 0x400;  // bits the host set before
    host.out_data.out_flags2 = 0x40 | 0x4;

    EXPECT_EQ(Send(GetParam(), PF_Cmd_GLOBAL_SETUP, host), PF_Err_NONE);
    EXPECT_EQ(host.out_data.my_version, 0x80001u);
    EXPECT_EQ(host.out_data.out_flags, 0x2000002 | 0x10 | 0x400);
    // The stroke module assigns its word; the fill module adds its bit.
    EXPECT_EQ(host.out_data.out_flags2, stroke ? 0x8000003 : 0x8000000 | 0x40 | 0x4);
    EXPECT_EQ(host.calls, std::vector<std::string>{std::string("AEGP_RegisterWithAEGP(null, ") +
                                                   GetParam().registration_name + ")"});
    EXPECT_EQ(host.SuitesHeld(), 0);
}

// Guards against a failed registration reported as success.
TEST_P(EachModule, AFailedRegistrationIsTheResult)
{
    ModuleFakeHost host;
    host.register_result = PF_Err_INTERNAL_STRUCT_DAMAGED;
    EXPECT_EQ(Send(GetParam(), PF_Cmd_GLOBAL_SETUP, host), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.SuitesHeld(), 0);
}

// Guards against the sequence commands not reaching the per-instance data
// handlers: setup makes a zeroed 4-byte block, setdown disposes it.
TEST_P(EachModule, SequenceCommandsKeepOneFlatBlock)
{
    ModuleFakeHost host;
    ASSERT_EQ(Send(GetParam(), PF_Cmd_SEQUENCE_SETUP, host), PF_Err_NONE);
    ASSERT_NE(host.out_data.sequence_data, nullptr);
    EXPECT_EQ(host.out_data.flat_sdata_size, 4);
    A_long block = -1;
    std::memcpy(&block, *host.out_data.sequence_data, 4);
    EXPECT_EQ(block, 0);

    host.in_data.sequence_data = host.out_data.sequence_data;
    EXPECT_EQ(Send(GetParam(), PF_Cmd_SEQUENCE_RESETUP, host), PF_Err_NONE);
    EXPECT_EQ(host.live_handles.size(), 1u);

    EXPECT_EQ(Send(GetParam(), PF_Cmd_SEQUENCE_SETDOWN, host), PF_Err_NONE);
    EXPECT_TRUE(host.live_handles.empty());
    EXPECT_EQ(host.in_data.sequence_data, nullptr);
    EXPECT_EQ(host.out_data.sequence_data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, EachModule, ::testing::Values(kStroke, kFill), CaseName);

struct IgnoredSelector {
    ModuleCase module;
    PF_Cmd cmd;
};

void PrintTo(const IgnoredSelector& c, std::ostream* os)
{
    *os << c.module.name << " selector " << c.cmd;
}

class IgnoredSelectors : public ::testing::TestWithParam<IgnoredSelector> {};

// Guards against a selector outside the dispatch table reaching a handler,
// calling the host or writing into the blocks it was given.
TEST_P(IgnoredSelectors, ReturnNoErrorAndTouchNothing)
{
    ModuleFakeHost host;
    std::memset(&host.out_data, 0x5A, sizeof(host.out_data));
    PF_ParamDef param;
    std::memset(&param, 0x3C, sizeof(param));
    std::vector<PF_ParamDef*> params(566, &param);
    unsigned char extra[64];
    std::memset(extra, 0x77, sizeof(extra));

    const PF_InData in_before = host.in_data;
    const PF_OutData out_before = host.out_data;
    const PF_ParamDef param_before = param;
    unsigned char extra_before[64];
    std::memcpy(extra_before, extra, sizeof(extra));

    EXPECT_EQ(Send(GetParam().module, GetParam().cmd, host, params.data(), extra), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&host.in_data, &in_before, sizeof(PF_InData)), 0);
    EXPECT_EQ(std::memcmp(&host.out_data, &out_before, sizeof(PF_OutData)), 0);
    EXPECT_EQ(std::memcmp(&param, &param_before, sizeof(PF_ParamDef)), 0);
    EXPECT_EQ(std::memcmp(extra, extra_before, sizeof(extra)), 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.suites_acquired.empty());
}

std::vector<IgnoredSelector> IgnoredSelectorCases()
{
    std::vector<IgnoredSelector> cases;
    for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETDOWN, PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_FRAME_SETUP,
                       PF_Cmd_FRAME_SETDOWN, PF_Cmd_EVENT, PF_Cmd_AUDIO_RENDER}) {
        cases.push_back({kStroke, cmd});
        cases.push_back({kFill, cmd});
    }
    // The fill effect declares no dynamic flags.
    cases.push_back({kFill, PF_Cmd_QUERY_DYNAMIC_FLAGS});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Selectors, IgnoredSelectors, ::testing::ValuesIn(IgnoredSelectorCases()),
                         [](const ::testing::TestParamInfo<IgnoredSelector>& info) {
                             return std::string(info.param.module.name) + "_" +
                                    std::to_string(info.param.cmd);
                         });

struct DynamicFlagsCase {
    const char* name;
    A_long mode;  // "Mode:" (563) as checked out
    PF_Err checkout_result;
    PF_Err checkin_result;
    PF_OutFlags2 flags_before;
    PF_OutFlags2 flags_after;
    PF_Err result;
};

void PrintTo(const DynamicFlagsCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrokeDynamicFlags : public ::testing::TestWithParam<DynamicFlagsCase> {};

// Guards against the 3D-camera flag not following "Mode:", flags changed on
// a failed checkout, a checkout left without its checkin (the record goes
// back also when its checkout failed), or a checkin error hiding the
// checkout's.
TEST_P(StrokeDynamicFlags, FollowTheDimensionMode)
{
    const DynamicFlagsCase& c = GetParam();
    ModuleFakeHost host;
    host.in_data.current_time = 700;
    host.in_data.time_step = 100;
    host.in_data.time_scale = 2500;
    host.out_data.out_flags2 = c.flags_before;
    host.checkout = [&c](PF_ParamIndex index, PF_ParamDef* def) {
        if (c.checkout_result == PF_Err_NONE) {
            def->param_type = PF_Param_POPUP;
            def->u.pd.value = index == 563 ? c.mode : 99;
        }
        return c.checkout_result;
    };
    host.checkin_result = c.checkin_result;

    EXPECT_EQ(Send(kStroke, PF_Cmd_QUERY_DYNAMIC_FLAGS, host), c.result);
    EXPECT_EQ(host.out_data.out_flags2, c.flags_after);
    const std::vector<std::string> expected{"checkout_param(563, 700, 100, 2500)", "checkin_param"};
    EXPECT_EQ(host.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StrokeDynamicFlags,
    ::testing::Values(
        DynamicFlagsCase{"Mode2DClears", 1, PF_Err_NONE, PF_Err_NONE, 0x8000003, 0x8000001, PF_Err_NONE},
        DynamicFlagsCase{"Mode3DSets", 2, PF_Err_NONE, PF_Err_NONE, 0x8000001, 0x8000003, PF_Err_NONE},
        DynamicFlagsCase{"CheckoutFails", 2, PF_Err_OUT_OF_MEMORY, PF_Err_INVALID_INDEX, 0x8000001, 0x8000001,
                         PF_Err_OUT_OF_MEMORY},
        DynamicFlagsCase{"CheckinFails", 1, PF_Err_NONE, PF_Err_INVALID_INDEX, 0x8000003, 0x8000001,
                         PF_Err_INVALID_INDEX}),
    [](const ::testing::TestParamInfo<DynamicFlagsCase>& info) { return std::string(info.param.name); });

// Guards against the dynamic flags not following "Mode:" as the host stores
// it (the popup's value read from the host's own checkout).
TEST(StrokeDynamicFlagsThroughHost, FollowTheModeTheHostHolds)
{
    for (const int mode : {1, 2}) {
        quillet::scene::Scene s = OneSolidScene(QUILLET_STROKE_MODULE);
        quillet::scene::ParamSetting setting;
        setting.index = 563;
        setting.value = mode;
        s.effect.params.push_back(setting);
        quillet::host::Session session(quillet::host::LoadedModule::Load(QUILLET_STROKE_MODULE), s);
        session.Start();  // global setup, parameters, sequence setup, dynamic flags
        EXPECT_EQ(session.out_flags2(), mode == 2 ? 0x8000003 : 0x8000001) << "mode " << mode;
        EXPECT_FALSE(session.AnyLeak());
        session.Finish();
    }
}

}  // namespace
}  // namespace quillet::test
