/*
 * Shrinks a picture by an integer factor with a box filter and converts it to the requested depth.
 * BoxDownsample sizes the output with DownsampledSide and hands the averaging to Reduce. Reduce is
 * instantiated for the source's pixel type and writes whatever depth the output has. A factor of 1
 * skips the averaging.
 */
#include "host/scene/Downsample.h"

#include <algorithm>
#include <cmath>

namespace quillet::scene {

using host::BitDepth;
using host::Image;

// Factors below 1 act as 1. Example: 1001 pixels at factor 4 gives (1001 + 3) / 4 = 251, and the
// last pixel covers a single source column.
int DownsampledSide(int full, int downsample)
{
    if (full <= 0) {
        return 0;
    }
    const int n = std::max(1, downsample);
    return (full + n - 1) / n;
}

namespace {

struct Sum {
    double alpha = 0, red = 0, green = 0, blue = 0;

    // Channels are scaled to 0..1 and colour is summed premultiplied by alpha, so fully
    // transparent pixels add nothing to the colour.
    template <class Pixel>
    void Add(const Pixel& p, double max)
    {
        const double a = p.alpha / max;
        alpha += a;
        red += a * p.red / max;
        green += a * p.green / max;
        blue += a * p.blue / max;
    }
};

template <class Pixel>
const Pixel* SourceRow(const Image& image, int y);
template <>
const PF_Pixel* SourceRow<PF_Pixel>(const Image& image, int y)
{
    return image.Row8(y);
}
template <>
const PF_Pixel16* SourceRow<PF_Pixel16>(const Image& image, int y)
{
    return image.Row16(y);
}

template <class Pixel>
void Reduce(const Image& source, int n, double source_max, Image* out)
{
    const bool deep_out = out->deep();
    const double out_max = deep_out ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    for (int oy = 0; oy < out->height(); ++oy) {
        const int y0 = oy * n;
        // Edge blocks are clipped to the source, and count below uses the clipped size.
        const int y1 = std::min(source.height(), y0 + n);
        for (int ox = 0; ox < out->width(); ++ox) {
            const int x0 = ox * n;
            const int x1 = std::min(source.width(), x0 + n);
            Sum sum;
            for (int y = y0; y < y1; ++y) {
                const Pixel* row = SourceRow<Pixel>(source, y);
                for (int x = x0; x < x1; ++x) {
                    sum.Add(row[x], source_max);
                }
            }
            const double count = static_cast<double>((y1 - y0) * (x1 - x0));
            // Alpha is the plain mean. Colour is divided by the alpha sum to get straight colour
            // back: an opaque red pixel next to a transparent one gives red 1.0 at alpha 0.5.
            const double alpha = sum.alpha / count;
            auto channel = [&](double weighted) {
                // A block with no alpha at all gets zero colour instead of a division by zero.
                const double straight = sum.alpha > 0 ? weighted / sum.alpha : 0.0;
                return std::lround(std::clamp(straight, 0.0, 1.0) * out_max);
            };
            const long a = std::lround(std::clamp(alpha, 0.0, 1.0) * out_max);
            if (deep_out) {
                out->Row16(oy)[ox] = PF_Pixel16{
                    static_cast<A_u_short>(a), static_cast<A_u_short>(channel(sum.red)),
                    static_cast<A_u_short>(channel(sum.green)), static_cast<A_u_short>(channel(sum.blue))};
            } else {
                out->Row8(oy)[ox] = PF_Pixel{
                    static_cast<A_u_char>(a), static_cast<A_u_char>(channel(sum.red)),
                    static_cast<A_u_char>(channel(sum.green)), static_cast<A_u_char>(channel(sum.blue))};
            }
        }
    }
}

}  // namespace

Image BoxDownsample(const Image& source, int downsample, BitDepth depth)
{
    const int n = std::max(1, downsample);
    if (n == 1) {
        return source.ConvertedTo(depth);
    }
    Image out(DownsampledSide(source.width(), n), DownsampledSide(source.height(), n), depth);
    if (source.deep()) {
        Reduce<PF_Pixel16>(source, n, PF_MAX_CHAN16, &out);
    } else {
        Reduce<PF_Pixel>(source, n, PF_MAX_CHAN8, &out);
    }
    return out;
}

}  // namespace quillet::scene
