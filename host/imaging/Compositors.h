// The transfer modes as compositing operators in straight alpha.
//
// Every operator takes a source sample (alpha already scaled by the
// opacity, colour premultiplied by that alpha, all 0..1) and one destination
// pixel, and leaves the composite in the destination. Blend modes use the
// W3C general formula (Compositing and Blending Level 1, "Blending"):
//
//   co = as (1 - ab) Cs + as ab B(Cb, Cs) + (1 - as) ab Cb
//   ao = as + ab (1 - as),          result colour Co = co / ao
//
// except the classic modes (see BlendModes.h), whose mix term is B(Cb, Cs)
// alone. The other operators:
// - COPY: the destination becomes the source sample, transparent where the
//   source is; it is the only operator that changes pixels the source does
//   not reach.
// - IN_FRONT: Porter-Duff source-over.  BEHIND: Porter-Duff destination-over.
// - ADD: Porter-Duff plus (W3C "lighter"): premultiplied colours and alphas
//   add, each clamped to 1.
// - DISSOLVE: per destination pixel, the source's colour at full alpha
//   replaces the pixel with probability (source alpha x opacity), decided by
//   a hash of rand_seed and the pixel's position: the same call always gives
//   the same pattern, on any thread, with no state kept.
// With rgb_only the destination keeps its alpha; the colour is the one the
// operator computed.
#pragma once

#include "host/imaging/BlendModes.h"
#include "host/imaging/ForceInline.h"
#include "host/imaging/Pixels.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::host {

/// A source colour ready to composite (see above).
struct SourceSample {
    float a = 0, r = 0, g = 0, b = 0;
};

struct CompositeOptions {
    A_long rand_seed = 0;
    bool rgb_only = false;
};

namespace compositing {

/// v limited to 0..high; a NaN gives 0. The SSE form keeps the two tests
/// branch-free (compilers turn the plain form into jumps that mispredict on
/// every other pixel of an anti-aliased edge).
QUILLET_FORCE_INLINE float ClampToRange(float v, float high)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(high)));
#else
    v = v > 0.0f ? v : 0.0f;
    return v < high ? v : high;
#endif
}

template <class Pixel>
QUILLET_FORCE_INLINE typename PixelTraits<Pixel>::Channel ToChannel(float value)
{
    constexpr float kMax = static_cast<float>(kChannelMax<Pixel>);
    return static_cast<typename PixelTraits<Pixel>::Channel>(ClampToRange(value * kMax + 0.5f, kMax));
}

template <class Pixel>
QUILLET_FORCE_INLINE float FromChannel(unsigned value)
{
    return static_cast<float>(value) * (1.0f / static_cast<float>(kChannelMax<Pixel>));
}

/// Writes a straight result (alpha ao, premultiplied colour co) into dst.
template <class Pixel>
QUILLET_FORCE_INLINE void Store(Pixel& dst, float ao, const blend::Rgb& co, const CompositeOptions& options)
{
    const float inv = ao > 0.0f ? 1.0f / ao : 0.0f;
    dst.red = ToChannel<Pixel>(co.r * inv);
    dst.green = ToChannel<Pixel>(co.g * inv);
    dst.blue = ToChannel<Pixel>(co.b * inv);
    if (!options.rgb_only) {
        dst.alpha = ToChannel<Pixel>(ao);
    }
}

template <class Pixel>
QUILLET_FORCE_INLINE blend::Rgb BackdropColor(const Pixel& dst)
{
    return blend::Rgb{FromChannel<Pixel>(dst.red), FromChannel<Pixel>(dst.green),
                      FromChannel<Pixel>(dst.blue)};
}

/// The source's straight colour, kept in 0..1 against rounding in sampling.
QUILLET_FORCE_INLINE blend::Rgb StraightSource(const SourceSample& s)
{
    const float inv = 1.0f / s.a;
    return blend::Rgb{blend::Clamp01(s.r * inv), blend::Clamp01(s.g * inv), blend::Clamp01(s.b * inv)};
}

