// Giving back what a fill render holds, under the release rule: a release
// always runs, and its error counts only when none was set before.
#include "RenderStages.h"

namespace fill_render {
namespace {

// Runs one release under the release rule. A suite that the suite handler
// cannot acquire at that moment is asked for once more, so that a passing
// refusal does not leave the thing held; its error is then the release's.
template <class Fn>
void Release(PF_Err& err, Fn&& release)
{
    PF_Err result = PF_Err_NONE;
    try {
        result = release();
    } catch (PF_Err& thrown) {
        result = thrown;
        try {
            release();
        } catch (PF_Err&) {
            // The host refuses the suite outright; nothing more can be done.
        }
    }
    if (!err) {
        err = result;
    }
}

}  // namespace

void ReleaseStreams(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    for (int i = 0; i < 2; ++i) {
        if (held.valueHeld[i]) {
            Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStreamValue(&held.values[i]); });
            held.valueHeld[i] = false;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (held.streams[i] != nullptr) {
            Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStream(held.streams[i]); });
            held.streams[i] = nullptr;
        }
    }
}

void DisposeWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& world, bool& heldFlag,
                  PF_Err& err)
{
    if (heldFlag) {
        Release(err, [&] { return suites.WorldSuite1()->dispose_world(in_data->effect_ref, &world); });
        heldFlag = false;
    }
}

void CheckinParam(PF_InData* in_data, PF_ParamDef& param, bool& heldFlag, PF_Err& err)
{
    if (heldFlag) {
        Release(err, [&] { return PF_CHECKIN_PARAM(in_data, &param); });
        heldFlag = false;
    }
}

void CheckinPath(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.pathHeld) {
        Release(err, [&] {
            return suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, held.pathId, false,
                                                            held.path);
        });
        held.pathHeld = false;
        held.path = nullptr;
    }
}

void DisposeMask(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.maskH != nullptr) {
        Release(err, [&] { return suites.LayerMaskSuite6()->AEGP_DisposeMask(held.maskH); });
        held.maskH = nullptr;
    }
}

void DisposeEffect(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.effectH != nullptr) {
        Release(err, [&] { return suites.EffectSuite3()->AEGP_DisposeEffect(held.effectH); });
        held.effectH = nullptr;
    }
}

void ReleaseMaskSuite(PF_InData* in_data, PF_OutData* out_data, Held& held, PF_Err& err)
{
    if (held.maskSuite != nullptr) {
        Release(err, [&] {
            return AEFX_ReleaseSuite(in_data, out_data, kPF_MaskSuite, kPF_MaskSuiteVersion1, "");
        });
        held.maskSuite = nullptr;
    }
}

void ReleaseHeld(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    ReleaseStreams(suites, held, err);
    CheckinPath(in_data, suites, held, err);
    DisposeEffect(suites, held, err);
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    DisposeMask(suites, held, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    CheckinParam(in_data, held.copyBrush, held.copyBrushHeld, err);
    DisposeWorld(in_data, suites, held.matte, held.matteHeld, err);
    ReleaseMaskSuite(in_data, out_data, held, err);
}

bool AbortCheckKeepingError(PF_InData* in_data, PF_Err& err)
{
    const PF_Err pending = err;
    err = PF_ABORT(in_data);
    if (!err && pending) {
        err = pending;
    }
    return err != PF_Err_NONE;
}

}  // namespace fill_render
