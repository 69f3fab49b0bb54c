// Pictures the host draws itself, so that scenes and tests need no image
// files:
//   "clock": a disc in the source's colour with a hand that turns clockwise
//            once per second, starting at 12 o'clock at layer time 0, and a
//            strip of 12 cells across the top that shows the frame number
//            (floor(layer seconds x the source's frame rate)) in binary, most
//            significant bit on the left, a filled cell for a 1. Every frame
//            differs, and a test can read the frame back from the pixels.
//   "disc":  a soft round dot in the source's colour, solid in the middle and
//            fading to transparent at the edge; the same at every time. A
//            ready-made brush.
// Shapes are drawn at the downsampled size directly, with 4 x 4 samples per
// pixel for smooth edges.
#pragma once

#include "host/image/Image.h"
#include "host/scene/Scene.h"

namespace quillet::scene {

/// Where the clock's parts lie in a full-size picture (pixels).
struct ClockLayout {
    static constexpr int kBits = 12;
    double center_x = 0, center_y = 0, radius = 0;
    double strip_height = 0;  // the binary strip runs over y in [0, strip_height)
    double cell_width = 0;    // cell i (0 = most significant) spans x in [i, i + 1) x cell_width
};

ClockLayout ClockLayoutFor(int width, int height);

/// The frame number the clock shows at `layer_seconds`, and its hand angle
/// in degrees clockwise from 12 o'clock (0 <= angle < 360).
int ClockFrame(double layer_seconds, double frame_rate);
double ClockHandDegrees(double layer_seconds);

/// Whether the generated picture differs from one time to another (the
/// clock does; the disc is the same at every time).
bool GeneratedChangesWithTime(const LayerSource& source);

/// The generated picture of `source` (kind Generated) at `layer_seconds`.
host::Image RenderGenerated(const LayerSource& source, double layer_seconds, int downsample,
                            host::BitDepth depth);

}  // namespace quillet::scene
