#include "toolkit/FrameSelectorUI.h"

#include "toolkit/FrameSelectorRange.h"
#include "toolkit/ReleaseDiscipline.h"

#include "hostapi/AEGP_SuiteHandler.h"

#include <cstring>

namespace {

// What the handler holds from the host while it reads the brush layer.
struct Held {
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamValue2 value{};
    bool valueHeld = false;
};

// The newest first: the stream value, the stream, the effect handle.
void ReleaseHeld(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    DisposeStreamValue(suites, held.value, held.valueHeld, err);
    DisposeStream(suites, held.stream, err);
    DisposeEffect(suites, held.effect, err);
}

// The layer id in parameter `brush_index`, read as a stream value.
AEGP_LayerIDVal ReadBrushId(PF_InData* in_data, AEGP_SuiteHandler& suites, AEGP_PluginID plugin_id,
                            PF_ParamIndex brush_index, Held& held, PF_Err& err)
{
    // The layer choice is read at the current time taken as comp time, the
    // time the renderers read it at; the choice is not expected to change
    // over time, so any time would do.
    const A_Time now = {in_data->current_time, in_data->time_scale};
    if (!err) {
        suites.EffectSuite3();
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(plugin_id, in_data->effect_ref,
                                                                     &held.effect);
        if (err) {
            held.effect = nullptr;
        }
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(plugin_id, held.effect, brush_index,
                                                                    &held.stream);
        if (err) {
            held.stream = nullptr;
        }
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(plugin_id, held.stream, AEGP_LTimeMode_CompTime,
                                                            &now, false, &held.value);
        held.valueHeld = !err;
    }
    return held.valueHeld ? held.value.val.layer_id : 0;
}

// The brush layer's duration (comp time) and the comp's frame rate.
void ReadBrushTiming(AEGP_SuiteHandler& suites, AEGP_CompH comp, AEGP_LayerIDVal brush_id, A_Time* duration,
                     A_FpLong* fps, PF_Err& err)
{
    AEGP_LayerH brush = nullptr;
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerFromLayerID(comp, brush_id, &brush);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerDuration(brush, AEGP_LTimeMode_CompTime, duration);
    }
    if (!err) {
        err = suites.CompSuite15()->AEGP_GetCompFramerate(comp, fps);
    }
}

}  // namespace

PF_Err UpdateFrameSelectorUI(PF_InData* in_data, PF_ParamDef* params[], PF_ParamDef* copy,
                             AEGP_PluginID plugin_id, PF_ParamIndex brush_index,
                             PF_ParamIndex frame_selector_index)
{
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    Held held;
    A_Time duration = {0, 0};
    A_FpLong fps = 0;
    AEGP_LayerIDVal brush_id = 0;
    try {
        AEGP_LayerH layer = nullptr;
        AEGP_CompH comp = nullptr;
        err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer);
        if (!err) {
            err = suites.LayerSuite12()->AEGP_GetLayerParentComp(layer, &comp);
        }
        brush_id = ReadBrushId(in_data, suites, plugin_id, brush_index, held, err);
        if (brush_id != 0) {
            ReadBrushTiming(suites, comp, brush_id, &duration, &fps, err);
        }
    } catch (PF_Err thrown) {
        if (!err) {
            err = thrown;
        }
    }
    ReleaseHeld(suites, held, err);

    // A brush that gives no range (none chosen, shorter than one frame, a
    // duration without a scale) leaves the slider's range as it was.
    A_long last = 0;
    if (err || brush_id == 0 || !FrameSelectorMaximum(duration, fps, in_data->time_scale, &last) ||
        last == params[frame_selector_index]->u.sd.valid_max) {
        return err;
    }
    PF_ParamDef& selector = copy[frame_selector_index];
    selector.u.sd.valid_max = last;
    selector.u.sd.slider_max = last;
    selector.ui_flags |= PF_PUI_INVISIBLE;
    return suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, frame_selector_index, &selector);
}
