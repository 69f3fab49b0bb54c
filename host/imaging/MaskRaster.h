// The mask rasteriser ("AEGP Mask Suite" MaskWorldWithPath).
#pragma once

#include "host/geometry/BezierPath.h"
#include "hostapi/HostEffect.h"

namespace quillet::host {

/// Multiplies the alpha of every pixel of `world` by the mask's coverage:
/// the anti-aliased area of `path` (in the world's pixels) inside each pixel,
/// blurred by feather_x / feather_y pixels, inverted (1 - coverage) when
/// `invert`, times `opacity` (0..1). An open path covers nothing. Colour
/// channels are left as they are. Writes the bounds of the non-zero coverage
/// (clipped to the world; empty when none) into *bbox when bbox is not NULL.
PF_Err MaskWorldWithPath(const BezierPath& path, double feather_x, double feather_y, bool invert,
                         double opacity, PF_Quality quality, PF_EffectWorld& world, PF_LRect* bbox);

}  // namespace quillet::host
