// Nearest-neighbour sampling (the Sampling8 and Sampling16 suites).
#pragma once

#include "hostapi/HostEffect.h"

namespace quillet::host {

/// The pixel of pb.src nearest to (x, y) (16.16 pixel coordinates, pixel
/// centres at whole numbers). Outside the world: transparent black with
/// PF_SampleEdgeBehav_ZERO, the nearest edge pixel with _REPEAT. A NULL
/// source world gives PF_Err_BAD_CALLBACK_PARAM.
PF_Err NearestSample8(const PF_SampPB& pb, PF_Fixed x, PF_Fixed y, PF_Pixel& out);
PF_Err NearestSample16(const PF_SampPB& pb, PF_Fixed x, PF_Fixed y, PF_Pixel16& out);

}  // namespace quillet::host
