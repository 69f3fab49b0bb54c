// Quillet, the stroke effect: the module's entry point and the handlers of
// the commands that concern the module as a whole.
#include "Skeleton.h"
#include "Skeleton_Strings.h"

#include "toolkit/ReleaseDiscipline.h"
#include "toolkit/SequenceData.h"

#include <cstring>

AEGP_PluginID pluginID = 0;

namespace {

// The version About shows, and the one my_version and the PiPL's eVER carry.
// The two are independent numbers; the second must match the PiPL.
constexpr int kAboutMajorVersion = 1;
constexpr int kAboutMinorVersion = 9;
constexpr int kAboutBugVersion = 18;
constexpr A_u_long kModuleVersion = PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1);  // 0x80001
static_assert(kModuleVersion == 0x80001, "my_version must equal the PiPL's eVER");

// Global setup reports exactly what the PiPL declares in eGLO and eGL2; the
// host refuses the module when they disagree.
constexpr PF_OutFlags kGlobalOutFlags = PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_DEEP_COLOR_AWARE;
constexpr PF_OutFlags2 kGlobalOutFlags2 = PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS |
                                          PF_OutFlag2_I_USE_3D_CAMERA |
                                          PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kGlobalOutFlags == 0x2000002 && kGlobalOutFlags2 == 0x8000003,
              "global flags must equal the PiPL's eGLO and eGL2");

constexpr const char* kMatchName = "Kyv Quillet";
constexpr const char* kRegistrationName = "Quillet";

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
    // Assigned, not or-ed: the module decides every bit of this word.
    out_data->out_flags2 = kGlobalOutFlags2;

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

// The host asks again whenever it re-evaluates the flags: the composition's
// camera matters only while the effect is in 3D mode. The record goes back to
// the host also after a failed checkout, whose error then stays the result.
static PF_Err QueryDynamicFlags(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                                void* /*extra*/)
{
    PF_Err err = PF_Err_NONE;
    PF_ParamDef mode;
    bool held = false;
    CheckoutParam(in_data, QUILLET_3D_MODE, in_data->current_time, mode, held, err,
                  AfterFailedCheckout::CheckIn);
    if (!err) {
        if (mode.u.pd.value <= QUILLET_MODE_2D) {
            out_data->out_flags2 &= ~PF_OutFlag2_I_USE_3D_CAMERA;
        } else {
            out_data->out_flags2 |= PF_OutFlag2_I_USE_3D_CAMERA;
        }
    }
    CheckinParam(in_data, mode, held, err);
    return err;
}

extern "C" DllExport PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output, void* extra)
{
    // A suite the host could not give (the kit throws its code) and running
    // out of memory both end here as the command's result.
    return RunCommand([&]() -> PF_Err {
        PF_Err err = PF_Err_NONE;
        switch (cmd) {
            case PF_Cmd_ABOUT:
                err = About(in_data, out_data, params, output);
                break;
            case PF_Cmd_GLOBAL_SETUP:
                err = GlobalSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_PARAMS_SETUP:
                err = ParamsSetup(in_data, out_data, params);
                break;
            case PF_Cmd_SEQUENCE_SETUP:
                err = SequenceSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_SEQUENCE_RESETUP:
                err = SequenceResetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_SEQUENCE_SETDOWN:
                err = SequenceSetdown(in_data, out_data, params, output);
                break;
            case PF_Cmd_RENDER:
                if (params[QUILLET_MOTION_BLUR]->u.bd.value) {
                    err = RenderMB(in_data, out_data, params, output);
                } else {
                    err = Render(in_data, out_data, params, output);
                }
                break;
            case PF_Cmd_USER_CHANGED_PARAM:
                err = UserChangedParam(in_data, out_data, params,
                                       static_cast<const PF_UserChangedParamExtra*>(extra));
                break;
            case PF_Cmd_UPDATE_PARAMS_UI:
                err = UpdateParamsUI(in_data, out_data, params);
                break;
            case PF_Cmd_QUERY_DYNAMIC_FLAGS:
                err = QueryDynamicFlags(in_data, out_data, params, extra);
                break;
            default:
                // Global setdown, flatten, frame setup and setdown among others:
                // the module keeps no global data and its sequence data is flat.
                break;
        }
        return err;
    });
}
