// Keeping the effect controls in step with the user's choices: the per-point
// blocks follow the chosen mask's segment count, "Set length" stores the last
// measured path length, and the "Frame selector" range follows the brush
// layer's length.
#include "Skeleton.h"
#include "TotalLength.h"

#include "toolkit/FrameSelectorUI.h"
#include "toolkit/NumericText.h"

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

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra)
{
    PF_Err err = PF_Err_NONE;
    PF_Err err2 = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    AEGP_EffectRefH effectH = nullptr;
    PF_PathID path_id = 0;
    PF_PathOutlinePtr path = nullptr;
    AEGP_StreamRefH streamH = nullptr;
    AEGP_StreamRefH modeH = nullptr;
    AEGP_StreamRefH lengthH = nullptr;
    // The host always sends the extra block; without one nothing is known
    // to have changed.
    const PF_ParamIndex changed_index = extra != nullptr ? extra->param_index : 0;

    // A suite the host refuses throws from the kit. Caught here, it becomes
    // the result like any other error, and what was obtained before it is
    // still returned below; the effect suite is taken before the effect
    // handle so that the handle can always be disposed.
    try {
        suites.EffectSuite3();
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref, &effectH);

        if (!err && changed_index == QUILLET_MASK_PATH) {
            A_long count = 0;
            path_id = params[QUILLET_MASK_PATH]->u.path_d.path_id;
            if (path_id != 0) {
                err = suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, path_id,
                                                                in_data->current_time, in_data->time_step,
                                                                in_data->time_scale, &path);
                if (!err) {
                    err = suites.PathDataSuite1()->PF_PathNumSegments(in_data->effect_ref, path, &count);
                }
                if (path) {
                    err2 =
                        suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, path_id, false, path);
                    path = nullptr;
                    if (!err) {
                        err = err2;
                    }
                }
            }
            if (!err) {
                const std::string text = numConvert(count);
                err = suites.AdvAppSuite2()->PF_InfoDrawText(text.c_str(), "");
            }
            // Every block is set explicitly, shown or hidden, so that a
            // shorter path hides what a longer one showed before. The
            // renderers read the blocks of points 1 to count + 1.
            for (A_long i = QUILLET_POINT_BLOCKS; i < QUILLET_ADVANCED_GROUP_END && !err; ++i) {
                const bool hide = (i - QUILLET_POINT_BLOCKS) >= QUILLET_POINT_ITEMS * (count + 1);
                err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, effectH, i, &streamH);
                if (!err) {
                    err = suites.DynamicStreamSuite5()->AEGP_SetDynamicStreamFlag(
                        streamH, AEGP_DynStreamFlag_HIDDEN, false, hide);
                }
                if (streamH) {
                    err2 = suites.StreamSuite9()->AEGP_DisposeStream(streamH);
                    streamH = nullptr;
                    if (!err) {
                        err = err2;
                    }
                }
            }
        }

        if (!err && changed_index == QUILLET_LENGTH_MODE) {
            if (params[QUILLET_LENGTH_MODE]->u.pd.value == QUILLET_LENGTH_SET) {
                // "Set length" is a one-shot action: it keeps the length of
                // the last render as the reference and leaves the mode at
                // "Squash & Stretch".
                AEGP_StreamValue2 value;
                std::memset(&value, 0, sizeof(value));

                err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, effectH,
                                                                            QUILLET_LENGTH_MODE, &modeH);
                if (!err) {
                    value.streamH = modeH;
                    value.val.one_d = QUILLET_LENGTH_SQUASH;
                    err = suites.StreamSuite9()->AEGP_SetStreamValue(pluginID, modeH, &value);
                }
                if (!err) {
                    err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(
                        pluginID, effectH, QUILLET_LENGTH_REFERENCE, &lengthH);
                }
                if (!err) {
                    value.streamH = lengthH;
                    value.val.one_d = static_cast<A_FpLong>(TOTAL_LENGTH.load(std::memory_order_relaxed));
                    err = suites.StreamSuite9()->AEGP_SetStreamValue(pluginID, lengthH, &value);
                }
                if (modeH) {
                    err2 = suites.StreamSuite9()->AEGP_DisposeStream(modeH);
                    modeH = nullptr;
                    if (!err) {
                        err = err2;
                    }
                }
                if (lengthH) {
                    err2 = suites.StreamSuite9()->AEGP_DisposeStream(lengthH);
                    lengthH = nullptr;
                    if (!err) {
                        err = err2;
                    }
                }
            }
            // The array still holds the value the user picked, so "Set
            // length" enables the sliders like "Squash & Stretch" does.
            if (!err) {
                if (params[QUILLET_LENGTH_MODE]->u.pd.value == QUILLET_LENGTH_NORMAL) {
                    params[QUILLET_LENGTH_REFERENCE]->ui_flags |= PF_PUI_DISABLED;
                    params[QUILLET_SQUASH_FACTOR]->ui_flags |= PF_PUI_DISABLED;
                } else {
                    params[QUILLET_LENGTH_REFERENCE]->ui_flags &= ~PF_PUI_DISABLED;
                    params[QUILLET_SQUASH_FACTOR]->ui_flags &= ~PF_PUI_DISABLED;
                }
                err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(
                    in_data->effect_ref, QUILLET_LENGTH_REFERENCE, params[QUILLET_LENGTH_REFERENCE]);
            }
            if (!err) {
                err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, QUILLET_SQUASH_FACTOR,
                                                                  params[QUILLET_SQUASH_FACTOR]);
            }
        }
    } catch (const PF_Err& thrown) {
        if (!err) {
            err = thrown;
        }
    }

    // Held here only when a refused suite cut a step short; each was
    // obtained through the suite that returns it, so these cannot throw.
    if (path) {
        err2 = suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, path_id, false, path);
        if (!err) {
            err = err2;
        }
    }
    for (AEGP_StreamRefH held : {streamH, modeH, lengthH}) {
        if (held) {
            err2 = suites.StreamSuite9()->AEGP_DisposeStream(held);
            if (!err) {
                err = err2;
            }
        }
    }
    if (effectH) {
        err2 = suites.EffectSuite3()->AEGP_DisposeEffect(effectH);
        if (!err) {
            err = err2;
        }
    }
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
