#include "host/imaging/Fill.h"

namespace quillet::host {

PF_Err FillWorld(PF_EffectWorld&, const PF_Pixel*, const PF_LRect*) { return PF_Err_NONE; }
PF_Err FillWorld16(PF_EffectWorld&, const PF_Pixel16*, const PF_LRect*) { return PF_Err_NONE; }
PF_Err CopyWorld(const PF_EffectWorld&, PF_EffectWorld&, const PF_LRect*, const PF_LRect*) { return PF_Err_NONE; }

}  // namespace quillet::host
