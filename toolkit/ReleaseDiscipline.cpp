/*
 * Carries out the checkout, release and cancel steps of the discipline. Every release marks its
 * thing free, by clearing the flag or handle, before it ends, so a failing or throwing release is
 * never repeated by a later ReleaseHeld.
 */
#include "toolkit/ReleaseDiscipline.h"

#include <cstring>

void CheckoutParam(PF_InData* in_data, PF_ParamIndex index, A_long time, PF_ParamDef& param, bool& held,
                   PF_Err& err, AfterFailedCheckout failed)
{
    // The record is cleared even when the checkout is skipped, so no later reader sees stale
    // contents.
    std::memset(&param, 0, sizeof(param));
    held = false;
    if (!err) {
        err = PF_CHECKOUT_PARAM(in_data, index, time, in_data->time_step, in_data->time_scale, &param);
        // With CheckIn the record counts as held whatever the host answered, so CheckinParam will
        // hand it back.
        held = !err || failed == AfterFailedCheckout::CheckIn;
    }
}

void CheckinParam(PF_InData* in_data, PF_ParamDef& param, bool& held, PF_Err& err)
{
    if (held) {
        held = false;
        Release(err, [&] { return PF_CHECKIN_PARAM(in_data, &param); });
    }
}

void DisposeWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& world, bool& held,
                  PF_Err& err)
{
    if (held) {
        held = false;
        Release(err, [&] { return suites.WorldSuite1()->dispose_world(in_data->effect_ref, &world); });
    }
}

void CheckinPath(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_PathID path_id, PF_PathOutlinePtr& path,
                 bool& held, PF_Err& err)
{
    if (held) {
        held = false;
        Release(err, [&] {
            return suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, path_id, false, path);
        });
        // Nulled after the checkin so the returned outline is not read again.
        path = nullptr;
    }
}

void DisposeMask(AEGP_SuiteHandler& suites, AEGP_MaskRefH& mask, PF_Err& err)
{
    if (mask != nullptr) {
        // The handle is copied before being nulled, because Release may call the lambda twice and
        // it must still see the handle.
        const AEGP_MaskRefH given = mask;
        mask = nullptr;
        Release(err, [&] { return suites.LayerMaskSuite6()->AEGP_DisposeMask(given); });
    }
}

void DisposeEffect(AEGP_SuiteHandler& suites, AEGP_EffectRefH& effect, PF_Err& err)
{
    if (effect != nullptr) {
        const AEGP_EffectRefH given = effect;
        effect = nullptr;
        Release(err, [&] { return suites.EffectSuite3()->AEGP_DisposeEffect(given); });
    }
}

void DisposeStream(AEGP_SuiteHandler& suites, AEGP_StreamRefH& stream, PF_Err& err)
{
    if (stream != nullptr) {
        const AEGP_StreamRefH given = stream;
        stream = nullptr;
        Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStream(given); });
    }
}

void DisposeStreamValue(AEGP_SuiteHandler& suites, AEGP_StreamValue2& value, bool& held, PF_Err& err)
{
    if (held) {
        held = false;
        Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStreamValue(&value); });
    }
}

Flow CheckCancel(PF_InData* in_data, PF_Err& err)
{
    // Saved because PF_ABORT's answer overwrites err; for example, a pending failure followed by
    // an answer of 0 ends as Failure with that failure restored.
    const PF_Err pending = err;
    err = PF_ABORT(in_data);
    if (err) {
        return Flow::Cancel;
    }
    if (pending) {
        err = pending;
        return Flow::Failure;
    }
    return Flow::Next;
}
