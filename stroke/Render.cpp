// The stroke effect's two renderers: without and with motion blur.
#include "Skeleton.h"

// Drawing is not written yet: both renderers succeed and leave the output as
// the host gave it.
PF_Err Render(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[],
              PF_LayerDef* /*output*/)
{
    return PF_Err_NONE;
}

PF_Err RenderMB(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[],
                PF_LayerDef* /*output*/)
{
    return PF_Err_NONE;
}
