// Reading a source world at a fixed-point source point (SourceMapping.h):
// bilinear or nearest, with transparency outside the world.
//
// Samples come out premultiplied and unnormalised, as integers: alpha in
// units of 1 / (Max x 65536), colour x alpha in units of 1 / (Max^2 x 65536),
// Max the source's channel maximum. Bilinear weights have 8 fraction bits
// per axis (their products sum to 65536); nearest samples carry the same
// scale so both feed one normalisation. Interpolating premultiplied colour
// keeps a straight-alpha edge from bleeding the colour of transparent
// pixels into the picture.
#pragma once

#include "host/imaging/Compositors.h"
#include "host/imaging/ForceInline.h"
#include "host/imaging/Pixels.h"
#include "host/imaging/SourceMapping.h"

#include <cstdint>

namespace quillet::host {

template <class Acc>
struct RawSample {
    Acc a = 0, r = 0, g = 0, b = 0;
};

template <class Pixel>
struct SampleAccumulator;
template <>
struct SampleAccumulator<PF_Pixel> {
    using type = std::uint32_t;  // 255^2 x 65536 < 2^32
};
template <>
struct SampleAccumulator<PF_Pixel16> {
    using type = std::uint64_t;
};

/// Units of a raw sample of a source whose channels reach Max.
template <class Pixel>
constexpr double kRawAlphaUnit = static_cast<double>(kChannelMax<Pixel>) * 65536.0;
template <class Pixel>
constexpr double kRawColorUnit = static_cast<double>(kChannelMax<Pixel>) * kChannelMax<Pixel> * 65536.0;

/// A sum of raw samples made ready to composite: multiplied by alpha_scale
/// and color_scale (the opacity over the units and the number of samples).
QUILLET_FORCE_INLINE SourceSample NormalizeSum(const RawSample<std::uint64_t>& sum, double alpha_scale,
                                               double color_scale)
{
    if (sum.a == 0) {
        return SourceSample{};
    }
    return SourceSample{static_cast<float>(static_cast<double>(sum.a) * alpha_scale),
                        static_cast<float>(static_cast<double>(sum.r) * color_scale),
                        static_cast<float>(static_cast<double>(sum.g) * color_scale),
                        static_cast<float>(static_cast<double>(sum.b) * color_scale)};
}

/// Adds a sample into a sum of samples; 64 bits hold kMaxMotionSamples
/// samples of either depth exactly, so a sum does not depend on its order.
template <class Acc>
QUILLET_FORCE_INLINE void Accumulate(RawSample<std::uint64_t>& sum, const RawSample<Acc>& s)
{
    sum.a += s.a;
    sum.r += s.r;
    sum.g += s.g;
    sum.b += s.b;
}

/// A single raw sample made ready to composite. It works in float: a 24-bit
/// mantissa is ample for 8- and 16-bit results and spares double
/// conversions in the hot loop.
template <class Acc>
QUILLET_FORCE_INLINE SourceSample Normalize(const RawSample<Acc>& raw, float alpha_scale, float color_scale)
{
    if (raw.a == 0) {
        return SourceSample{};
    }
    return SourceSample{static_cast<float>(raw.a) * alpha_scale, static_cast<float>(raw.r) * color_scale,
                        static_cast<float>(raw.g) * color_scale, static_cast<float>(raw.b) * color_scale};
}

/// Where a bilinear sample reads along one axis: for the fixed-point
/// coordinate c, the first of its two neighbouring pixels and the second
/// one's weight (8 fraction bits; the first weighs 256 minus that).
struct BilinearTap {
    std::int64_t first = 0;
    unsigned weight = 0;
};

QUILLET_FORCE_INLINE BilinearTap BilinearTapAt(std::int64_t c)
{
    constexpr int kWeightBits = 8;
    const std::int64_t u = c - kCoordHalf;
    return BilinearTap{u >> kCoordBits,
                       static_cast<unsigned>((u >> (kCoordBits - kWeightBits)) & ((1 << kWeightBits) - 1))};
}

template <class Pixel, bool Bilinear>
class SourceSampler {
public:
    using PixelType = Pixel;
    using Acc = typename SampleAccumulator<Pixel>::type;
    static constexpr bool kBilinear = Bilinear;
    static constexpr int kWeightBits = 8;
    static constexpr int kWeightOne = 1 << kWeightBits;

    explicit SourceSampler(const PF_EffectWorld& world) : view_(world)
    {
        if (view_.empty()) {
            view_.width = 0;
            view_.height = 0;
        }
        interior_x_limit_ = view_.width >= 2 ? static_cast<std::uint64_t>(view_.width - 1) : 0;
        interior_y_limit_ = view_.height >= 2 ? static_cast<std::uint64_t>(view_.height - 1) : 0;
    }

    int width() const { return view_.width; }
    int height() const { return view_.height; }

