// Keeping the "Frame selector" range in step with the brush layer: the
// slider's maximum is the brush layer's last frame.
#include "Skeleton.h"
#include "toolkit/FrameSelectorUI.h"

#include <cstring>

static PF_Err CopyParams(PF_ParamDef* params[], PF_ParamDef* copy)
{
    std::memset(copy, 0, sizeof(PF_ParamDef) * FILL_NUM_PARAMS);
    for (int i = 0; i < FILL_NUM_PARAMS; ++i) {
        copy[i] = *params[i];
    }
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[])
{
    PF_ParamDef copy[FILL_NUM_PARAMS];
    const PF_Err err = CopyParams(params, copy);
    if (err) {
        return err;
    }
    return UpdateFrameSelectorUI(in_data, params, copy, pluginID, FILL_BRUSH, FILL_FRAME_SELECTOR);
}
