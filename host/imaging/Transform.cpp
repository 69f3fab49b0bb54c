#include "host/imaging/Transform.h"

namespace quillet::host {

bool IsSupportedTransferMode(PF_TransferMode mode)
{
    return mode == PF_Xfer_COPY || (mode >= 1 && mode <= 16) || (mode >= 23 && mode <= 36);
}

PF_Err TransformWorld(const PF_EffectWorld&, const PF_CompositeMode& mode, const PF_FloatMatrix*, int, bool,
                      const PF_LRect*, PF_Quality, PF_EffectWorld&)
{
    return IsSupportedTransferMode(mode.xfer) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err TransferRect(const PF_EffectWorld&, const PF_LRect&, const PF_CompositeMode& mode, int, int, PF_Quality,
                    PF_EffectWorld&)
{
    return IsSupportedTransferMode(mode.xfer) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace quillet::host
