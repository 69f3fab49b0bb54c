// Brush sampling: for one mask, the brush layer is read at the time "Time
// sampling: " picks and copied (or alpha-boosted) into a private brush world
// that every copy of the mask shows.
#include "RenderStages.h"

#include "toolkit/AlphaBoost.h"
#include "toolkit/FrameSelectorRange.h"
#include "toolkit/Int32Arithmetic.h"

#include <cstdlib>

namespace stroke_render {
namespace {

// What the lookup reads besides the timing itself.
struct BrushLookup {
    A_Time duration{0, 1};
    A_FpLong fps = 0;
};

// The brush layer (stream value in comp time), its duration, the two layers'
// offsets and the comp's frame rate. The stream value, stream and effect
// handle are given back before the function returns.
void ReadBrushTiming(PF_InData* in_data, AEGP_SuiteHandler& suites, const Body& body, Held& held,
                     const MaskContext& mask, BrushTiming& timing, BrushLookup& lookup, PF_Err& err)
{
    const A_Time when{body.time, in_data->time_scale};
    AEGP_LayerH brushLayer = nullptr;
    A_Time effectOffset{0, 1};
    A_Time brushOffset{0, 1};
    // A layer parameter's value does not change over time: the render time
    // serves as well as any.
    NewBrushStreamValue(in_data, suites, AEGP_LTimeMode_CompTime, when, held, err);
    if (!err) {
        err =
            suites.LayerSuite13()->AEGP_GetLayerFromLayerID(mask.comp, held.value.val.layer_id, &brushLayer);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerDuration(brushLayer, AEGP_LTimeMode_CompTime,
                                                           &lookup.duration);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(mask.effectLayer, &effectOffset);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(brushLayer, &brushOffset);
    }
    if (!err) {
        err = suites.CompSuite15()->AEGP_GetCompFramerate(mask.comp, &lookup.fps);
    }
    ReleaseBrushLookup(suites, held, err);
    timing.v = BrushDurationUnits(lookup.duration, in_data->time_scale);
    timing.effectOffset = effectOffset.value;
    timing.brushOffset = brushOffset.value;
}

// The Frame selector range follows the brush layer's length in frames, as
// UpdateParamsUI sets it. The picture does not depend on the range, so a
// failed update does not end the render.
Flow FollowFrameSelectorRange(PF_InData* in_data, AEGP_SuiteHandler& suites, const Body& body,
                              const BrushLookup& lookup, PF_Err& err)
{
    A_long last = 0;
    PF_ParamDef* selector = body.p[QUILLET_FRAME_SELECTOR];
    if (!FrameSelectorMaximum(lookup.duration, lookup.fps, in_data->time_scale, &last) ||
        last == selector->u.sd.valid_max) {
        return Flow::Next;
    }
    selector->u.sd.slider_max = last;
    selector->u.sd.valid_max = last;
    const PF_Err ignored =
        suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, QUILLET_FRAME_SELECTOR, selector);
    (void)ignored;
    return CheckCancel(in_data, err);
}

// The brush layer's time for this render, by "Time sampling: ". The random
// samplings draw from the generator where the seeding left it.
double SampleTime(PF_InData* in_data, const Body& body, BrushTiming& timing)
{
    const A_long lts = in_data->local_time_step;
    timing.FS = body.p[QUILLET_FRAME_SELECTOR]->u.sd.value;
    const double base = timing.FS * lts - timing.effectOffset + timing.brushOffset;
    switch (body.p[QUILLET_TIME_SAMPLING]->u.pd.value) {
        case kPlayOnce:
            return base + body.time;
        case kLoop:
            return DurationRemainder(body.time, timing.v);
        case kRandomStill:
            srand(static_cast<unsigned int>(TruncToInt(timing.FS)));
            return TruncToInt(DurationRemainder(WrapMul(rand(), lts), timing.v));
        case kRandomAnimated:
            return TruncToInt(DurationRemainder(WrapMul(rand(), lts), timing.v));
        default:
            return base;
    }
}

// The brush checked out at `sampleTime` and copied, or alpha-boosted, into
// the brush world. A failed checkout or an empty brush ends the render as a
// failure; the brush record is checked in either way.
Flow MakeBrushWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, const Body& body,
                    Held& held, double sampleTime, PF_Err& err)
{
    CheckoutParam(in_data, QUILLET_BRUSH, TruncToInt(sampleTime), held.brush, held.brushHeld, err,
                  AfterFailedCheckout::CheckIn);
    if (err || held.brush.u.ld.width == 0 || held.brush.u.ld.height == 0) {
        return Flow::Failure;
    }
    NewWorld(in_data, suites, setup, held.brush.u.ld.width, held.brush.u.ld.height, held.brushWorld,
             held.brushWorldHeld, err);
    BoostOrCopyBrush(in_data, suites, held.brush.u.ld, held.brushWorld,
                     body.p[QUILLET_ALPHA_BOOST]->u.fs_d.value, Deep(setup), err);
    return CheckError(err);
}

}  // namespace

Flow SampleBrush(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
                 const MaskContext& mask, BrushTiming& timing, PF_Err& err)
{
    BrushLookup lookup;
    ReadBrushTiming(in_data, suites, body, held, mask, timing, lookup, err);
    // A brush layer whose timing could not be read would be sampled at a
    // made-up time: the cancel check keeps the failure.
    Flow flow = CheckCancel(in_data, err);
    if (flow == Flow::Next) {
        flow = FollowFrameSelectorRange(in_data, suites, body, lookup, err);
    }
    if (flow != Flow::Next) {
        return flow;
    }
    const double sampleTime = SampleTime(in_data, body, timing);
    return MakeBrushWorld(in_data, suites, setup, body, held, sampleTime, err);
}

}  // namespace stroke_render