/// The hash behind DISSOLVE: a well-mixed 32-bit value of seed and position
/// (the finaliser of MurmurHash3 over a combination of the three).
inline std::uint32_t DissolveHash(A_long seed, int x, int y)
{
    std::uint32_t h = static_cast<std::uint32_t>(seed) * 0x9E3779B1u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du + 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

/// The W3C general formula around a separable blend function; Classic
/// drops the (1 - ab) term of the mix (the backdrop counted opaque).
template <float (*B)(float, float), bool Classic = false>
struct Separable {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        const float as = s.a;
        const float ab = FromChannel<Pixel>(dst.alpha);
        const blend::Rgb cb = BackdropColor(dst);
        const blend::Rgb cs = StraightSource(s);
        const float keep = (1.0f - as) * ab;
        const float mixed_source = Classic ? as : as * ab;
        const float plain_source = Classic ? 0.0f : (1.0f - ab);
        const blend::Rgb co{plain_source * s.r + mixed_source * B(cb.r, cs.r) + keep * cb.r,
                            plain_source * s.g + mixed_source * B(cb.g, cs.g) + keep * cb.g,
                            plain_source * s.b + mixed_source * B(cb.b, cs.b) + keep * cb.b};
        Store(dst, as + keep, co, options);
    }
};

/// The W3C general formula around a non-separable blend function.
template <blend::Rgb (*B)(const blend::Rgb&, const blend::Rgb&)>
struct NonSeparable {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        const float as = s.a;
        const float ab = FromChannel<Pixel>(dst.alpha);
        const blend::Rgb cb = BackdropColor(dst);
        const blend::Rgb mixed = B(cb, StraightSource(s));
        const float keep = (1.0f - as) * ab;
        const float plain_source = 1.0f - ab;
        const float mixed_source = as * ab;
        const blend::Rgb co{plain_source * s.r + mixed_source * mixed.r + keep * cb.r,
                            plain_source * s.g + mixed_source * mixed.g + keep * cb.g,
                            plain_source * s.b + mixed_source * mixed.b + keep * cb.b};
        Store(dst, as + keep, co, options);
    }
};

/// Porter-Duff source-over.
struct InFront {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        const float keep = (1.0f - s.a) * FromChannel<Pixel>(dst.alpha);
        const blend::Rgb cb = BackdropColor(dst);
        Store(dst, s.a + keep, blend::Rgb{s.r + keep * cb.r, s.g + keep * cb.g, s.b + keep * cb.b}, options);
    }
};

/// Porter-Duff destination-over: the source shows where the destination
/// is transparent.
struct Behind {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        const float ab = FromChannel<Pixel>(dst.alpha);
        const float under = 1.0f - ab;
        const blend::Rgb cb = BackdropColor(dst);
        Store(dst, ab + under * s.a,
              blend::Rgb{ab * cb.r + under * s.r, ab * cb.g + under * s.g, ab * cb.b + under * s.b}, options);
    }
};

/// Porter-Duff plus, clamped.
struct Add {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        const float ab = FromChannel<Pixel>(dst.alpha);
        const blend::Rgb cb = BackdropColor(dst);
        const float ao = blend::Clamp01(s.a + ab);
        const blend::Rgb co{blend::Clamp01(s.r + ab * cb.r), blend::Clamp01(s.g + ab * cb.g),
                            blend::Clamp01(s.b + ab * cb.b)};
        Store(dst, ao, co, options);
    }
};

/// The destination becomes the source.
struct Copy {
    static constexpr bool kTouchesUncovered = true;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int, int)
    {
        Store(dst, s.a > 0.0f ? s.a : 0.0f, blend::Rgb{s.r, s.g, s.b}, options);
    }
};

/// Source at full alpha, or the destination unchanged, chosen per pixel.
struct Dissolve {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(const SourceSample& s, Pixel& dst, const CompositeOptions& options,
                                           int x, int y)
    {
        // 24 bits of the hash as a uniform number in [0, 1).
        const float u = static_cast<float>(DissolveHash(options.rand_seed, x, y) >> 8) * (1.0f / 16777216.0f);
        if (u >= s.a) {
            return;
        }
        const blend::Rgb cs = StraightSource(s);
        Store(dst, 1.0f, cs, options);
    }
};

}  // namespace compositing

