// Keeping the "Frame selector" range in step with the brush layer.
#include "Skeleton.h"

// Not written yet: succeeds and changes no control.
PF_Err UpdateParamsUI(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[])
{
    return PF_Err_NONE;
}
