// The difference between two frames of the same size and depth, as the
// Windows checks measure it (tests/windows/CompareFrames.cpp).
#pragma once

#include "host/image/Image.h"

namespace quillet::frames {

struct Difference {
    double max_channel = 0;         // the largest channel difference, in 8-bit units
    long long differing = 0;        // pixels with any channel different
    long long beyond_one_unit = 0;  // pixels with a channel more than 1 unit off
    long long pixels = 0;
};

/// Compares `a` and `b` pixel by pixel over all four channels. 16-bit values
/// (0..32768) are scaled to 8-bit units first, so one limit serves both
/// depths. The images must have the same size and depth.
Difference Compare(const host::Image& a, const host::Image& b);

}  // namespace quillet::frames
