// The checks that make the benchmark's comparison a fair one: the host's
// replay of a frame's calls must give the very frame quillet-render
// rendered (so the calls and the copy worlds are the frame's own), and
// pixman's drawing of the same calls must give nearly the same pixels (so
// pixman does the same work, not less).
#pragma once

#include "host/image/Image.h"

#include <cstdint>
#include <vector>

namespace quillet::bench {

/// The frame the effect makes of its drawn copies: the effect layer's own
/// picture put behind them when `behind_original`.
host::Image FrameOfCopies(const host::Image& copies, const host::Image& original, bool behind_original);

/// Same size, depth and pixel bytes.
bool SamePixels(const host::Image& a, const host::Image& b);

/// How pixman's picture differs from the host's, both premultiplied 8-bit
/// (a 16-bit host picture is rounded to 8 bits first).
struct PictureDifference {
    std::int64_t covered_by_host = 0;  // pixels with a non-zero alpha
    std::int64_t covered_by_pixman = 0;
    int max = 0;         // largest channel difference, 0..255
    int within_999 = 0;  // 99.9 % of the covered pixels differ by at most this
    double mean = 0;     // mean channel difference over the pixels either covers
};

PictureDifference Compare(const host::Image& host_picture, const std::vector<std::uint32_t>& pixman_bits);

}  // namespace quillet::bench
