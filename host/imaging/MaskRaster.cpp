#include "host/imaging/MaskRaster.h"

namespace quillet::host {

PF_Err MaskWorldWithPath(const BezierPath&, double, double, bool, double, PF_Quality, PF_EffectWorld&,
                         PF_LRect* bbox)
{
    if (bbox) *bbox = PF_LRect{0, 0, 0, 0};
    return PF_Err_NONE;
}

}  // namespace quillet::host
