// Giving back what a fill render holds, by the toolkit's release steps, in
// the renderers' one fixed order; and the two ways a stage leaves the render.
#include "RenderStages.h"

namespace fill_render {

void ReleaseStreams(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    for (int i = 0; i < 2; ++i) {
        DisposeStreamValue(suites, held.values[i], held.valueHeld[i], err);
    }
    for (int i = 0; i < 2; ++i) {
        DisposeStream(suites, held.streams[i], err);
    }
}

void ReleaseHeld(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    ReleaseStreams(suites, held, err);
    CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
    DisposeEffect(suites, held.effectH, err);
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    DisposeMask(suites, held.maskH, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    CheckinParam(in_data, held.copyBrush, held.copyBrushHeld, err);
    DisposeWorld(in_data, suites, held.matte, held.matteHeld, err);
    // The suite pointer is cleared before the release call, so a second ReleaseHeld on the same
    // Held skips this release instead of giving the suite back twice.
    if (held.maskSuite != nullptr) {
        held.maskSuite = nullptr;
        Release(err, [&] {
            return AEFX_ReleaseSuite(in_data, out_data, kPF_MaskSuite, kPF_MaskSuiteVersion1, "");
        });
    }
    // All FILL_NUM_PARAMS (44) slots are walked even in Render, which holds no copies; each slot's
    // copyHeld flag travels with it to CheckinParam.
    for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
        CheckinParam(in_data, held.copies[j], held.copyHeld[j], err);
    }
}

bool EndsAtCancelCheck(const RenderCall& call, PF_Err& err)
{
    // Flow::Next lets the stage go on with nothing released; any other result releases everything
    // held and returns true, leaving the render's result in err.
    if (CheckCancel(call.in_data, err) == Flow::Next) {
        return false;
    }
    ReleaseHeld(call.in_data, call.out_data, call.suites, call.held, err);
    return true;
}

bool EndsOnError(const RenderCall& call, PF_Err& err)
{
    // This works like the cancel check but looks only at err: a set err ends the render here after
    // ReleaseHeld.
    if (CheckError(err) == Flow::Next) {
        return false;
    }
    ReleaseHeld(call.in_data, call.out_data, call.suites, call.held, err);
    return true;
}

}  // namespace fill_render
