#include "toolkit/FrameSelectorUI.h"

#include "hostapi/AEGP_SuiteHandler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Truncation toward zero to 32 bits. A value that does not fit (a duration
// or frame rate out of all reason) gives what the x86 conversion gives,
// INT_MIN, instead of undefined behaviour.
A_long TruncateToLong(float value)
{
    if (!(value > -2147483904.0f && value < 2147483648.0f)) {
        return std::numeric_limits<A_long>::min();
    }
    return static_cast<A_long>(value);
}

A_long TruncateToLong(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<A_long>::min();
    }
    return static_cast<A_long>(value);
}

// The brush duration in time_scale units, in single precision as the render
// does it, so that both places find the same last frame.
void BrushUnits(const A_Time& duration, A_u_long time_scale, A_long* v, A_long* s)
{
    *v = TruncateToLong(static_cast<float>(duration.value) / static_cast<float>(duration.scale) *
                        static_cast<float>(time_scale));
    *s = TruncateToLong(static_cast<float>(time_scale));
}

// The last frame of the brush counted from 0 at whole frames per second: the
// product wraps in 32 bits and the quotient is unsigned. s is never 0 here.
A_long LastBrushFrame(A_FpLong fps, A_long v, A_long s)
{
    const A_u_long product = static_cast<A_u_long>(TruncateToLong(fps)) * static_cast<A_u_long>(v);
    return static_cast<A_long>(product / static_cast<A_u_long>(s) - 1u);
}

// The changed list is a growable list; running out of memory while growing
// it is reported as the host's out-of-memory error rather than as an
// exception the entry point does not expect.
PF_Err EnterChanged(std::vector<A_long>* changed, A_long index)
{
    try {
        changed->push_back(index);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
    return PF_Err_NONE;
}

}  // namespace

PF_Err UpdateFrameSelectorUI(PF_InData* in_data, PF_ParamDef* params[], PF_ParamDef* copy,
                             AEGP_PluginID plugin_id, PF_ParamIndex brush_index,
                             PF_ParamIndex frame_selector_index)
{
    PF_Err err = PF_Err_NONE;
    PF_Err err2 = PF_Err_NONE;
    std::vector<A_long> changed;

    AEGP_SuiteHandler suites(in_data->pica_basicP);
    AEGP_LayerH layerH = nullptr;
    AEGP_CompH compH = nullptr;
    AEGP_EffectRefH effectH = nullptr;
    AEGP_StreamRefH streamH = nullptr;
    AEGP_StreamValue2 value;
    std::memset(&value, 0, sizeof(value));
    bool have_value = false;

    // The layer choice is read at the current time taken as comp time, the
    // time the renderers read it at; the choice is not expected to change
    // over time, so any time would do.
    const A_Time now = {in_data->current_time, in_data->time_scale};

    // A suite the host refuses throws from the kit. Caught here, it becomes
    // the result like any other error, and what was obtained before it is
    // still returned below; the effect suite is taken before the effect
    // handle so that the handle can always be disposed.
    AEGP_LayerIDVal brush_id = 0;
    A_long v = 0;
    A_long s = 0;
    A_FpLong fps = 0;
    try {
        err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layerH);
        if (!err) {
            err = suites.LayerSuite12()->AEGP_GetLayerParentComp(layerH, &compH);
        }
        if (!err) {
            suites.EffectSuite3();
            err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(plugin_id, in_data->effect_ref,
                                                                         &effectH);
        }
        if (!err) {
            err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(plugin_id, effectH, brush_index,
                                                                        &streamH);
        }
        if (!err) {
            err = suites.StreamSuite9()->AEGP_GetNewStreamValue(plugin_id, streamH, AEGP_LTimeMode_CompTime,
                                                                &now, false, &value);
            have_value = !err;
        }
        brush_id = have_value ? value.val.layer_id : 0;

        if (!err && brush_id != 0) {
            AEGP_LayerH brushH = nullptr;
            A_Time duration = {0, 1};
            err = suites.LayerSuite13()->AEGP_GetLayerFromLayerID(compH, brush_id, &brushH);
            if (!err) {
                err =
                    suites.LayerSuite13()->AEGP_GetLayerDuration(brushH, AEGP_LTimeMode_CompTime, &duration);
            }
            if (!err) {
                err = suites.CompSuite15()->AEGP_GetCompFramerate(compH, &fps);
            }
            if (!err && duration.scale != 0) {
                BrushUnits(duration, in_data->time_scale, &v, &s);
            }
        }
    } catch (const PF_Err& thrown) {
        if (!err) {
            err = thrown;
        }
    }

    if (have_value) {
        err2 = suites.StreamSuite9()->AEGP_DisposeStreamValue(&value);
        if (!err) {
            err = err2;
        }
    }
    if (streamH) {
        err2 = suites.StreamSuite9()->AEGP_DisposeStream(streamH);
        if (!err) {
            err = err2;
        }
    }
    if (effectH) {
        err2 = suites.EffectSuite3()->AEGP_DisposeEffect(effectH);
        if (!err) {
            err = err2;
        }
    }

    if (!err && v != 0 && s != 0) {
        const A_long n = LastBrushFrame(fps, v, s);
        // A brush shorter than one frame gives -1, below the slider's minimum
        // 0: such a range is not handed on, and the slider keeps the one it
        // had (the render's own correction still applies while rendering).
        if (n >= 0 && n != params[frame_selector_index]->u.sd.valid_max) {
            copy[frame_selector_index].u.sd.valid_max = n;
            copy[frame_selector_index].u.sd.slider_max = n;
            err = EnterChanged(&changed, frame_selector_index);
        }
    }

    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (const A_long j : changed) {
        copy[j].ui_flags |= PF_PUI_INVISIBLE;
        if (!err) {
            err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, j, &copy[j]);
        }
    }
    return err;
}
