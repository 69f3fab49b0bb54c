/*
 * Draws the clock and disc pictures directly at the render's downsampled size. Each shape is a
 * shade function of full-size coordinates. Rasterize evaluates that function on a 4 x 4 grid
 * inside each output pixel's footprint and averages the samples with alpha weighting, just as
 * BoxDownsample averages source pixels. The clock's geometry comes from ClockLayoutFor and its
 * state at a given time from ClockFrame and ClockHandDegrees.
 */
#include "host/scene/GeneratedSources.h"

#include "host/scene/Downsample.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillet::scene {

using host::BitDepth;
using host::Image;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamples = 4;  // per side, per output pixel

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

/// `top` over `bottom`, straight alpha.
Rgba Over(const Rgba& top, const Rgba& bottom)
{
    // Straight-alpha over. When both inputs are fully transparent the result is all zero instead
    // of a division by zero.
    const double alpha = top.alpha + bottom.alpha * (1 - top.alpha);
    if (alpha <= 0) {
        return Rgba{};
    }
    auto mix = [&](double t, double b) {
        return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / alpha;
    };
    return Rgba{mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), alpha};
}

Rgba FromColor(const Color& c, double coverage = 1.0)
{
    return Rgba{c.red, c.green, c.blue, c.alpha * coverage};
}

/// Samples `shade` (full-size coordinates) over each output pixel's footprint
/// and averages with alpha weighting.
Image Rasterize(int full_width, int full_height, int downsample, BitDepth depth,
                const std::function<Rgba(double x, double y)>& shade)
{
    const int n = std::max(1, downsample);
    Image out(DownsampledSide(full_width, n), DownsampledSide(full_height, n), depth);
    const double max = depth == BitDepth::Sixteen ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    for (int oy = 0; oy < out.height(); ++oy) {
        // The footprint of the last row or column is clipped to the picture, so no sample falls
        // outside it. Example: width 10 at factor 4 gives ox = 2 the span 8 to 10, sampled at
        // 8.25, 8.75, 9.25 and 9.75.
        const double y0 = oy * n;
        const double y1 = std::min<double>(full_height, y0 + n);
        for (int ox = 0; ox < out.width(); ++ox) {
            const double x0 = ox * n;
            const double x1 = std::min<double>(full_width, x0 + n);
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba p =
                        shade(x0 + (sx + 0.5) * (x1 - x0) / kSamples, y0 + (sy + 0.5) * (y1 - y0) / kSamples);
                    a += p.alpha;
                    r += p.alpha * p.red;
                    g += p.alpha * p.green;
                    b += p.alpha * p.blue;
                }
            }
            auto q = [max](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * max); };
            const double count = kSamples * kSamples;
            const long qa = q(a / count);
            // Colour is divided by the summed alpha so it stays straight. A pixel with no coverage
            // is written as all zeros.
            const long qr = a > 0 ? q(r / a) : 0;
            const long qg = a > 0 ? q(g / a) : 0;
            const long qb = a > 0 ? q(b / a) : 0;
            if (out.deep()) {
                out.Row16(oy)[ox] = PF_Pixel16{static_cast<A_u_short>(qa), static_cast<A_u_short>(qr),
                                               static_cast<A_u_short>(qg), static_cast<A_u_short>(qb)};
            } else {
                out.Row8(oy)[ox] = PF_Pixel{static_cast<A_u_char>(qa), static_cast<A_u_char>(qr),
                                            static_cast<A_u_char>(qg), static_cast<A_u_char>(qb)};
            }
        }
    }
    return out;
}

/// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    // t is p's projection onto the segment, clamped to its ends. A zero-length segment measures
    // the distance to a.
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

