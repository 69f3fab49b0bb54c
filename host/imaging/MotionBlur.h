// The sub-steps of a motion-blurred world transform.
//
// Each point of the source travels in a straight line in the destination,
// from where the first matrix puts it to where the second does: the
// source-to-destination matrices are blended entry by entry at evenly spaced
// times 0 .. 1, both ends included, and each blend is inverted back into a
// destination-to-source matrix. The number of steps follows the distance
// the source's corners travel, one step per destination pixel of travel
// plus one, so that a streak has no gaps; it is capped at
// kMaxMotionSamples (a faster streak gets gaps of travel / 255 pixels,
// which bilinear sampling still bridges up to about two pixels).
#pragma once

#include "hostapi/HostEffect.h"

#include <optional>
#include <vector>

namespace quillet::host {

constexpr int kMaxMotionSamples = 256;

/// Destination-to-source matrices of the sub-steps, for destination-to-
/// source matrices `first` and `second` and a source of the given size. An
/// entry is nullopt when its blend is singular (the source is flattened to
/// a line at that instant and contributes nothing).
std::vector<std::optional<PF_FloatMatrix>> MotionSubMatrices(const PF_FloatMatrix& first,
                                                             const PF_FloatMatrix& second, int source_width,
                                                             int source_height);

}  // namespace quillet::host
