// Compositing of the fill's copies: each placed copy goes into the
// accumulation world through the host's world transform (two matrices in
// RenderMB's second pass, so that the host draws the motion), the effect
// layer's own pixels may go behind them, and the accumulation world becomes
// the output.
#include "RenderStages.h"

#include <cstdlib>

namespace fill_render {

bool CheckoutCopyBrush(const RenderCall& call, const GridInput& in, double k, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    const A_long lts = in_data->local_time_step;
    const double t0 = lts * k / in.d * in.frameSelector;
    const double t1 = t0 * rand();
    const double u = DurationRemainder(t1 * lts, in.duration);
    const A_long R = WrapMul(rand(), lts);
    double t = DurationRemainder(u + R, in.duration);
    t = t - WrapSub(in.effectOffset, in.brushOffset);
    CheckoutParam(in_data, FILL_BRUSH, TruncToInt(t), call.held.copyBrush, call.held.copyBrushHeld, err);
    // Without its own brush the copy has nothing to be drawn from: a failed
    // checkout ends the render with its error, as a cancel does.
    return EndsAtCancelCheck(call, err);
}

bool DrawCopy(const RenderCall& call, const PF_FloatMatrix& M, const PF_CompositeMode& mode,
              const PF_LRect& rect, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    Pass& pass = call.pass;
    const bool fullRandom = call.p[FILL_TIME_SAMPLING]->u.pd.value == kFullRandom;
    const PF_EffectWorld* source = fullRandom ? &held.copyBrush.u.ld : &held.brushWorld;

    if (pass.index == 0) {
        pass.matrices->push_back(M);
    } else {
        if (pass.index < 0) {
            if (!err) {
                err = call.suites.WorldTransformSuite1()->transform_world(
                    in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, source,
                    &mode, nullptr, &M, 1, false, &rect, &held.accum);
            }
        } else {
            // Pair with pass 0's copy of the same rank. A copy pass 0 did not
            // have is drawn with its own matrix twice (no motion) rather than
            // reading past the list.
            PF_FloatMatrix pair[2];
            pair[0] = pass.counter < pass.matrices->size() ? (*pass.matrices)[pass.counter] : M;
            pair[1] = M;
            if (!err) {
                err = call.suites.WorldTransformSuite1()->transform_world(
                    in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, source,
                    &mode, nullptr, pair, 2, false, &rect, &held.accum);
            }
        }
        // A copy the host could not draw would be missing from a frame
        // reported as done: the render ends with the transform's error.
        if (EndsAtCancelCheck(call, err)) {
            return true;
        }
    }
    ++pass.counter;
    return false;
}

bool FinishMask(const RenderCall& call, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    DisposeWorld(in_data, call.suites, held.matte, held.matteHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    DisposeWorld(in_data, call.suites, held.brushWorld, held.brushWorldHeld, err);

    PF_Rect R0{0, 0, in_data->width, in_data->height};
    if (call.p[FILL_COMPOSITE_ON_ORIGINAL]->u.bd.value == 1) {
        PF_CompositeMode behind;
        behind.xfer = PF_Xfer_BEHIND;
        behind.rand_seed = 0;
        behind.opacity = 255;
        behind.rgb_only = 0;
        behind.opacitySu = 0x8000;
        if (!err) {
            err = call.suites.WorldTransformSuite1()->transfer_rect(
                in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &R0,
                &call.params[FILL_INPUT]->u.ld, &behind, nullptr, 0, 0, &held.accum);
        }
        if (EndsAtCancelCheck(call, err)) {
            return true;
        }
    }
    if (!err) {
        err = PF_COPY(&held.accum, call.output, nullptr, nullptr);
    }
    if (EndsAtCancelCheck(call, err)) {
        return true;
    }
    DisposeWorld(in_data, call.suites, held.accum, held.accumHeld, err);
    return false;
}

}  // namespace fill_render