Image RenderClock(const LayerSource& source, double layer_seconds, int downsample, BitDepth depth)
{
    const ClockLayout layout = ClockLayoutFor(source.width, source.height);
    const double angle = ClockHandDegrees(layer_seconds) * kPi / 180.0;
    // The angle runs clockwise from 12 o'clock while y grows downward, hence sin for x and minus
    // cos for y. The tip reaches 0.9 of the radius.
    const double tip_x = layout.center_x + std::sin(angle) * layout.radius * 0.9;
    const double tip_y = layout.center_y - std::cos(angle) * layout.radius * 0.9;
    // A half-width of at least 0.75 pixels keeps the hand visible on small clocks.
    const double hand_half_width = std::max(0.75, layout.radius * 0.06);
    // Only the low 12 bits are shown, so frame 4096 looks the same as frame 0.
    const unsigned frame_bits = static_cast<unsigned>(ClockFrame(layer_seconds, source.frame_rate)) &
                                ((1u << ClockLayout::kBits) - 1);

    const Color& c = source.color;
    const double luminance = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    // The hand is black on a light disc and white on a dark one, judged by Rec. 709 luminance.
    const Rgba hand = luminance > 0.5 ? Rgba{0, 0, 0, 1} : Rgba{1, 1, 1, 1};
    const Rgba disc = FromColor(c);

    return Rasterize(source.width, source.height, downsample, depth, [&](double x, double y) {
        if (y < layout.strip_height) {
            // x can reach the full width, which would index a 13th cell, so the cell is clamped to
            // the last one. Cell i shows bit 11 - i, so frame 5 fills cells 9 and 11.
            const int cell = std::min(ClockLayout::kBits - 1, static_cast<int>(x / layout.cell_width));
            const bool on = ((frame_bits >> (ClockLayout::kBits - 1 - cell)) & 1u) != 0;
            return on ? disc : Rgba{};
        }
        Rgba p;
        if (std::hypot(x - layout.center_x, y - layout.center_y) <= layout.radius) {
            p = disc;
        }
        if (SegmentDistance(x, y, layout.center_x, layout.center_y, tip_x, tip_y) <= hand_half_width) {
            p = Over(hand, p);
        }
        return p;
    });
}

Image RenderDisc(const LayerSource& source, int downsample, BitDepth depth)
{
    const double cx = source.width / 2.0;
    const double cy = source.height / 2.0;
    const double radius = std::min(source.width, source.height) / 2.0;
    return Rasterize(source.width, source.height, downsample, depth, [&](double x, double y) {
        // Solid to half the radius, then a smooth fall to nothing at the edge.
        const double d = std::hypot(x - cx, y - cy) / radius;
        // d is the distance as a fraction of the radius. For example, d = 0.75 gives t = 0.5, and
        // t * t * (3 - 2t) leaves alpha at 0.5.
        const double t = std::clamp((1.0 - d) / 0.5, 0.0, 1.0);
        return FromColor(source.color, t * t * (3 - 2 * t));
    });
}

}  // namespace

ClockLayout ClockLayoutFor(int width, int height)
{
    ClockLayout layout;
    // The strip is at least 1 pixel tall. Example: 200 x 100 gives a 10-pixel strip, cells 200 /
    // 12 wide, center_y = 10 + 90 / 2 = 55 and radius 0.45 x 90 = 40.5.
    layout.strip_height = std::max(1.0, height * 0.1);
    layout.cell_width = width / static_cast<double>(ClockLayout::kBits);
    layout.center_x = width / 2.0;
    // The disc sits in what is left below the strip.
    const double below = height - layout.strip_height;
    layout.center_y = layout.strip_height + below / 2.0;
    layout.radius = 0.45 * std::min<double>(width, below);
    return layout;
}

int ClockFrame(double layer_seconds, double frame_rate)
{
    // The allowance keeps frame k's own time (k / rate, inexact in binary) on
    // frame k.
    return static_cast<int>(std::floor(layer_seconds * frame_rate + 1e-6));
}

double ClockHandDegrees(double layer_seconds)
{
    // Negative times wrap too: -0.25 s gives 0.75 turn, or 270 degrees. For a tiny negative time
    // the subtraction can round to exactly 1.0, and the check folds that back to 0.
    double turns = layer_seconds - std::floor(layer_seconds);
    if (turns >= 1.0) {
        turns = 0.0;
    }
    return turns * 360.0;
}

bool GeneratedChangesWithTime(const LayerSource& source)
{
    return source.generator == "clock";
}

Image RenderGenerated(const LayerSource& source, double layer_seconds, int downsample, BitDepth depth)
{
    // Every generator name other than "clock" renders as the disc.
    if (source.generator == "clock") {
        return RenderClock(source, layer_seconds, downsample, depth);
    }
    return RenderDisc(source, downsample, depth);
}

}  // namespace quillet::scene