/// Calls fn(Operator{}) with the operator type of `mode`; returns false, and
/// calls nothing, for a mode the host does not composite.
template <class Fn>
bool WithCompositor(PF_TransferMode mode, Fn&& fn)
{
    using namespace compositing;
    switch (mode) {
        case PF_Xfer_COPY:
            fn(Copy{});
            return true;
        case PF_Xfer_BEHIND:
            fn(Behind{});
            return true;
        case PF_Xfer_IN_FRONT:
            fn(InFront{});
            return true;
        case PF_Xfer_DISSOLVE:
            fn(Dissolve{});
            return true;
        case PF_Xfer_ADD:
            fn(Add{});
            return true;
        case PF_Xfer_MULTIPLY:
            fn(Separable<blend::Multiply>{});
            return true;
        case PF_Xfer_SCREEN:
            fn(Separable<blend::Screen>{});
            return true;
        case PF_Xfer_OVERLAY:
            fn(Separable<blend::Overlay>{});
            return true;
        case PF_Xfer_SOFT_LIGHT:
            fn(Separable<blend::SoftLight>{});
            return true;
        case PF_Xfer_HARD_LIGHT:
            fn(Separable<blend::HardLight>{});
            return true;
        case PF_Xfer_DARKEN:
            fn(Separable<blend::Darken>{});
            return true;
        case PF_Xfer_LIGHTEN:
            fn(Separable<blend::Lighten>{});
            return true;
        case PF_Xfer_DIFFERENCE:
            fn(Separable<blend::Difference, true>{});
            return true;
        case PF_Xfer_HUE:
            fn(NonSeparable<blend::Hue>{});
            return true;
        case PF_Xfer_SATURATION:
            fn(NonSeparable<blend::Saturation>{});
            return true;
        case PF_Xfer_COLOR:
            fn(NonSeparable<blend::Color>{});
            return true;
        case PF_Xfer_LUMINOSITY:
            fn(NonSeparable<blend::Luminosity>{});
            return true;
        case PF_Xfer_COLOR_DODGE:
            fn(Separable<blend::ClassicColorDodge, true>{});
            return true;
        case PF_Xfer_COLOR_BURN:
            fn(Separable<blend::ClassicColorBurn, true>{});
            return true;
        case PF_Xfer_EXCLUSION:
            fn(Separable<blend::Exclusion>{});
            return true;
        case PF_Xfer_DIFFERENCE2:
            fn(Separable<blend::Difference>{});
            return true;
        case PF_Xfer_COLOR_DODGE2:
            fn(Separable<blend::ColorDodge>{});
            return true;
        case PF_Xfer_COLOR_BURN2:
            fn(Separable<blend::ColorBurn>{});
            return true;
        case PF_Xfer_LINEAR_DODGE:
            fn(Separable<blend::LinearDodge>{});
            return true;
        case PF_Xfer_LINEAR_BURN:
            fn(Separable<blend::LinearBurn>{});
            return true;
        case PF_Xfer_LINEAR_LIGHT:
            fn(Separable<blend::LinearLight>{});
            return true;
        case PF_Xfer_VIVID_LIGHT:
            fn(Separable<blend::VividLight>{});
            return true;
        case PF_Xfer_PIN_LIGHT:
            fn(Separable<blend::PinLight>{});
            return true;
        case PF_Xfer_HARD_MIX:
            fn(Separable<blend::HardMix>{});
            return true;
        case PF_Xfer_LIGHTER_COLOR:
            fn(NonSeparable<blend::LighterColor>{});
            return true;
        case PF_Xfer_DARKER_COLOR:
            fn(NonSeparable<blend::DarkerColor>{});
            return true;
        default:
            return false;
    }
}

}  // namespace quillet::host
