/*
 * Builds the benchmark's job: a soft round brush image, optionally padded, and a fixed list of
 * copies placed, turned and scaled by a seeded generator. Each copy carries a matrix from output
 * pixel to brush pixel, one for a moment earlier, and a clamped box of pixels it can touch.
 * DrawCallsOf turns those copies into draw calls, shifting their matrices with OntoPaddedBrush
 * when the padded brush is the source. Because every Lcg starts from the same state, MakeCopies
 * yields the same copies on every call.
 */
#include "bench/BrushJob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillet::bench {
namespace {

// A small fixed generator, so that every run places the same copies.
class Lcg {
public:
    double Next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 53 bits of the state and scales them into [0, 1).
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }

private:
    // A fresh generator starts here, so each MakeCopies call replays the same sequence.
    std::uint64_t state_ = 0x5eed;
};

// Output pixel -> brush pixel for a copy centred on (x, y), turned by
// degrees and shown at `scale`: the chain the effects build.
PF_FloatMatrix CopyMatrix(double x, double y, double degrees, double scale)
{
    // The angle is negated because the matrix maps output back onto the brush, undoing the copy's
    // turn.
    const double a = -degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a), k = 1.0 / scale;
    const double half = kBrushSize / 2;
    PF_FloatMatrix m{};
    m.mat[0][0] = k * c;
    m.mat[0][1] = k * s;
    m.mat[1][0] = -k * s;
    m.mat[1][1] = k * c;
    // Moves (x, y) to the origin, turns and shrinks it, then adds half the brush. For 0 degrees,
    // scale 2 and x = 100: k = 0.5 and this is -50 + 64 = 14, so output x 100 lands on brush x 64,
    // the centre.
    m.mat[2][0] = k * (-x * c + y * s) + half;
    m.mat[2][1] = k * (-x * s - y * c) + half;
    m.mat[2][2] = 1.0;
    return m;
}

}  // namespace

host::Image MakeBrush(host::BitDepth depth)
{
    // Drawn in 8 bits and converted once at the end.
    host::Image brush(kBrushSize, kBrushSize, host::BitDepth::Eight);
    const double centre = kBrushSize / 2.0;
    for (int y = 0; y < kBrushSize; ++y) {
        for (int x = 0; x < kBrushSize; ++x) {
            // The distance from the pixel's centre to the brush's centre, as a fraction of the
            // 64-pixel radius.
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre) / centre;
            // Opaque up to two thirds of the radius, then fading linearly to zero at the rim. For
            // example, d = 0.8 gives 0.6, or alpha 153.
            const double alpha = std::clamp((1.0 - d) * 3.0, 0.0, 1.0);
            PF_Pixel& p = brush.Row8(y)[x];
            p.alpha = static_cast<A_u_char>(std::lround(alpha * 255));
            // x and y are below 128, so doubling them stays within a byte.
            p.red = static_cast<A_u_char>(x * 2);
            p.green = static_cast<A_u_char>(y * 2);
            p.blue = 200;
        }
    }
    return brush.ConvertedTo(depth);
}

host::Image MakePaddedBrush(host::BitDepth depth)
{
    const host::Image brush = MakeBrush(host::BitDepth::Eight);
    host::Image padded(kBrushSize + 2 * kPadding, kBrushSize + 2 * kPadding, host::BitDepth::Eight);
    for (int y = 0; y < kBrushSize; ++y) {
        for (int x = 0; x < kBrushSize; ++x) {
            // Each brush pixel moves kPadding pixels right and down.
            padded.Row8(y + kPadding)[x + kPadding] = brush.Row8(y)[x];
        }
    }
    return padded.ConvertedTo(depth);
}

PF_FloatMatrix OntoPaddedBrush(const PF_FloatMatrix& to_brush)
{
    PF_FloatMatrix m = to_brush;
    // For matrices from CopyMatrix, whose third column is (0, 0, 1), this shifts the brush
    // coordinate by exactly kPadding, to the brush inside its padding.
    m.mat[2][0] += kPadding * m.mat[2][2];
    m.mat[2][1] += kPadding * m.mat[2][2];
    return m;
}

std::vector<BrushCopy> MakeCopies()
{
    Lcg random;
    std::vector<BrushCopy> copies;
    copies.reserve(kCopies);
    for (int i = 0; i < kCopies; ++i) {
        const double x = random.Next() * kFrameWidth;
        const double y = random.Next() * kFrameHeight;
        const double degrees = random.Next() * 360.0;
        // Scale lies in [0.5, 1.5).
        const double scale = 0.5 + random.Next();
        BrushCopy copy;
        copy.to_brush = CopyMatrix(x, y, degrees, scale);
        // A few pixels of travel and a few degrees of turn in one frame.
        copy.to_brush_earlier = CopyMatrix(x - 6.0, y - 3.0, degrees - 4.0, scale);
        // The brush's half-diagonal times the scale, plus 8 pixels, which is more than the earlier
        // copy's shift of about 6.7. At scale 1 the reach is about 98.5.
        const double reach = kBrushSize * scale * 0.7072 + 8.0;
        // Clamped to the frame as left, top, right, bottom. A copy at x = 10 with a reach of 98.5
        // gets a left edge of 0, not -89.
        copy.bounds = PF_LRect{static_cast<A_long>(std::max(0.0, std::floor(x - reach))),
                               static_cast<A_long>(std::max(0.0, std::floor(y - reach))),
                               static_cast<A_long>(std::min<double>(kFrameWidth, std::ceil(x + reach))),
                               static_cast<A_long>(std::min<double>(kFrameHeight, std::ceil(y + reach)))};
        copies.push_back(copy);
    }
    return copies;
}

std::vector<DrawCall> DrawCallsOf(const std::vector<BrushCopy>& copies, bool motion, bool padded)
{
    std::vector<DrawCall> calls;
    calls.reserve(copies.size());
    for (const BrushCopy& copy : copies) {
        DrawCall call;
        call.mode = PF_CompositeMode{PF_Xfer_IN_FRONT, 0, 255, 0, PF_MAX_CHAN16};
        call.quality = PF_Quality_HI;
        call.dest_rect = copy.bounds;
        const auto placed = [&](const PF_FloatMatrix& m) { return padded ? OntoPaddedBrush(m) : m; };
        if (motion) {
            // The earlier matrix comes first and the current one second.
            call.num_matrices = 2;
            call.matrices[0] = placed(copy.to_brush_earlier);
            call.matrices[1] = placed(copy.to_brush);
        } else {
            call.matrices[0] = placed(copy.to_brush);
        }
        calls.push_back(call);
    }
    return calls;
}

}  // namespace quillet::bench
