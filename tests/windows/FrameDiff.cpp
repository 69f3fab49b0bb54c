/*
 * Measures how far two frames differ, in 8-bit channel units. Compare reads each pixel of both
 * images through Channels and keeps the largest channel gap per pixel. It indexes b with a's width
 * and height, so callers must first check that size and depth match.
 */
#include "FrameDiff.h"

#include <algorithm>
#include <cmath>

namespace quillet::frames {
namespace {

using host::Image;

// The four channels of pixel (x, y) in 8-bit units.
void Channels(const Image& image, int x, int y, double out[4])
{
    if (image.deep()) {
        const PF_Pixel16& p = image.Row16(y)[x];
        // 32768 maps to 255, so a 16-bit value of 16384 becomes 127.5.
        const double scale = 255.0 / 32768.0;
        out[0] = p.alpha * scale;
        out[1] = p.red * scale;
        out[2] = p.green * scale;
        out[3] = p.blue * scale;
    } else {
        const PF_Pixel& p = image.Row8(y)[x];
        out[0] = p.alpha;
        out[1] = p.red;
        out[2] = p.green;
        out[3] = p.blue;
    }
}

}  // namespace

Difference Compare(const Image& a, const Image& b)
{
    Difference d;
    // Widened before multiplying so large frames do not overflow int.
    d.pixels = static_cast<long long>(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            double ca[4];
            double cb[4];
            Channels(a, x, y, ca);
            Channels(b, x, y, cb);
            double worst = 0;
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(ca[c] - cb[c]));
            }
            d.max_channel = std::max(d.max_channel, worst);
            // A fractional gap from 16-bit scaling, such as 0.5, counts as differing but not as
            // beyond one unit.
            d.differing += worst > 0 ? 1 : 0;
            d.beyond_one_unit += worst > 1.0 ? 1 : 0;
        }
    }
    return d;
}

}  // namespace quillet::frames
