// Keeping the effect controls in step with the user's choices.
#include "Skeleton.h"

// Not written yet: both handlers succeed and change no control.
PF_Err UserChangedParam(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[],
                        const PF_UserChangedParamExtra* /*extra*/)
{
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData* /*in_data*/, PF_OutData* /*out_data*/, PF_ParamDef* /*params*/[])
{
    return PF_Err_NONE;
}
