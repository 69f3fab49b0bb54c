// The benchmark's job: many copies of one soft brush, each turned and
// scaled differently, laid over a full-HD frame. Shared by our transform and
// the pixman reference so that both draw exactly the same copies.
#pragma once

#include "bench/TraceReplay.h"
#include "host/image/Image.h"
#include "hostapi/HostEffect.h"

#include <vector>

namespace quillet::bench {

constexpr int kBrushSize = 128;
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kCopies = 1000;

struct BrushCopy {
    PF_FloatMatrix to_brush;          // destination pixel -> brush pixel (row vectors)
    PF_FloatMatrix to_brush_earlier;  // the same copy a little earlier (motion blur)
    PF_LRect bounds;                  // destination pixels the copy can touch
};

/// A round brush: opaque in the middle, fading to transparent at its rim,
/// with a colour that varies across it; transparent corners.
host::Image MakeBrush(host::BitDepth depth);

/// The brush in the middle of a transparent world twice its size, as the
/// effects hand their copies over; kPadding pixels on every side.
constexpr int kPadding = kBrushSize / 2;
host::Image MakePaddedBrush(host::BitDepth depth);

/// The copies' matrices moved onto the padded brush.
PF_FloatMatrix OntoPaddedBrush(const PF_FloatMatrix& to_brush);

/// kCopies copies at fixed pseudo-random places, angles and scales 0.5..1.5.
std::vector<BrushCopy> MakeCopies();

/// The copies as the effects hand them to transform_world: in front at full
/// opacity, bilinear, each within its bounds; with two matrices (the copy a
/// little earlier, then now) when `motion`, moved onto the padded brush when
/// `padded`.
std::vector<DrawCall> DrawCallsOf(const std::vector<BrushCopy>& copies, bool motion, bool padded);

}  // namespace quillet::bench
