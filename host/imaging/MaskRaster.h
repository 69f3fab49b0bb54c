// The mask rasteriser ("AEGP Mask Suite" MaskWorldWithPath).
#pragma once

#include "host/geometry/BezierPath.h"
#include "hostapi/HostEffect.h"

namespace quillet::host {

/// Fill rule: nonzero, a part of the outline that winds over itself counted
/// once; coverage is the exact area inside each pixel (CoverageRaster.h).
/// Curves are flattened to within 0.05 pixel (0.25 at PF_Quality_LO).
/// Feather: a gaussian of sigma feather / 2 made of three box passes per axis
/// (FeatherBlur.h); the outline is seen up to 512 pixels beyond the world,
/// so feathers that reach further treat what lies beyond as empty.
/// Non-finite numbers in the path, feathers or opacity give
/// PF_Err_BAD_CALLBACK_PARAM and leave the world untouched; a negative
/// feather is none, opacity is clamped to 0..1.
///
/// Multiplies the alpha of every pixel of `world` by the mask's coverage:
/// the anti-aliased area of `path` (in the world's pixels) inside each pixel,
/// blurred by feather_x / feather_y pixels, inverted (1 - coverage) when
/// `invert`, times `opacity` (0..1). An open path covers nothing. Colour
/// channels are left as they are. Writes the bounds of the non-zero coverage
/// (clipped to the world; empty when none) into *bbox when bbox is not NULL.
PF_Err MaskWorldWithPath(const BezierPath& path, double feather_x, double feather_y, bool invert,
                         double opacity, PF_Quality quality, PF_EffectWorld& world, PF_LRect* bbox);

}  // namespace quillet::host
