#include "host/imaging/Sampling.h"

namespace quillet::host {

PF_Err NearestSample8(const PF_SampPB&, PF_Fixed, PF_Fixed, PF_Pixel& out) { out = PF_Pixel{}; return PF_Err_NONE; }
PF_Err NearestSample16(const PF_SampPB&, PF_Fixed, PF_Fixed, PF_Pixel16& out) { out = PF_Pixel16{}; return PF_Err_NONE; }

}  // namespace quillet::host
