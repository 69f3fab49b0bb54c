// Quillet Fill, the fill effect: the module's entry point and the handlers of
// the commands that concern the module as a whole.
#include "Skeleton.h"
#include "Skeleton_Strings.h"

#include "toolkit/ReleaseDiscipline.h"
#include "toolkit/SequenceData.h"

AEGP_PluginID pluginID = 0;

namespace {

// The version About shows, and the one my_version and the PiPL's eVER carry.
// The two are independent numbers; the second must match the PiPL.
constexpr int kAboutMajorVersion = 1;
constexpr int kAboutMinorVersion = 9;
constexpr int kAboutBugVersion = 18;
constexpr A_u_long kModuleVersion = PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1);  // 0x80001
static_assert(kModuleVersion == 0x80001, "my_version must equal the PiPL's eVER");

// Global setup reports what the PiPL declares in eGLO and eGL2; the host
// refuses the module when they disagree. No dynamic flags and no camera here.
constexpr PF_OutFlags kGlobalOutFlags = PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_DEEP_COLOR_AWARE;
constexpr PF_OutFlags2 kGlobalOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kGlobalOutFlags == 0x2000002 && kGlobalOutFlags2 == 0x8000000,
              "global flags must equal the PiPL's eGLO and eGL2");

constexpr const char* kMatchName = "Kyv Quillet_Fill";
constexpr const char* kRegistrationName = "Quillet_Fill";

}  // namespace

static PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                    PF_LayerDef* /*output*/)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    suites.ANSICallbacksSuite1()->sprintf(out_data->return_msg, "%s, v%d.%d.%d\r%s", kMatchName,
                                          kAboutMajorVersion, kAboutMinorVersion, kAboutBugVersion,
                                          GetStringPtr(StrDescription));
    return PF_Err_NONE;
}

static PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                          PF_LayerDef* /*output*/)
{
    out_data->my_version = kModuleVersion;
    out_data->out_flags |= kGlobalOutFlags;
    out_data->out_flags2 |= kGlobalOutFlags2;

    AEGP_SuiteHandler suites(in_data->pica_basicP);

    // The id is kept only when registration succeeds, so that a host writing
    // into the out-pointer while failing cannot leave a stale id behind.
    AEGP_PluginID registered_id = 0;
    PF_Err err = suites.UtilitySuite11()->AEGP_RegisterWithAEGP(nullptr, kRegistrationName, &registered_id);
    if (!err) {
        pluginID = registered_id;
    }
    return err;
}

// The controls change only on PF_Cmd_UPDATE_PARAMS_UI; a change of a
// supervised parameter needs nothing from this effect.
static PF_Err UserChangedParam(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[],
                               const PF_UserChangedParamExtra* /*extra*/)
{
    return PF_Err_NONE;
}

extern "C" DllExport PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output, void* extra)
{
    // A thrown suite code becomes the result, and so does running out of
    // memory (PF_Err_OUT_OF_MEMORY): the handlers give back what they hold
    // first, and nothing crosses into the host.
    return RunCommand([&]() -> PF_Err {
        switch (cmd) {
            case PF_Cmd_ABOUT:
                return About(in_data, out_data, params, output);
            case PF_Cmd_GLOBAL_SETUP:
                return GlobalSetup(in_data, out_data, params, output);
            case PF_Cmd_PARAMS_SETUP:
                return ParamsSetup(in_data, out_data, params);
            case PF_Cmd_SEQUENCE_SETUP:
                return SequenceSetup(in_data, out_data, params, output);
            case PF_Cmd_SEQUENCE_RESETUP:
                return SequenceResetup(in_data, out_data, params, output);
            case PF_Cmd_SEQUENCE_SETDOWN:
                return SequenceSetdown(in_data, out_data, params, output);
            case PF_Cmd_RENDER:
                if (params[FILL_MOTION_BLUR]->u.bd.value) {
                    return RenderMB(in_data, out_data, params, output);
                }
                return Render(in_data, out_data, params, output);
            case PF_Cmd_USER_CHANGED_PARAM:
                return UserChangedParam(in_data, out_data, params,
                                        static_cast<const PF_UserChangedParamExtra*>(extra));
            case PF_Cmd_UPDATE_PARAMS_UI:
                return UpdateParamsUI(in_data, out_data, params);
            default:
                // Dynamic flags (not declared), global setdown, flatten, frame
                // setup and setdown among others: nothing to do.
                return PF_Err_NONE;
        }
    });
}
