// The entry point's dispatch, with the module's own sources linked against
// test doubles of the renderers and the parameter-UI handlers. Built once per
// module; the module's numbers come in as compile definitions.
#include "HandlerDoubles.h"
#include "ModuleFakeHost.h"

#include "toolkit/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>

extern AEGP_PluginID pluginID;
extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);

namespace quillet::test {
namespace {

constexpr int kMotionBlur = QUILLET_TEST_MOTION_BLUR_PARAM;
constexpr int kNumParams = QUILLET_TEST_NUM_PARAMS;
constexpr bool kStroke = QUILLET_TEST_STROKE != 0;

// A parameter array as a render gets it; every checkbox value set to
// `checkboxes`, and "Motion Blur" to `motion_blur`.
struct RenderParams {
    RenderParams(A_long motion_blur, A_long checkboxes) : defs(kNumParams), pointers(kNumParams)
    {
        for (int i = 0; i < kNumParams; ++i) {
            std::memset(&defs[i], 0, sizeof(PF_ParamDef));
            defs[i].param_type = PF_Param_CHECKBOX;
            defs[i].u.bd.value = checkboxes;
            pointers[i] = &defs[i];
        }
        defs[kMotionBlur].u.bd.value = motion_blur;
    }
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamDef*> pointers;
};

struct RenderSwitchCase {
    A_long motion_blur;
    A_long other_checkboxes;
    const char* renderer;
};

void PrintTo(const RenderSwitchCase& c, std::ostream* os)
{
    *os << "Motion Blur " << c.motion_blur << ", other checkboxes " << c.other_checkboxes;
}

class RenderSwitch : public ::testing::TestWithParam<RenderSwitchCase> {};

// Guards against the wrong renderer for "Motion Blur", another parameter
// taking part in the choice, arguments not handed through, or the renderer's
// result changed on the way out.
TEST_P(RenderSwitch, MotionBlurAloneChoosesTheRenderer)
{
    const RenderSwitchCase& c = GetParam();
    ModuleFakeHost host;
    RenderParams params(c.motion_blur, c.other_checkboxes);
    PF_LayerDef output{};
    g_handlers = {};
    g_handlers.result = 1234;

    EXPECT_EQ(EntryPointFunc(PF_Cmd_RENDER, &host.in_data, &host.out_data, params.pointers.data(), &output,
                             nullptr),
              1234);
    ASSERT_EQ(g_handlers.calls.size(), 1u);
    const HandlerCall& call = g_handlers.calls[0];
    EXPECT_EQ(call.handler, c.renderer);
    EXPECT_EQ(call.in_data, &host.in_data);
    EXPECT_EQ(call.out_data, &host.out_data);
    EXPECT_EQ(call.params, params.pointers.data());
    EXPECT_EQ(call.output, &output);
}

INSTANTIATE_TEST_SUITE_P(Values, RenderSwitch,
                         ::testing::Values(RenderSwitchCase{0, 0, "Render"},
                                           RenderSwitchCase{1, 0, "RenderMB"},
                                           RenderSwitchCase{0, 1, "Render"},
                                           RenderSwitchCase{1, 1, "RenderMB"},
                                           RenderSwitchCase{2, 0, "RenderMB"}),
                         [](const ::testing::TestParamInfo<RenderSwitchCase>& info) {
                             return "MotionBlur" + std::to_string(info.param.motion_blur) + "Others" +
                                    std::to_string(info.param.other_checkboxes);
                         });

// Guards against a handler's thrown error escaping the entry point instead
// of becoming the command's result.
TEST(EntryPoint, AThrownErrorBecomesTheResult)
{
    ModuleFakeHost host;
    RenderParams params(1, 0);
    g_handlers = {};
    g_handlers.thrown = PF_Err_BAD_CALLBACK_PARAM;
    EXPECT_EQ(EntryPointFunc(PF_Cmd_RENDER, &host.in_data, &host.out_data, params.pointers.data(), nullptr,
                             nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(EntryPointFunc(PF_Cmd_UPDATE_PARAMS_UI, &host.in_data, &host.out_data, params.pointers.data(),
                             nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
}

// Guards against the parameter-change commands reaching the wrong handler
// or losing the changed parameter's block. The fill effect answers a change
// itself, without a word to the host.
TEST(EntryPoint, ParameterCommandsReachTheirHandlers)
{
    ModuleFakeHost host;
    RenderParams params(0, 0);
    PF_UserChangedParamExtra extra = {1};
    g_handlers = {};

    const PF_OutData out_before = host.out_data;
    EXPECT_EQ(EntryPointFunc(PF_Cmd_USER_CHANGED_PARAM, &host.in_data, &host.out_data, params.pointers.data(),
                             nullptr, &extra),
              PF_Err_NONE);
    if (kStroke) {
        ASSERT_EQ(g_handlers.calls.size(), 1u);
        EXPECT_EQ(g_handlers.calls[0].handler, "UserChangedParam");
        EXPECT_EQ(g_handlers.calls[0].extra, &extra);
        EXPECT_EQ(g_handlers.calls[0].params, params.pointers.data());
    } else {
        EXPECT_TRUE(g_handlers.calls.empty());
        EXPECT_EQ(std::memcmp(&host.out_data, &out_before, sizeof(PF_OutData)), 0);
        EXPECT_TRUE(host.calls.empty());
    }

    g_handlers = {};
    EXPECT_EQ(EntryPointFunc(PF_Cmd_UPDATE_PARAMS_UI, &host.in_data, &host.out_data, params.pointers.data(),
                             nullptr, nullptr),
              PF_Err_NONE);
    ASSERT_EQ(g_handlers.calls.size(), 1u);
    EXPECT_EQ(g_handlers.calls[0].handler, "UpdateParamsUI");
    EXPECT_EQ(g_handlers.calls[0].params, params.pointers.data());
}

// Guards against a plug-in id kept from a failed registration: the renderers
// would then make AEGP calls under an id the host never gave.
TEST(EntryPoint, PluginIdIsKeptOnlyFromASuccessfulRegistration)
{
    pluginID = 0;
    {
        ModuleFakeHost host;
        host.register_result = PF_Err_OUT_OF_MEMORY;
        host.register_writes_id = 77;
        EXPECT_EQ(
            EntryPointFunc(PF_Cmd_GLOBAL_SETUP, &host.in_data, &host.out_data, nullptr, nullptr, nullptr),
            PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(pluginID, 0);
    }
    {
        ModuleFakeHost host;
        host.register_writes_id = 42;
        EXPECT_EQ(
            EntryPointFunc(PF_Cmd_GLOBAL_SETUP, &host.in_data, &host.out_data, nullptr, nullptr, nullptr),
            PF_Err_NONE);
        EXPECT_EQ(pluginID, 42);
    }
    pluginID = 0;
}

// Guards against rows out of place in the string table, or the wrong display
// name.
TEST(StringTable, RowsSitAtTheirIds)
{
    for (unsigned long row = 0; row < 3; ++row) {
        EXPECT_EQ(g_strs[row].index, row);
    }
    EXPECT_STREQ(GetStringPtr(StrNone), "");
    EXPECT_STREQ(GetStringPtr(StrName), kStroke ? "Quillet" : "Quillet Fill");
    EXPECT_EQ(GetStringPtr(StrDescription)[0], '\r');
    EXPECT_LT(std::strlen(GetStringPtr(StrDescription)), 256u);
}

}  // namespace
}  // namespace quillet::test
