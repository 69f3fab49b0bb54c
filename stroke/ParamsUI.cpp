// Keeping the effect controls in step with the user's choices: the per-point
// blocks follow the chosen mask's segment count, "Set length" stores the last
// measured path length, and the "Frame selector" range follows the brush
// layer's length.
#include "Skeleton.h"
#include "TotalLength.h"

#include "toolkit/FrameSelectorUI.h"
#include "toolkit/NumericText.h"
#include "toolkit/ReleaseDiscipline.h"

#include <cstring>
#include <string>

static PF_Err CopyParams(PF_ParamDef* params[], PF_ParamDef* copy)
{
    std::memset(copy, 0, sizeof(PF_ParamDef) * QUILLET_NUM_PARAMS);
    for (int i = 0; i < QUILLET_NUM_PARAMS; ++i) {
        copy[i] = *params[i];
    }
    return PF_Err_NONE;
}

namespace {

// What UserChangedParam holds from the host: the effect handle, the chosen
// path while it is counted, a per-point block's stream while its flag is
// set, and the two streams "Set length" writes.
struct Held {
    AEGP_EffectRefH effect = nullptr;
    PF_PathID pathId = PF_PathID_NONE;
    PF_PathOutlinePtr path = nullptr;
    bool pathHeld = false;
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamRefH modeStream = nullptr;
    AEGP_StreamRefH lengthStream = nullptr;
};

// The newest first: the streams, the path, the effect handle.
void ReleaseHeld(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    DisposeStream(suites, held.stream, err);
    DisposeStream(suites, held.modeStream, err);
    DisposeStream(suites, held.lengthStream, err);
    CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
    DisposeEffect(suites, held.effect, err);
}

// The segment count of the chosen mask path (0 for none).
A_long ChosenPathSegments(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, Held& held,
                          PF_Err& err)
{
    A_long count = 0;
    held.pathId = params[QUILLET_MASK_PATH]->u.path_d.path_id;
    if (!err && held.pathId != PF_PathID_NONE) {
        err =
            suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, held.pathId, in_data->current_time,
                                                      in_data->time_step, in_data->time_scale, &held.path);
        held.pathHeld = !err;
        if (!err) {
            err = suites.PathDataSuite1()->PF_PathNumSegments(in_data->effect_ref, held.path, &count);
        }
        CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
    }
    return count;
}

// Sets the hidden flag of parameter `index`'s stream.
void SetHidden(AEGP_SuiteHandler& suites, Held& held, A_long index, bool hide, PF_Err& err)
{
    if (!err) {
        err =
            suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effect, index, &held.stream);
        if (err) {
            held.stream = nullptr;
        }
    }
    if (!err) {
        err = suites.DynamicStreamSuite5()->AEGP_SetDynamicStreamFlag(held.stream, AEGP_DynStreamFlag_HIDDEN,
                                                                      false, hide);
    }
    DisposeStream(suites, held.stream, err);
}

// A new mask path: its segment count goes to the info panel, and the
// per-point blocks of points 1 to count + 1 (those the renderers read) are
// shown. Every block is set explicitly, shown or hidden, so that a shorter
// path hides what a longer one showed before.
void FollowMaskPath(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, Held& held,
                    PF_Err& err)
{
    const A_long count = ChosenPathSegments(in_data, params, suites, held, err);
    if (!err) {
        const std::string text = numConvert(count);
        err = suites.AdvAppSuite2()->PF_InfoDrawText(text.c_str(), "");
    }
    for (A_long i = QUILLET_POINT_BLOCKS; i < QUILLET_ADVANCED_GROUP_END && !err; ++i) {
        const bool hide = (i - QUILLET_POINT_BLOCKS) >= QUILLET_POINT_ITEMS * (count + 1);
        SetHidden(suites, held, i, hide, err);
    }
}

// Takes parameter `index`'s stream into `stream` and sets it to `value`.
// The stream stays held: "Set length" gives both of its streams back
// together, after both are written.
void SetStreamValue(AEGP_SuiteHandler& suites, AEGP_EffectRefH effect, A_long index, A_FpLong value,
                    AEGP_StreamRefH& stream, PF_Err& err)
{
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, effect, index, &stream);
        if (err) {
            stream = nullptr;
        }
    }
    if (!err) {
        AEGP_StreamValue2 streamValue;
        std::memset(&streamValue, 0, sizeof(streamValue));
        streamValue.streamH = stream;
        streamValue.val.one_d = value;
        err = suites.StreamSuite9()->AEGP_SetStreamValue(pluginID, stream, &streamValue);
    }
}

// A new length mode. "Set length" is a one-shot action: it keeps the length
// of the last render as the reference and leaves the mode at "Squash &
// Stretch". The array still holds the value the user picked, so "Set
// length" enables the sliders like "Squash & Stretch" does.
void FollowLengthMode(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, Held& held,
                      PF_Err& err)
{
    const A_long mode = params[QUILLET_LENGTH_MODE]->u.pd.value;
    if (mode == QUILLET_LENGTH_SET) {
        SetStreamValue(suites, held.effect, QUILLET_LENGTH_MODE, QUILLET_LENGTH_SQUASH, held.modeStream, err);
        SetStreamValue(suites, held.effect, QUILLET_LENGTH_REFERENCE,
                       static_cast<A_FpLong>(TOTAL_LENGTH.load(std::memory_order_relaxed)), held.lengthStream,
                       err);
        DisposeStream(suites, held.modeStream, err);
        DisposeStream(suites, held.lengthStream, err);
    }
    if (!err) {
        for (const A_long index : {QUILLET_LENGTH_REFERENCE, QUILLET_SQUASH_FACTOR}) {
            if (mode == QUILLET_LENGTH_NORMAL) {
                params[index]->ui_flags |= PF_PUI_DISABLED;
            } else {
                params[index]->ui_flags &= ~PF_PUI_DISABLED;
            }
        }
    }
    for (const A_long index : {QUILLET_LENGTH_REFERENCE, QUILLET_SQUASH_FACTOR}) {
        if (!err) {
            err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, index, params[index]);
        }
    }
}

}  // namespace

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra)
{
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    Held held;
    // The host always sends the extra block; without one nothing is known
    // to have changed.
    const PF_ParamIndex changed = extra != nullptr ? extra->param_index : 0;
    try {
        suites.EffectSuite3();
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref,
                                                                     &held.effect);
        if (err) {
            held.effect = nullptr;
        }
        if (changed == QUILLET_MASK_PATH) {
            FollowMaskPath(in_data, params, suites, held, err);
        }
        if (changed == QUILLET_LENGTH_MODE) {
            FollowLengthMode(in_data, params, suites, held, err);
        }
    } catch (PF_Err thrown) {
        if (!err) {
            err = thrown;
        }
    }
    ReleaseHeld(in_data, suites, held, err);
    return err;
}

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[])
{
    PF_ParamDef copy[QUILLET_NUM_PARAMS];
    const PF_Err err = CopyParams(params, copy);
    if (err) {
        return err;
    }
    return UpdateFrameSelectorUI(in_data, params, copy, pluginID, QUILLET_BRUSH, QUILLET_FRAME_SELECTOR);
}
