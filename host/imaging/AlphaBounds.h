// Where a world has anything to show: the smallest rectangle holding every
// pixel whose alpha is not zero.
//
// A transparent pixel lends nothing to a sample, whatever its colour bytes
// (samples interpolate premultiplied colour), so a transform only needs to
// visit the destination pixels whose source point falls near this
// rectangle. Brush copies are drawn into worlds twice their size and are
// mostly transparent; bounding them is what keeps a motion-blurred copy
// from sampling empty space at every sub-step.
#pragma once

#include "hostapi/HostEffect.h"

namespace quillet::host {

/// The bounds (half-open, in the world's pixels) of the pixels with a
/// non-zero alpha; an empty rectangle {0, 0, 0, 0} when there are none.
/// The world must be usable (IsUsableWorld).
PF_LRect AlphaBounds(const PF_EffectWorld& world);

}  // namespace quillet::host
