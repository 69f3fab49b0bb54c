// Reducing a layer picture to 1/n of its size for renders at lower
// resolution, and bringing it to the render's depth.
#pragma once

#include "host/image/Image.h"

namespace quillet::scene {

/// ceil(full / downsample): a partial block at the edge still makes a pixel.
int DownsampledSide(int full, int downsample);

/// A box filter: each output pixel is the average of the n x n block of
/// source pixels it covers (fewer at the right and bottom edges), colours
/// weighted by alpha so transparent pixels do not darken the edges. With
/// n = 1 the pixels are only converted to `depth` (rounded).
host::Image BoxDownsample(const host::Image& source, int downsample, host::BitDepth depth);

}  // namespace quillet::scene