    /// Source points outside this range give a zero sample.
    SourceReach Reach() const { return ReachOf(PF_LRect{0, 0, view_.width, view_.height}); }

    /// As Reach, for a source whose pixels outside `box` (inside the world)
    /// are all transparent: points beyond it read only transparent pixels.
    SourceReach ReachOf(const PF_LRect& box) const
    {
        if (view_.width == 0 || view_.height == 0 || box.right <= box.left || box.bottom <= box.top) {
            return SourceReach{1, 0, 1, 0};  // empty
        }
        const std::int64_t left = box.left, top = box.top, right = box.right, bottom = box.bottom;
        if (Bilinear) {
            return SourceReach{left * kCoordOne + kCoordHalf - kCoordOne, right * kCoordOne + kCoordHalf - 1,
                               top * kCoordOne + kCoordHalf - kCoordOne, bottom * kCoordOne + kCoordHalf - 1};
        }
        return SourceReach{left * kCoordOne, right * kCoordOne - 1, top * kCoordOne, bottom * kCoordOne - 1};
    }

    QUILLET_FORCE_INLINE RawSample<Acc> At(SourcePoint p) const
    {
        if (Bilinear) {
            return BilinearAt(p);
        }
        return NearestAt(p);
    }

    /// Row y of the source (0 <= y < height()).
    const Pixel* RowAt(int y) const { return view_.Row(y); }

    /// The bilinear sample of the pixels top[0], top[1] and, one row down,
    /// bottom[0], bottom[1], the right ones weighted fx and the lower ones
    /// fy: the sampler's arithmetic once the four neighbours are known to
    /// lie inside the world.
    QUILLET_FORCE_INLINE static RawSample<Acc> InteriorBilinear(const Pixel* top, const Pixel* bottom, Acc fx,
                                                                Acc fy)
    {
        if ((top[0].alpha | top[1].alpha | bottom[0].alpha | bottom[1].alpha) == 0) {
            return RawSample<Acc>{};
        }
        return Lerp(Lerp(Premultiplied(top[0]), Premultiplied(top[1]), fx),
                    Lerp(Premultiplied(bottom[0]), Premultiplied(bottom[1]), fx), fy);
    }

private:
    QUILLET_FORCE_INLINE static RawSample<Acc> Premultiplied(const Pixel& p)
    {
        const Acc a = p.alpha;
        return RawSample<Acc>{a, p.red * a, p.green * a, p.blue * a};
    }

    QUILLET_FORCE_INLINE static RawSample<Acc> Lerp(const RawSample<Acc>& p, const RawSample<Acc>& q,
                                                    Acc weight)
    {
        const Acc inverse = kWeightOne - weight;
        return RawSample<Acc>{p.a * inverse + q.a * weight, p.r * inverse + q.r * weight,
                              p.g * inverse + q.g * weight, p.b * inverse + q.b * weight};
    }

    RawSample<Acc> PixelOrZero(std::int64_t x, std::int64_t y) const
    {
        if (x < 0 || y < 0 || x >= view_.width || y >= view_.height) {
            return RawSample<Acc>{};
        }
        return Premultiplied(view_.Row(static_cast<int>(y))[x]);
    }

    QUILLET_FORCE_INLINE RawSample<Acc> NearestAt(SourcePoint p) const
    {
        RawSample<Acc> s = PixelOrZero(p.x >> kCoordBits, p.y >> kCoordBits);
        const int shift = 2 * kWeightBits;
        return RawSample<Acc>{s.a << shift, s.r << shift, s.g << shift, s.b << shift};
    }

    QUILLET_FORCE_INLINE RawSample<Acc> BilinearAt(SourcePoint p) const
    {
        const BilinearTap tx = BilinearTapAt(p.x);
        const BilinearTap ty = BilinearTapAt(p.y);
        // One unsigned comparison per axis: both neighbours inside the world.
        if (static_cast<std::uint64_t>(tx.first) < interior_x_limit_ &&
            static_cast<std::uint64_t>(ty.first) < interior_y_limit_) {
            return InteriorBilinear(view_.Row(static_cast<int>(ty.first)) + tx.first,
                                    view_.Row(static_cast<int>(ty.first) + 1) + tx.first, tx.weight,
                                    ty.weight);
        }
        const std::int64_t x0 = tx.first, y0 = ty.first;
        const RawSample<Acc> p00 = PixelOrZero(x0, y0);
        const RawSample<Acc> p01 = PixelOrZero(x0 + 1, y0);
        const RawSample<Acc> p10 = PixelOrZero(x0, y0 + 1);
        const RawSample<Acc> p11 = PixelOrZero(x0 + 1, y0 + 1);
        return Lerp(Lerp(p00, p01, tx.weight), Lerp(p10, p11, tx.weight), ty.weight);
    }

    WorldView<Pixel> view_;
    std::uint64_t interior_x_limit_ = 0;
    std::uint64_t interior_y_limit_ = 0;
};

}  // namespace quillet::host
