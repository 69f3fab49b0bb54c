// Whole-world and rectangle fills and copies (the utility callbacks fill and
// copy, and the Fill Matte suite).
#pragma once

#include "hostapi/HostEffect.h"

namespace quillet::host {

/// Fills `rect` (NULL: the whole world; clipped to it) with `color` (NULL:
/// transparent black). In a 16-bit world the 8-bit colour is widened to the
/// 0..32768 scale.
PF_Err FillWorld(PF_EffectWorld& world, const PF_Pixel* color, const PF_LRect* rect);

/// As FillWorld with a 16-bit colour; in an 8-bit world it is narrowed.
PF_Err FillWorld16(PF_EffectWorld& world, const PF_Pixel16* color, const PF_LRect* rect);

/// Copies src_rect of src (NULL: all of it) into dst_rect of dst (NULL: all
/// of it), scaling (nearest) when the two rectangles differ in size and
/// converting depth when the worlds differ. Rectangles are clipped to their
/// worlds.
PF_Err CopyWorld(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect* src_rect,
                 const PF_LRect* dst_rect);

}  // namespace quillet::host
