// The body of the vector kernels (VectorKernels.h), compiled once per
// instruction set: the including file names the namespace in
// QUILLET_VECTOR_NS and its compiler flags pick the instructions. Every
// helper lives in an unnamed namespace, so the copies built for different
// sets never stand in for one another at link time; nothing here calls an
// inline function shared with other files.
#pragma once

#if !defined(QUILLET_VECTOR_NS)
#error "Define QUILLET_VECTOR_NS before including VectorKernelsImpl.h"
#endif

#include "host/imaging/ForceInline.h"
#include "host/imaging/SourceMapping.h"
#include "host/imaging/VectorKernels.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quillet::host::QUILLET_VECTOR_NS {
namespace {

// --- Source pixels --------------------------------------------------------

template <class Pixel>
struct SourceDepth;
template <>
struct SourceDepth<PF_Pixel> {
    // alpha, red, green, blue as four 32-bit integers.
    QUILLET_FORCE_INLINE static __m128i Load(const PF_Pixel* p)
    {
        std::uint32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        const __m128i zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), zero), zero);
    }
};
template <>
struct SourceDepth<PF_Pixel16> {
    QUILLET_FORCE_INLINE static __m128i Load(const PF_Pixel16* p)
    {
        const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_unpacklo_epi16(bits, _mm_setzero_si128());
    }
};

// --- A raw sample: four exact integers held in doubles ---------------------

#if defined(__AVX2__)
struct Quad {
    __m256d v;
};
QUILLET_FORCE_INLINE Quad QuadOf(__m128i ints)
{
    return Quad{_mm256_cvtepi32_pd(ints)};
}
QUILLET_FORCE_INLINE Quad Splat(double d)
{
    return Quad{_mm256_set1_pd(d)};
}
QUILLET_FORCE_INLINE Quad operator*(Quad a, Quad b)
{
    return Quad{_mm256_mul_pd(a.v, b.v)};
}
QUILLET_FORCE_INLINE Quad operator+(Quad a, Quad b)
{
    return Quad{_mm256_add_pd(a.v, b.v)};
}
// (a, r, g, b) -> (a, r a, g a, b a)
QUILLET_FORCE_INLINE Quad Premultiplied(Quad p)
{
    const __m256d alpha = _mm256_permute4x64_pd(p.v, 0);
    return Quad{_mm256_mul_pd(p.v, _mm256_blend_pd(alpha, _mm256_set1_pd(1.0), 1))};
}
QUILLET_FORCE_INLINE __m128 ToFloats(Quad q)
{
    return _mm256_cvtpd_ps(q.v);
}
// Adds the sample to four 64-bit sums. An integer below 2^52 added to 2^52
// lands in the mantissa bits, which the subtraction then reads off.
QUILLET_FORCE_INLINE void AddTo(std::uint64_t* sums, Quad q)
{
    const __m256d magic = _mm256_set1_pd(4503599627370496.0);  // 2^52
    const __m256i ints =
        _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(q.v, magic)), _mm256_castpd_si256(magic));
    __m256i* at = reinterpret_cast<__m256i*>(sums);
    _mm256_storeu_si256(at, _mm256_add_epi64(_mm256_loadu_si256(at), ints));
}
#else
struct Quad {
    __m128d ar, gb;
};
QUILLET_FORCE_INLINE Quad QuadOf(__m128i ints)
{
    return Quad{_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, _MM_SHUFFLE(1, 0, 3, 2)))};
}
QUILLET_FORCE_INLINE Quad Splat(double d)
{
    return Quad{_mm_set1_pd(d), _mm_set1_pd(d)};
}
QUILLET_FORCE_INLINE Quad operator*(Quad a, Quad b)
{
    return Quad{_mm_mul_pd(a.ar, b.ar), _mm_mul_pd(a.gb, b.gb)};
}
QUILLET_FORCE_INLINE Quad operator+(Quad a, Quad b)
{
    return Quad{_mm_add_pd(a.ar, b.ar), _mm_add_pd(a.gb, b.gb)};
}
QUILLET_FORCE_INLINE Quad Premultiplied(Quad p)
{
    const __m128d alpha = _mm_unpacklo_pd(p.ar, p.ar);
    return Quad{_mm_mul_pd(p.ar, _mm_move_sd(alpha, _mm_set1_pd(1.0))), _mm_mul_pd(p.gb, alpha)};
}
QUILLET_FORCE_INLINE __m128 ToFloats(Quad q)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(q.ar), _mm_cvtpd_ps(q.gb));
}
QUILLET_FORCE_INLINE void AddTo(std::uint64_t* sums, Quad q)
{
    const __m128d magic = _mm_set1_pd(4503599627370496.0);  // 2^52
    const __m128i ar = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(q.ar, magic)), _mm_castpd_si128(magic));
    const __m128i gb = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(q.gb, magic)), _mm_castpd_si128(magic));
    __m128i* at = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), ar));
    _mm_storeu_si128(at + 1, _mm_add_epi64(_mm_loadu_si128(at + 1), gb));
}
#endif

template <class Pixel>
QUILLET_FORCE_INLINE const Pixel* RowOf(const RasterView& src, std::int64_t y)
{
    return reinterpret_cast<const Pixel*>(src.base + src.rowbytes * static_cast<std::ptrdiff_t>(y));
}

template <class Pixel>
QUILLET_FORCE_INLINE Quad PremultipliedOrZero(const RasterView& src, std::int64_t x, std::int64_t y)
{
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) {
        return Splat(0.0);
    }
    return Premultiplied(QuadOf(SourceDepth<Pixel>::Load(RowOf<Pixel>(src, y) + x)));
}

#if defined(__AVX2__)
// The four neighbours of an 8-bit bilinear sample at once. Premultiplied
// 8-bit channels fit 16 bits, and a row's two weighted neighbours sum to
// below 2^24, so the horizontal step is exact in floats; the vertical one
// needs doubles.
QUILLET_FORCE_INLINE Quad Bilinear8(const PF_Pixel* top, const PF_Pixel* bottom, float fx, float fy)
{
    const __m128i four = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)));
    // p00 p10 p01 p11, each a, r, g, b in 16 bits.
    const __m256i words = _mm256_cvtepu8_epi16(_mm_shuffle_epi32(four, _MM_SHUFFLE(3, 1, 2, 0)));
    __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, 0), 0);
    alpha = _mm256_blend_epi16(alpha, _mm256_set1_epi16(1), 0x11);
    const __m256i premultiplied = _mm256_mullo_epi16(words, alpha);
    const __m256 left = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(premultiplied)));
    const __m256 right =
        _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(premultiplied, 1)));
    const __m256 rows = _mm256_add_ps(_mm256_mul_ps(left, _mm256_set1_ps(256.0f - fx)),
                                      _mm256_mul_ps(right, _mm256_set1_ps(fx)));
    const __m256d upper = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(rows)),
                                        _mm256_set1_pd(256.0 - static_cast<double>(fy)));
    const __m256d lower = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(rows, 1)),
                                        _mm256_set1_pd(static_cast<double>(fy)));
    return Quad{_mm256_add_pd(upper, lower)};
}
#endif

// The sampler's raw sample at (px, py) (SourceSampler.h): false, and no
// sample, where all the pixels it would read are transparent. Made once per
// run, on a copy of the view the destination's stores cannot alias.
template <class Pixel, bool Bilinear>
class Fetch;

template <class Pixel>
class Fetch<Pixel, true> {
public:
    explicit Fetch(const RasterView& src)
        : src_(src),
          x_limit_(src.width >= 2 ? static_cast<std::uint64_t>(src.width - 1) : 0),
          y_limit_(src.height >= 2 ? static_cast<std::uint64_t>(src.height - 1) : 0)
    {
    }

    // The sample of top[0], top[1] and, a row down, bottom[0], bottom[1]:
    // false, and no sample, where all four are transparent.
    QUILLET_FORCE_INLINE static bool InteriorBilinear(const Pixel* top, const Pixel* bottom, int fx, int fy,
                                                      Quad& out)
    {
        if ((top[0].alpha | top[1].alpha | bottom[0].alpha | bottom[1].alpha) == 0) {
            return false;
        }
#if defined(__AVX2__)
        if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
            out = Bilinear8(top, bottom, static_cast<float>(fx), static_cast<float>(fy));
            return true;
        }
#endif
        const Quad p00 = Premultiplied(QuadOf(SourceDepth<Pixel>::Load(top)));
        const Quad p01 = Premultiplied(QuadOf(SourceDepth<Pixel>::Load(top + 1)));
        const Quad p10 = Premultiplied(QuadOf(SourceDepth<Pixel>::Load(bottom)));
        const Quad p11 = Premultiplied(QuadOf(SourceDepth<Pixel>::Load(bottom + 1)));
        out = Weighted(p00, p01, p10, p11, fx, fy);
        return true;
    }

    QUILLET_FORCE_INLINE bool At(std::int64_t px, std::int64_t py, Quad& out) const
    {
        constexpr int kWeightBits = 8;
        constexpr std::int64_t kWeightMask = (1 << kWeightBits) - 1;
        const std::int64_t u = px - kCoordHalf;
        const std::int64_t v = py - kCoordHalf;
        const std::int64_t x0 = u >> kCoordBits;
        const std::int64_t y0 = v >> kCoordBits;
        const int fx = static_cast<int>((u >> (kCoordBits - kWeightBits)) & kWeightMask);
        const int fy = static_cast<int>((v >> (kCoordBits - kWeightBits)) & kWeightMask);
        if (static_cast<std::uint64_t>(x0) < x_limit_ && static_cast<std::uint64_t>(y0) < y_limit_) {
            const Pixel* top = RowOf<Pixel>(src_, y0) + x0;
            const Pixel* bottom = RowOf<Pixel>(src_, y0 + 1) + x0;
            return InteriorBilinear(top, bottom, fx, fy, out);
        }
        if (x0 < -1 || y0 < -1 || x0 >= src_.width || y0 >= src_.height) {
            return false;
        }
        out = EdgeBilinear(src_, x0, y0, fx, fy);
        return true;
    }

    // The sample whose neighbours start at pixel (x0, y0), any of them
    // possibly outside the source and so transparent.
    QUILLET_FORCE_INLINE static Quad EdgeBilinear(const RasterView& src, std::int64_t x0, std::int64_t y0,
                                                  int fx, int fy)
    {
        return Weighted(PremultipliedOrZero<Pixel>(src, x0, y0), PremultipliedOrZero<Pixel>(src, x0 + 1, y0),
                        PremultipliedOrZero<Pixel>(src, x0, y0 + 1),
                        PremultipliedOrZero<Pixel>(src, x0 + 1, y0 + 1), fx, fy);
    }

private:
    QUILLET_FORCE_INLINE static Quad Weighted(Quad p00, Quad p01, Quad p10, Quad p11, int fx, int fy)
    {
        const Quad wx1 = Splat(fx), wx0 = Splat(256.0 - fx);
        return (p00 * wx0 + p01 * wx1) * Splat(256.0 - fy) + (p10 * wx0 + p11 * wx1) * Splat(fy);
    }

    RasterView src_;
    std::uint64_t x_limit_, y_limit_;
};

template <class Pixel>
class Fetch<Pixel, false> {
public:
    explicit Fetch(const RasterView& src) : src_(src) {}

    QUILLET_FORCE_INLINE bool At(std::int64_t px, std::int64_t py, Quad& out) const
    {
        const std::int64_t x = px >> kCoordBits;
        const std::int64_t y = py >> kCoordBits;
        if (x < 0 || y < 0 || x >= src_.width || y >= src_.height) {
            return false;
        }
        const Pixel* p = RowOf<Pixel>(src_, y) + x;
        if (p->alpha == 0) {
            return false;
        }
        out = Premultiplied(QuadOf(SourceDepth<Pixel>::Load(p))) * Splat(65536.0);
        return true;
    }

private:
    RasterView src_;
};

// --- Destination pixels ---------------------------------------------------

template <class Pixel>
struct DestinationDepth;
template <>
struct DestinationDepth<PF_Pixel> {
    static constexpr float kMax = static_cast<float>(PF_MAX_CHAN8);
    QUILLET_FORCE_INLINE static __m128 Load(const PF_Pixel& p)
    {
        return _mm_cvtepi32_ps(SourceDepth<PF_Pixel>::Load(&p));
    }
    // Channels already whole numbers in 0..255.
    QUILLET_FORCE_INLINE static void Store(PF_Pixel& p, __m128i channels, bool keep_alpha)
    {
        const __m128i words = _mm_packs_epi32(channels, channels);
        std::uint32_t bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        if (keep_alpha) {
            bits = (bits & ~std::uint32_t{0xFF}) | p.alpha;
        }
        std::memcpy(&p, &bits, sizeof bits);
    }
};
template <>
struct DestinationDepth<PF_Pixel16> {
    static constexpr float kMax = static_cast<float>(PF_MAX_CHAN16);
    QUILLET_FORCE_INLINE static __m128 Load(const PF_Pixel16& p)
    {
        return _mm_cvtepi32_ps(SourceDepth<PF_Pixel16>::Load(&p));
    }
    // Channels already whole numbers in 0..32768: shifted into the signed
    // range to pack, and back.
    QUILLET_FORCE_INLINE static void Store(PF_Pixel16& p, __m128i channels, bool keep_alpha)
    {
        const __m128i shifted = _mm_sub_epi32(channels, _mm_set1_epi32(32768));
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(-32768));
        std::uint64_t bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(words));
        if (keep_alpha) {
            bits = (bits & ~std::uint64_t{0xFFFF}) | p.alpha;
        }
        std::memcpy(&p, &bits, sizeof bits);
    }
};

QUILLET_FORCE_INLINE __m128 Broadcast0(__m128 v)
{
    return _mm_shuffle_ps(v, v, 0);
}

// v < 0 ? 0 : (v > 1 ? 1 : v), lane by lane (blend::Clamp01).
QUILLET_FORCE_INLINE __m128 Clamp01(__m128 v)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 below = _mm_cmplt_ps(v, zero);
    const __m128 above = _mm_cmpgt_ps(v, one);
    const __m128 kept = _mm_andnot_ps(_mm_or_ps(below, above), v);
    return _mm_or_ps(kept, _mm_and_ps(above, one));
}

// The destination's alpha and colour in 0..1 (compositing::FromChannel).
template <class Pixel>
QUILLET_FORCE_INLINE __m128 Backdrop(const Pixel& dst)
{
    return _mm_mul_ps(DestinationDepth<Pixel>::Load(dst),
                      _mm_set1_ps(1.0f / static_cast<float>(DestinationDepth<Pixel>::kMax)));
}

// compositing::Store: lane 0 holds the result's alpha, lanes 1-3 its
// premultiplied colour.
template <class Pixel>
QUILLET_FORCE_INLINE void StoreResult(Pixel& dst, __m128 result, const CompositeOptions& options)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 max = _mm_set1_ps(DestinationDepth<Pixel>::kMax);
    const __m128 ao = Broadcast0(result);
    const __m128 inverse = _mm_move_ss(_mm_and_ps(_mm_div_ps(one, ao), _mm_cmpgt_ps(ao, zero)), one);
    __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(result, inverse), max), _mm_set1_ps(0.5f));
    scaled = _mm_min_ps(_mm_max_ps(scaled, zero), max);
    DestinationDepth<Pixel>::Store(dst, _mm_cvttps_epi32(scaled), options.rgb_only);
}

// --- The transfer modes (Compositors.h), one pixel per vector -------------

struct InFront {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(__m128 s, Pixel& dst, const CompositeOptions& options)
    {
        const __m128 d = Backdrop(dst);
        const __m128 keep = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), Broadcast0(s)), Broadcast0(d));
        const __m128 co = _mm_add_ps(s, _mm_mul_ps(keep, d));
        StoreResult(dst, _mm_move_ss(co, _mm_add_ss(s, keep)), options);
    }
};

struct Behind {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(__m128 s, Pixel& dst, const CompositeOptions& options)
    {
        const __m128 d = Backdrop(dst);
        const __m128 ab = Broadcast0(d);
        const __m128 under = _mm_sub_ps(_mm_set1_ps(1.0f), ab);
        const __m128 co = _mm_add_ps(_mm_mul_ps(ab, d), _mm_mul_ps(under, s));
        StoreResult(dst, _mm_move_ss(co, _mm_add_ss(ab, _mm_mul_ss(under, s))), options);
    }
};

struct Add {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(__m128 s, Pixel& dst, const CompositeOptions& options)
    {
        const __m128 d = Backdrop(dst);
        const __m128 ab = Broadcast0(d);
        const __m128 co = _mm_add_ps(s, _mm_mul_ps(ab, d));
        StoreResult(dst, Clamp01(_mm_move_ss(co, _mm_add_ss(s, ab))), options);
    }
};

// The W3C general formula around screen, B(Cb, Cs) = Cb + Cs - Cb Cs.
struct Screen {
    static constexpr bool kTouchesUncovered = false;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(__m128 s, Pixel& dst, const CompositeOptions& options)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 d = Backdrop(dst);
        const __m128 as = Broadcast0(s);
        const __m128 ab = Broadcast0(d);
        const __m128 cs = Clamp01(_mm_mul_ps(s, _mm_div_ps(one, as)));
        const __m128 blended = _mm_sub_ps(_mm_add_ps(d, cs), _mm_mul_ps(d, cs));
        const __m128 keep = _mm_mul_ps(_mm_sub_ps(one, as), ab);
        const __m128 mixed_source = _mm_mul_ps(as, ab);
        const __m128 plain_source = _mm_sub_ps(one, ab);
        const __m128 co = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(plain_source, s), _mm_mul_ps(mixed_source, blended)), _mm_mul_ps(keep, d));
        StoreResult(dst, _mm_move_ss(co, _mm_add_ss(s, keep)), options);
    }
};

struct Copy {
    static constexpr bool kTouchesUncovered = true;
    template <class Pixel>
    QUILLET_FORCE_INLINE static void Apply(__m128 s, Pixel& dst, const CompositeOptions& options)
    {
        StoreResult(dst, _mm_max_ss(s, _mm_setzero_ps()), options);
    }
};

#if defined(__AVX2__)
// --- Eight pixels at once, a vector per channel ----------------------------
//
// A translated run of an 8-bit source onto an 8-bit destination reads eight
// neighbouring source pixels with one load. The lanes below hold, pixel by
// pixel, the numbers the one-pixel-per-vector code above holds in its
// channel lanes, and each operation is that code's, lane for lane.

struct Lanes {
    __m256 a, r, g, b;
};

// Byte `Shift / 8` of each 32-bit lane, zero-extended (one shuffle).
template <int Shift>
QUILLET_FORCE_INLINE __m256i ByteAt(__m256i pixels)
{
    constexpr char k = Shift / 8;
    constexpr char z = -128;  // a shuffle index that gives zero
    return _mm256_shuffle_epi8(
        pixels, _mm256_setr_epi8(k, z, z, z, k + 4, z, z, z, k + 8, z, z, z, k + 12, z, z, z, k, z, z, z,
                                 k + 4, z, z, z, k + 8, z, z, z, k + 12, z, z, z));
}

// v < 0 ? 0 : (v > 1 ? 1 : v), lane by lane (blend::Clamp01).
QUILLET_FORCE_INLINE __m256 Clamp01(__m256 v)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 below = _mm256_cmp_ps(v, zero, _CMP_LT_OQ);
    const __m256 above = _mm256_cmp_ps(v, one, _CMP_GT_OQ);
    const __m256 kept = _mm256_andnot_ps(_mm256_or_ps(below, above), v);
    return _mm256_or_ps(kept, _mm256_and_ps(above, one));
}

// Raw bilinear samples (SourceSampler.h) of eight pixels as 32-bit integers.
// For an 8-bit source Lerp(Lerp(p00, p01, fx), Lerp(p10, p11, fx), fy)
// equals p00 w00 + p01 w01 + p10 w10 + p11 w11 with the weights' products
// (summing to 65536), and no term or sum reaches 2^32: the same integers.
struct RawLanes {
    __m256i a = _mm256_setzero_si256(), r = _mm256_setzero_si256(), g = _mm256_setzero_si256(),
            b = _mm256_setzero_si256();

    QUILLET_FORCE_INLINE void Add(__m256i pixels, __m256i weight)
    {
        // Alpha times weight first (below 2^24), then each colour times that.
        const __m256i weighted_alpha = _mm256_mullo_epi32(ByteAt<0>(pixels), weight);
        a = _mm256_add_epi32(a, weighted_alpha);
        r = _mm256_add_epi32(r, _mm256_mullo_epi32(ByteAt<8>(pixels), weighted_alpha));
        g = _mm256_add_epi32(g, _mm256_mullo_epi32(ByteAt<16>(pixels), weighted_alpha));
        b = _mm256_add_epi32(b, _mm256_mullo_epi32(ByteAt<24>(pixels), weighted_alpha));
    }
};

// An unsigned 32-bit integer as the nearest float: its high and low halves
// are exact floats, so their sum is rounded once, as a plain conversion is.
QUILLET_FORCE_INLINE __m256 UnsignedToFloat(__m256i v)
{
    const __m256 high = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16)), _mm256_set1_ps(65536.0f));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
    return _mm256_add_ps(high, low);
}

// Eight 8-bit destination pixels in 0..1 (Backdrop).
QUILLET_FORCE_INLINE Lanes Backdrop8(__m256i pixels)
{
    const __m256 unit = _mm256_set1_ps(1.0f / static_cast<float>(PF_MAX_CHAN8));
    return Lanes{_mm256_mul_ps(_mm256_cvtepi32_ps(ByteAt<0>(pixels)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(ByteAt<8>(pixels)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(ByteAt<16>(pixels)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(ByteAt<24>(pixels)), unit)};
}

// Straight channels in 0..1 (more or less, as computed) to eight 8-bit
// pixels: value x 255 + 0.5, limited to 0..255 and truncated, as ToChannel.
// The limit below zero is left to the saturating packs: whatever the
// truncation makes of a negative or NaN value packs to 0, as the limit
// would give. The upper limit comes first, taking NaN to NaN (min returns
// its second operand then), since a truncated value past 2^31 is negative.
QUILLET_FORCE_INLINE __m256i PackPixels8(__m256 alpha, __m256 red, __m256 green, __m256 blue)
{
    const __m256 max = _mm256_set1_ps(static_cast<float>(PF_MAX_CHAN8));
    const __m256 half = _mm256_set1_ps(0.5f);
    const auto channel = [&](__m256 value) {
        return _mm256_cvttps_epi32(_mm256_min_ps(max, _mm256_add_ps(_mm256_mul_ps(value, max), half)));
    };
    // Per 128-bit half: alphas of its four pixels, reds, greens, blues ...
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(channel(alpha), channel(red)),
                                              _mm256_packus_epi32(channel(green), channel(blue)));
    // ... then the four pixels' bytes in order.
    return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                       0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// StoreResult's conversion of eight results (alpha ao, premultiplied colour)
// into 8-bit pixels.
QUILLET_FORCE_INLINE __m256i Pixels8(const Lanes& result)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 inverse = _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), result.a),
                                         _mm256_cmp_ps(result.a, zero, _CMP_GT_OQ));
    return PackPixels8(result.a, _mm256_mul_ps(result.r, inverse), _mm256_mul_ps(result.g, inverse),
                       _mm256_mul_ps(result.b, inverse));
}

// The transfer modes that have a vector kernel, on eight pixels: the result's
// alpha in a, its premultiplied colour in r, g, b.
namespace lanes {
struct InFront {
    // Where the source's alpha is exactly 1, keep is (1 - 1) x ab = 0, so
    // the result is the source itself whatever the backdrop: alpha 1 (whose
    // inverse is exactly 1) and colour s + 0 x d = s.
    static constexpr bool kOpaqueSourceHidesBackdrop = true;
    QUILLET_FORCE_INLINE static Lanes Apply(const Lanes& s, const Lanes& d)
    {
        const __m256 keep = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), s.a), d.a);
        return Lanes{_mm256_add_ps(s.a, keep), _mm256_add_ps(s.r, _mm256_mul_ps(keep, d.r)),
                     _mm256_add_ps(s.g, _mm256_mul_ps(keep, d.g)),
                     _mm256_add_ps(s.b, _mm256_mul_ps(keep, d.b))};
    }
};
struct Behind {
    static constexpr bool kOpaqueSourceHidesBackdrop = false;
    QUILLET_FORCE_INLINE static Lanes Apply(const Lanes& s, const Lanes& d)
    {
        const __m256 ab = d.a;
        const __m256 under = _mm256_sub_ps(_mm256_set1_ps(1.0f), ab);
        const auto mix = [&](__m256 dc, __m256 sc) {
            return _mm256_add_ps(_mm256_mul_ps(ab, dc), _mm256_mul_ps(under, sc));
        };
        return Lanes{_mm256_add_ps(ab, _mm256_mul_ps(under, s.a)), mix(d.r, s.r), mix(d.g, s.g),
                     mix(d.b, s.b)};
    }
};
struct Add {
    static constexpr bool kOpaqueSourceHidesBackdrop = false;
    QUILLET_FORCE_INLINE static Lanes Apply(const Lanes& s, const Lanes& d)
    {
        const __m256 ab = d.a;
        const auto sum = [&](__m256 dc, __m256 sc) {
            return Clamp01(_mm256_add_ps(sc, _mm256_mul_ps(ab, dc)));
        };
        return Lanes{Clamp01(_mm256_add_ps(s.a, ab)), sum(d.r, s.r), sum(d.g, s.g), sum(d.b, s.b)};
    }
};
struct Screen {
    static constexpr bool kOpaqueSourceHidesBackdrop = false;
    QUILLET_FORCE_INLINE static Lanes Apply(const Lanes& s, const Lanes& d)
    {
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 as = s.a;
        const __m256 ab = d.a;
        const __m256 inverse = _mm256_div_ps(one, as);
        const __m256 keep = _mm256_mul_ps(_mm256_sub_ps(one, as), ab);
        const __m256 mixed_source = _mm256_mul_ps(as, ab);
        const __m256 plain_source = _mm256_sub_ps(one, ab);
        const auto mix = [&](__m256 dc, __m256 sc) {
            const __m256 cs = Clamp01(_mm256_mul_ps(sc, inverse));
            const __m256 blended = _mm256_sub_ps(_mm256_add_ps(dc, cs), _mm256_mul_ps(dc, cs));
            return _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(plain_source, sc), _mm256_mul_ps(mixed_source, blended)),
                _mm256_mul_ps(keep, dc));
        };
        return Lanes{_mm256_add_ps(as, keep), mix(d.r, s.r), mix(d.g, s.g), mix(d.b, s.b)};
    }
};
}  // namespace lanes

template <class Operator>
struct LaneForm;
template <>
struct LaneForm<InFront> {
    using type = lanes::InFront;
};
template <>
struct LaneForm<Behind> {
    using type = lanes::Behind;
};
template <>
struct LaneForm<Add> {
    using type = lanes::Add;
};
template <>
struct LaneForm<Screen> {
    using type = lanes::Screen;
};
#endif

// --- The kernels ----------------------------------------------------------

template <class Src, bool Bilinear, class Dst, class Operator>
void DrawSpan(const RasterView& src, const SourceRun& run, void* dst_pixels, float alpha_scale,
              float color_scale, const CompositeOptions& options)
{
    Dst* out = static_cast<Dst*>(dst_pixels);
    const Fetch<Src, Bilinear> fetch(src);
    const __m128 scale = _mm_setr_ps(alpha_scale, color_scale, color_scale, color_scale);
    std::int64_t x = run.x, y = run.y;
    for (int k = 0; k < run.count; ++k) {
        Quad raw;
        if (fetch.At(x, y, raw)) {
            const __m128 s = _mm_mul_ps(ToFloats(raw), scale);
            if (_mm_cvtss_f32(s) > 0.0f) {
                Operator::template Apply<Dst>(s, out[k], options);
            }
        }
        x += run.step_x;
        y += run.step_y;
    }
}

// A translated run (VectorKernels.h): the weights are fixed and the four
// neighbours of pixel k are those of pixel 0 moved k columns, so no
// coordinate is worked out, and only the pixels whose neighbours reach past
// the source's edges are bounds-checked.
template <class Src, class Dst, class Operator>
void DrawTranslatedSpan(const RasterView& src, const TranslatedRun& run, void* dst_pixels, float alpha_scale,
                        float color_scale, const CompositeOptions& options)
{
    Dst* out = static_cast<Dst*>(dst_pixels);
    const bool rows_inside = run.y0 >= 0 && run.y0 + 1 < src.height;
    const Src* top = rows_inside ? RowOf<Src>(src, run.y0) : nullptr;
    const Src* bottom = rows_inside ? RowOf<Src>(src, run.y0 + 1) : nullptr;
    const __m128 scale = _mm_setr_ps(alpha_scale, color_scale, color_scale, color_scale);
    for (int k = 0; k < run.count; ++k) {
        const int column = run.x0 + k;
        Quad raw;
        if (rows_inside && column >= 0 && column + 1 < src.width) {
            if (!Fetch<Src, true>::InteriorBilinear(top + column, bottom + column, run.fx, run.fy, raw)) {
                continue;
            }
        } else {
            raw = Fetch<Src, true>::EdgeBilinear(src, column, run.y0, run.fx, run.fy);
        }
        const __m128 s = _mm_mul_ps(ToFloats(raw), scale);
        if (_mm_cvtss_f32(s) > 0.0f) {
            Operator::template Apply<Dst>(s, out[k], options);
        }
    }
}

#if defined(__AVX2__)
// The lanes in `wanted` whose sample is not transparent.
QUILLET_FORCE_INLINE __m256 CoveredLanes(const Lanes& sample, __m256 wanted)
{
    return _mm256_and_ps(_mm256_cmp_ps(sample.a, _mm256_setzero_ps(), _CMP_GT_OQ), wanted);
}

// Eight opaque samples under an operator whose opaque source hides the
// backdrop: the samples are the result themselves.
template <class LaneOperator>
QUILLET_FORCE_INLINE bool HidesBackdrop(const Lanes& sample)
{
    return LaneOperator::kOpaqueSourceHidesBackdrop &&
           _mm256_movemask_ps(_mm256_cmp_ps(sample.a, _mm256_set1_ps(1.0f), _CMP_EQ_OQ)) == 0xFF;
}

// Eight samples composited onto out[0, 8): the lanes in `wanted` whose
// sample is not transparent.
template <class LaneOperator>
QUILLET_FORCE_INLINE void CompositeSamples8(const Lanes& sample, __m256 wanted,
                                            const CompositeOptions& options, PF_Pixel* out)
{
    const __m256i alpha_bytes = _mm256_set1_epi32(0xFF);
    const __m256 covered = CoveredLanes(sample, wanted);
    const int covered_lanes = _mm256_movemask_ps(covered);
    if (covered_lanes == 0) {
        return;
    }
    __m256i* at = reinterpret_cast<__m256i*>(out);
    const bool opaque = HidesBackdrop<LaneOperator>(sample);
    if (opaque && covered_lanes == 0xFF && !options.rgb_only) {
        // Eight opaque samples replace all eight pixels: the backdrop is
        // not read at all.
        _mm256_storeu_si256(at, PackPixels8(sample.a, sample.r, sample.g, sample.b));
        return;
    }
    const __m256i before = _mm256_loadu_si256(at);
    __m256i after;
    if (opaque) {
        after = PackPixels8(sample.a, sample.r, sample.g, sample.b);
    } else {
        after = Pixels8(LaneOperator::Apply(sample, Backdrop8(before)));
    }
    if (options.rgb_only) {
        after =
            _mm256_or_si256(_mm256_andnot_si256(alpha_bytes, after), _mm256_and_si256(before, alpha_bytes));
    }
    _mm256_storeu_si256(at, _mm256_blendv_epi8(before, after, _mm256_castps_si256(covered)));
}

// Eight raw samples scaled as Normalize does and composited onto out[0, 8)
// (CompositeSamples8).
template <class LaneOperator>
QUILLET_FORCE_INLINE void CompositeEight(const RawLanes& raw, __m256 alpha_lanes, __m256 color_lanes,
                                         __m256 wanted, const CompositeOptions& options, PF_Pixel* out)
{
    // Alpha sums stay below 2^24, where the signed conversion is exact.
    const Lanes sample{_mm256_mul_ps(_mm256_cvtepi32_ps(raw.a), alpha_lanes),
                       _mm256_mul_ps(UnsignedToFloat(raw.r), color_lanes),
                       _mm256_mul_ps(UnsignedToFloat(raw.g), color_lanes),
                       _mm256_mul_ps(UnsignedToFloat(raw.b), color_lanes)};
    CompositeSamples8<LaneOperator>(sample, wanted, options, out);
}

// Channel `Word` (0 alpha, 1 red, 2 green, 3 blue) of eight 16-bit pixels
// held four to a vector, as eight 32-bit integers in pixel order.
template <int Word>
QUILLET_FORCE_INLINE __m256i WordOf16(__m256i first_four, __m256i last_four)
{
    constexpr char k = 2 * Word;
    constexpr char z = -128;  // a shuffle index that gives zero
    // Pixels 2j and 2j + 1 of a half into its first two lanes (from the
    // first vector) or its last two (from the second).
    const __m256i to_front = _mm256_setr_epi8(k, k + 1, z, z, k + 8, k + 9, z, z, z, z, z, z, z, z, z, z, k,
                                              k + 1, z, z, k + 8, k + 9, z, z, z, z, z, z, z, z, z, z);
    const __m256i to_back = _mm256_setr_epi8(z, z, z, z, z, z, z, z, k, k + 1, z, z, k + 8, k + 9, z, z, z, z,
                                             z, z, z, z, z, z, k, k + 1, z, z, k + 8, k + 9, z, z);
    // Pixels 0 1 4 5 | 2 3 6 7, then in order.
    const __m256i mixed =
        _mm256_or_si256(_mm256_shuffle_epi8(first_four, to_front), _mm256_shuffle_epi8(last_four, to_back));
    return _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
}

// Eight 16-bit destination pixels in 0..1 (Backdrop).
QUILLET_FORCE_INLINE Lanes Backdrop16(__m256i first_four, __m256i last_four)
{
    const __m256 unit = _mm256_set1_ps(1.0f / static_cast<float>(PF_MAX_CHAN16));
    return Lanes{_mm256_mul_ps(_mm256_cvtepi32_ps(WordOf16<0>(first_four, last_four)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(WordOf16<1>(first_four, last_four)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(WordOf16<2>(first_four, last_four)), unit),
                 _mm256_mul_ps(_mm256_cvtepi32_ps(WordOf16<3>(first_four, last_four)), unit)};
}

// StoreResult's conversion of eight results (alpha ao, premultiplied colour)
// into 16-bit pixels, four to a vector: value x 32768 + 0.5, limited to
// 0..32768 (NaN to 0, as the limits' order gives) and truncated.
QUILLET_FORCE_INLINE void Pixels16(const Lanes& result, __m256i& first_four, __m256i& last_four)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 max = _mm256_set1_ps(static_cast<float>(PF_MAX_CHAN16));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 inverse = _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), result.a),
                                         _mm256_cmp_ps(result.a, zero, _CMP_GT_OQ));
    const auto channel = [&](__m256 value) QUILLET_FORCE_INLINE_LAMBDA {
        return _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(value, max), half), zero), max));
    };
    // Per half: alphas and reds of its four pixels, greens and blues ...
    const __m256i alpha_red =
        _mm256_packus_epi32(channel(result.a), channel(_mm256_mul_ps(result.r, inverse)));
    const __m256i green_blue = _mm256_packus_epi32(channel(_mm256_mul_ps(result.g, inverse)),
                                                   channel(_mm256_mul_ps(result.b, inverse)));
    // ... then alpha, green, alpha, green ... and red, blue, red, blue ...
    const __m256i alpha_green = _mm256_unpacklo_epi16(alpha_red, green_blue);
    const __m256i red_blue = _mm256_unpackhi_epi16(alpha_red, green_blue);
    // ... then whole pixels: 0 1 | 4 5 and 2 3 | 6 7.
    const __m256i pixels_0145 = _mm256_unpacklo_epi16(alpha_green, red_blue);
    const __m256i pixels_2367 = _mm256_unpackhi_epi16(alpha_green, red_blue);
    first_four = _mm256_permute2x128_si256(pixels_0145, pixels_2367, 0x20);
    last_four = _mm256_permute2x128_si256(pixels_0145, pixels_2367, 0x31);
}

// Eight samples composited onto 16-bit out[0, 8): the lanes in `wanted`
// whose sample is not transparent.
template <class LaneOperator>
QUILLET_FORCE_INLINE void CompositeSamples16(const Lanes& sample, __m256 wanted,
                                             const CompositeOptions& options, PF_Pixel16* out)
{
    const __m256 covered = CoveredLanes(sample, wanted);
    const int covered_lanes = _mm256_movemask_ps(covered);
    if (covered_lanes == 0) {
        return;
    }
    __m256i* at = reinterpret_cast<__m256i*>(out);
    // As in CompositeSamples8, opaque samples are the result themselves.
    const bool opaque = HidesBackdrop<LaneOperator>(sample);
    __m256i after_first, after_last;
    if (opaque && covered_lanes == 0xFF && !options.rgb_only) {
        Pixels16(sample, after_first, after_last);
        _mm256_storeu_si256(at, after_first);
        _mm256_storeu_si256(at + 1, after_last);
        return;
    }
    const __m256i before_first = _mm256_loadu_si256(at);
    const __m256i before_last = _mm256_loadu_si256(at + 1);
    Pixels16(opaque ? sample : LaneOperator::Apply(sample, Backdrop16(before_first, before_last)),
             after_first, after_last);
    if (options.rgb_only) {
        const __m256i alpha_words = _mm256_set1_epi64x(0xFFFF);
        after_first = _mm256_or_si256(_mm256_andnot_si256(alpha_words, after_first),
                                      _mm256_and_si256(before_first, alpha_words));
        after_last = _mm256_or_si256(_mm256_andnot_si256(alpha_words, after_last),
                                     _mm256_and_si256(before_last, alpha_words));
    }
    // A pixel's 64 bits follow its lane's mask.
    const __m256i mask = _mm256_castps_si256(covered);
    const __m256i first_mask = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask));
    const __m256i last_mask = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1));
    _mm256_storeu_si256(at, _mm256_blendv_epi8(before_first, after_first, first_mask));
    _mm256_storeu_si256(at + 1, _mm256_blendv_epi8(before_last, after_last, last_mask));
}

// The low 32 bits of eight 64-bit integers held in two vectors, in order.
QUILLET_FORCE_INLINE __m256i LowHalves(__m256i first_four, __m256i last_four)
{
    const __m256 halves = _mm256_shuffle_ps(_mm256_castsi256_ps(first_four), _mm256_castsi256_ps(last_four),
                                            _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(halves), _MM_SHUFFLE(3, 1, 2, 0));
}

// 0 <= v < limit, lane by lane.
QUILLET_FORCE_INLINE __m256i Within(__m256i v, __m256i limit)
{
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), v), _mm256_cmpgt_epi32(limit, v));
}

// The four bilinear weights of eight points, in the order of the
// neighbours (upper left, upper right, lower left, lower right), from their
// 24.8 fixed-point places: each whole step is 256, its products up to
// 65536. Weights up to 256 fit 16 bits, so the 16-bit multiply-add (upper
// halves zero) makes the products.
QUILLET_FORCE_INLINE void BilinearWeights(__m256i xs, __m256i ys, __m256i weights[4])
{
    const __m256i fraction = _mm256_set1_epi32(0xFF);
    const __m256i weight_one = _mm256_set1_epi32(256);
    const __m256i fx = _mm256_and_si256(xs, fraction), fy = _mm256_and_si256(ys, fraction);
    const __m256i gx = _mm256_sub_epi32(weight_one, fx), gy = _mm256_sub_epi32(weight_one, fy);
    weights[0] = _mm256_madd_epi16(gx, gy);
    weights[1] = _mm256_madd_epi16(fx, gy);
    weights[2] = _mm256_madd_epi16(gx, fy);
    weights[3] = _mm256_madd_epi16(fx, fy);
}

// The raw samples (Fetch) of a run of an 8-bit source under any affine map,
// eight points at once. Each lane finds its pixel (nearest) or its four
// neighbours and weights (bilinear) as Fetch::At does and gathers them,
// those outside the source reading as transparent, so a sample wholly
// outside it comes out transparent. Runs shorter than eight, sources too
// large for 32-bit offsets and points far outside the source are left to
// the one-pixel kernels (Fits).
template <bool Bilinear>
class EightSamples8 {
public:
    static bool Fits(const RasterView& src, const SourceRun& run)
    {
        const auto near_source = [](std::int64_t coordinate) {
            const std::int64_t whole = coordinate >> kCoordBits;
            return whole > -(std::int64_t{1} << 20) && whole < (std::int64_t{1} << 20);
        };
        const std::int64_t last = static_cast<std::int64_t>(run.count) - 1;
        return run.count >= 8 && src.rowbytes > 0 &&
               static_cast<std::int64_t>(src.rowbytes) * src.height < (std::int64_t{1} << 31) &&
               src.width < (1 << 20) && near_source(run.x) && near_source(run.y) &&
               near_source(run.x + last * run.step_x) && near_source(run.y + last * run.step_y);
    }

    EightSamples8(const RasterView& src, const SourceRun& run)
        : base_(reinterpret_cast<const int*>(src.base)),
          rowbytes_(_mm256_set1_epi32(static_cast<int>(src.rowbytes))),
          width_(_mm256_set1_epi32(src.width)),
          height_(_mm256_set1_epi32(src.height)),
          run_(run),
          x_steps_low_(_mm256_setr_epi64x(0, run.step_x, 2 * run.step_x, 3 * run.step_x)),
          x_steps_high_(_mm256_setr_epi64x(4 * run.step_x, 5 * run.step_x, 6 * run.step_x, 7 * run.step_x)),
          y_steps_low_(_mm256_setr_epi64x(0, run.step_y, 2 * run.step_y, 3 * run.step_y)),
          y_steps_high_(_mm256_setr_epi64x(4 * run.step_y, 5 * run.step_y, 6 * run.step_y, 7 * run.step_y)),
          src_(src),
          contiguous_(!Bilinear && run.step_x == kCoordOne && run.step_y == 0)
    {
    }

    // The raw samples of the run's points [k, k + 8): false, and no
    // samples, where all eight are transparent.
    QUILLET_FORCE_INLINE bool At(int k, RawLanes& raw) const
    {
        const __m256i xs = WholeAndWeight(run_.x + k * run_.step_x, x_steps_low_, x_steps_high_);
        const __m256i ys = WholeAndWeight(run_.y + k * run_.step_y, y_steps_low_, y_steps_high_);
        const __m256i x0 = _mm256_srai_epi32(xs, 8);
        const __m256i y0 = _mm256_srai_epi32(ys, 8);
        const __m256i left = Within(x0, width_);
        const __m256i upper = Within(y0, height_);
        const __m256i at00 = _mm256_add_epi32(_mm256_mullo_epi32(y0, rowbytes_), _mm256_slli_epi32(x0, 2));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i alpha_bytes = _mm256_set1_epi32(0xFF);
        if constexpr (!Bilinear) {
            const __m256i p00 = contiguous_ ? Consecutive(k)
                                            : _mm256_mask_i32gather_epi32(zero, base_, at00,
                                                                          _mm256_and_si256(upper, left), 1);
            if (_mm256_testz_si256(p00, alpha_bytes)) {
                return false;
            }
            raw = RawLanes{};
            raw.Add(p00, _mm256_set1_epi32(65536));
            return true;
        } else {
            const __m256i p00 =
                _mm256_mask_i32gather_epi32(zero, base_, at00, _mm256_and_si256(upper, left), 1);
            const __m256i one = _mm256_set1_epi32(1);
            const __m256i four = _mm256_set1_epi32(4);
            const __m256i right = Within(_mm256_add_epi32(x0, one), width_);
            const __m256i lower = Within(_mm256_add_epi32(y0, one), height_);
            const __m256i at10 = _mm256_add_epi32(at00, rowbytes_);
            const __m256i p01 = _mm256_mask_i32gather_epi32(zero, base_, _mm256_add_epi32(at00, four),
                                                            _mm256_and_si256(upper, right), 1);
            const __m256i p10 =
                _mm256_mask_i32gather_epi32(zero, base_, at10, _mm256_and_si256(lower, left), 1);
            const __m256i p11 = _mm256_mask_i32gather_epi32(zero, base_, _mm256_add_epi32(at10, four),
                                                            _mm256_and_si256(lower, right), 1);
            const __m256i alphas = _mm256_or_si256(_mm256_or_si256(p00, p01), _mm256_or_si256(p10, p11));
            if (_mm256_testz_si256(alphas, alpha_bytes)) {
                return false;
            }
            __m256i weights[4];
            BilinearWeights(xs, ys, weights);
            raw = RawLanes{};
            raw.Add(p00, weights[0]);
            raw.Add(p01, weights[1]);
            raw.Add(p10, weights[2]);
            raw.Add(p11, weights[3]);
            return true;
        }
    }

private:
    // Bits 16 and up of eight points (less half a pixel, for bilinear
    // sampling) as 32 bits: the whole pixel above 8 bits of weight; Fits
    // keeps the points well within 2^20 pixels, so nothing is lost.
    QUILLET_FORCE_INLINE static __m256i WholeAndWeight(std::int64_t first, __m256i steps_low,
                                                       __m256i steps_high)
    {
        const __m256i start = _mm256_set1_epi64x(Bilinear ? first - kCoordHalf : first);
        constexpr int kShift = kCoordBits - 8;
        return LowHalves(_mm256_srli_epi64(_mm256_add_epi64(start, steps_low), kShift),
                         _mm256_srli_epi64(_mm256_add_epi64(start, steps_high), kShift));
    }

    // Nearest sampling along a row, a pixel a step (a whole-pixel move):
    // the eight pixels from the first point's on, those outside the source
    // read as transparent through a masked load that touches no memory there.
    QUILLET_FORCE_INLINE __m256i Consecutive(int k) const
    {
        const std::int64_t x = (run_.x + k * run_.step_x) >> kCoordBits;
        const std::int64_t y = run_.y >> kCoordBits;
        if (y < 0 || y >= src_.height) {
            return _mm256_setzero_si256();
        }
        // Addresses as integers: columns left of the row are only ever read masked.
        const std::uintptr_t at =
            reinterpret_cast<std::uintptr_t>(src_.base + src_.rowbytes * y) +
            static_cast<std::uintptr_t>(x * static_cast<std::int64_t>(sizeof(PF_Pixel)));
        const auto* pixels = reinterpret_cast<const int*>(at);
        if (x >= 0 && x + 8 <= src_.width) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        }
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(x)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_maskload_epi32(pixels, Within(columns, width_));
    }

    const int* base_;
    __m256i rowbytes_, width_, height_;
    SourceRun run_;
    __m256i x_steps_low_, x_steps_high_, y_steps_low_, y_steps_high_;
    RasterView src_;
    bool contiguous_;
};

// Lanes past the first `drawn` of eight: those a run's last, overlapping
// group of eight has not drawn yet.
QUILLET_FORCE_INLINE __m256 LanesFrom(int drawn)
{
    return _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(drawn - 1)));
}

// A run of `count` >= 8 pixels eight at a time: draw(k, drawn) for pixels
// k to k + 8, of which the first `drawn` are drawn already. The whole
// groups of eight come first (drawn 0); the pixels past them are drawn
// with the run's last eight again, those before them being drawn already.
template <class DrawEight>
QUILLET_FORCE_INLINE void InGroupsOfEight(int count, DrawEight&& draw)
{
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        draw(k, 0);
    }
    if (k < count) {
        const int last_eight = count - 8;
        draw(last_eight, k - last_eight);
    }
}

// A run of an 8-bit source onto 8-bit pixels under any affine map, eight
// pixels a step (EightSamples8).
template <bool Bilinear, class Operator, class LaneOperator>
void DrawSpan8(const RasterView& src, const SourceRun& run, void* dst_pixels, float alpha_scale,
               float color_scale, const CompositeOptions& options)
{
    if (!EightSamples8<Bilinear>::Fits(src, run)) {
        DrawSpan<PF_Pixel, Bilinear, PF_Pixel, Operator>(src, run, dst_pixels, alpha_scale, color_scale,
                                                         options);
        return;
    }
    PF_Pixel* out = static_cast<PF_Pixel*>(dst_pixels);
    const EightSamples8<Bilinear> samples(src, run);
    const __m256 alpha_lanes = _mm256_set1_ps(alpha_scale);
    const __m256 color_lanes = _mm256_set1_ps(color_scale);
    InGroupsOfEight(run.count, [&](int k, int drawn) QUILLET_FORCE_INLINE_LAMBDA {
        RawLanes raw;
        if (samples.At(k, raw)) {
            CompositeEight<LaneOperator>(raw, alpha_lanes, color_lanes, LanesFrom(drawn), options, out + k);
        }
    });
}

// Adds eight raw samples to the 64-bit sums of eight pixels (alpha, red,
// green, blue each).
QUILLET_FORCE_INLINE void AddEight(const RawLanes& raw, std::uint64_t* sums)
{
    // Pixel by pixel, its four channels side by side.
    const __m256i ar_low = _mm256_unpacklo_epi32(raw.a, raw.r), ar_high = _mm256_unpackhi_epi32(raw.a, raw.r);
    const __m256i gb_low = _mm256_unpacklo_epi32(raw.g, raw.b), gb_high = _mm256_unpackhi_epi32(raw.g, raw.b);
    // Pixels 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    const __m256i pairs[4] = {_mm256_unpacklo_epi64(ar_low, gb_low), _mm256_unpackhi_epi64(ar_low, gb_low),
                              _mm256_unpacklo_epi64(ar_high, gb_high),
                              _mm256_unpackhi_epi64(ar_high, gb_high)};
    for (int i = 0; i < 4; ++i) {
        __m256i* first = reinterpret_cast<__m256i*>(sums + 4 * i);
        __m256i* second = reinterpret_cast<__m256i*>(sums + 4 * (i + 4));
        _mm256_storeu_si256(first, _mm256_add_epi64(_mm256_loadu_si256(first),
                                                    _mm256_cvtepu32_epi64(_mm256_castsi256_si128(pairs[i]))));
        _mm256_storeu_si256(second,
                            _mm256_add_epi64(_mm256_loadu_si256(second),
                                             _mm256_cvtepu32_epi64(_mm256_extracti128_si256(pairs[i], 1))));
    }
}

template <class Src, bool Bilinear>
void AccumulateSpan(const RasterView& src, const SourceRun& run, void* sums);

// AccumulateSpan for an 8-bit source, eight points a step (EightSamples8);
// the points past the last whole eight go through AccumulateSpan.
template <bool Bilinear>
void AccumulateSpan8(const RasterView& src, const SourceRun& run, void* sums)
{
    if (!EightSamples8<Bilinear>::Fits(src, run)) {
        AccumulateSpan<PF_Pixel, Bilinear>(src, run, sums);
        return;
    }
    std::uint64_t* out = static_cast<std::uint64_t*>(sums);
    const EightSamples8<Bilinear> samples(src, run);
    int k = 0;
    for (; k + 8 <= run.count; k += 8) {
        RawLanes raw;
        if (samples.At(k, raw)) {
            AddEight(raw, out + 4 * k);
        }
    }
    if (k < run.count) {
        const SourceRun rest{run.x + k * run.step_x, run.y + k * run.step_y, run.step_x, run.step_y,
                             run.count - k};
        AccumulateSpan<PF_Pixel, Bilinear>(src, rest, out + 4 * k);
    }
}
#endif

#if defined(__AVX2__)
// An 8-bit translated run onto 8-bit pixels, eight pixels a step; a run
// shorter than eight goes through the kernel above. Eights whose neighbours
// reach past the source's edges read it with masked loads, which give zero
// (a transparent pixel) outside it and touch no memory there.
template <class Operator, class LaneOperator>
void DrawTranslatedSpan8(const RasterView& src, const TranslatedRun& run, void* dst_pixels, float alpha_scale,
                         float color_scale, const CompositeOptions& options)
{
    PF_Pixel* out = static_cast<PF_Pixel*>(dst_pixels);
    if (run.count < 8) {
        DrawTranslatedSpan<PF_Pixel, PF_Pixel, Operator>(src, run, out, alpha_scale, color_scale, options);
        return;
    }
    // Addresses as integers: a row's column -1 is only ever read masked.
    const auto row_address = [&](int y) {
        return y >= 0 && y < src.height ? reinterpret_cast<std::uintptr_t>(RowOf<PF_Pixel>(src, y)) : 0;
    };
    const std::uintptr_t top = row_address(run.y0);
    const std::uintptr_t bottom = row_address(run.y0 + 1);
    const int fx = run.fx, fy = run.fy;
    const __m256i w00 = _mm256_set1_epi32((256 - fx) * (256 - fy));
    const __m256i w01 = _mm256_set1_epi32(fx * (256 - fy));
    const __m256i w10 = _mm256_set1_epi32((256 - fx) * fy);
    const __m256i w11 = _mm256_set1_epi32(fx * fy);
    const __m256 alpha_lanes = _mm256_set1_ps(alpha_scale);
    const __m256 color_lanes = _mm256_set1_ps(color_scale);
    const __m256i alpha_bytes = _mm256_set1_epi32(0xFF);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i width = _mm256_set1_epi32(src.width);
    // Eight pixels of a row from `column` on; with Inside false, those
    // outside the source (or all, on a row outside it) read as transparent.
    const auto load = [&](std::uintptr_t row, int column, auto inside)
                          QUILLET_FORCE_INLINE_LAMBDA -> __m256i {
        const auto* at =
            reinterpret_cast<const int*>(row + sizeof(PF_Pixel) * static_cast<std::ptrdiff_t>(column));
        if constexpr (decltype(inside)::value) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        } else {
            if (row == 0) {
                return _mm256_setzero_si256();
            }
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(column), lane);
            const __m256i valid = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), columns),
                                                      _mm256_cmpgt_epi32(width, columns));
            return _mm256_maskload_epi32(at, valid);
        }
    };
    // Pixels [k, k + 8), of which the lanes in `wanted` are drawn.
    const auto draw_eight = [&](int k, __m256 wanted, auto inside) QUILLET_FORCE_INLINE_LAMBDA {
        const int column = run.x0 + k;
        const __m256i p00 = load(top, column, inside), p01 = load(top, column + 1, inside);
        const __m256i p10 = load(bottom, column, inside), p11 = load(bottom, column + 1, inside);
        const __m256i alphas = _mm256_and_si256(
            _mm256_or_si256(_mm256_or_si256(p00, p01), _mm256_or_si256(p10, p11)), alpha_bytes);
        if (_mm256_testz_si256(alphas, alphas)) {
            return;  // all eight samples transparent
        }
        RawLanes raw;
        raw.Add(p00, w00);
        raw.Add(p01, w01);
        raw.Add(p10, w10);
        raw.Add(p11, w11);
        CompositeEight<LaneOperator>(raw, alpha_lanes, color_lanes, wanted, options, out + k);
    };
    // Both rows inside, and the columns from x0 + k to x0 + k + 8.
    const bool rows_inside = top != 0 && bottom != 0;
    const auto inside = [&](int k) { return rows_inside && run.x0 + k >= 0 && run.x0 + k + 8 < src.width; };
    const auto draw = [&](int k, __m256 wanted) QUILLET_FORCE_INLINE_LAMBDA {
        if (inside(k)) {
            draw_eight(k, wanted, std::true_type{});
        } else {
            draw_eight(k, wanted, std::false_type{});
        }
    };
    InGroupsOfEight(run.count,
                    [&](int k, int drawn) QUILLET_FORCE_INLINE_LAMBDA { draw(k, LanesFrom(drawn)); });
}
#endif

template <class Src, bool Bilinear>
void AccumulateSpan(const RasterView& src, const SourceRun& run, void* sums)
{
    std::uint64_t* out = static_cast<std::uint64_t*>(sums);
    const Fetch<Src, Bilinear> fetch(src);
    std::int64_t x = run.x, y = run.y;
    for (int k = 0; k < run.count; ++k) {
        Quad raw;
        if (fetch.At(x, y, raw)) {
            AddTo(out + 4 * k, raw);
        }
        x += run.step_x;
        y += run.step_y;
    }
}

#if defined(__AVX2__)
// NormalizeSum over a row of sums, a pixel's four sums a vector. Sums below
// 2^52 become doubles exactly by placing them in the mantissa of 2^52 and
// subtracting it; the scaling and the rounding to float are NormalizeSum's.
// A pixel with a larger sum takes the plain conversion.
void NormalizeSums(const void* sums, int count, double alpha_scale, double color_scale, SourceSample* out)
{
    const auto* in = static_cast<const std::uint64_t*>(sums);
    const __m256i magic_bits = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
    const __m256d magic = _mm256_castsi256_pd(magic_bits);
    const __m256d scale = _mm256_setr_pd(alpha_scale, color_scale, color_scale, color_scale);
    const __m256i high_bits = _mm256_set1_epi64x(~((std::int64_t{1} << 52) - 1));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t* sum = in + 4 * i;
        float* to = &out[i].a;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum));
        if (sum[0] == 0) {
            _mm_storeu_ps(to, _mm_setzero_ps());
        } else if (_mm256_testz_si256(v, high_bits)) {
            const __m256d exact = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, magic_bits)), magic);
            _mm_storeu_ps(to, _mm256_cvtpd_ps(_mm256_mul_pd(exact, scale)));
        } else {
            to[0] = static_cast<float>(static_cast<double>(sum[0]) * alpha_scale);
            to[1] = static_cast<float>(static_cast<double>(sum[1]) * color_scale);
            to[2] = static_cast<float>(static_cast<double>(sum[2]) * color_scale);
            to[3] = static_cast<float>(static_cast<double>(sum[3]) * color_scale);
        }
    }
}
#endif

template <class Dst, class Operator>
void CompositeRow(const SourceSample* samples, const PF_EffectWorld& dst, int y, int begin, int end,
                  const CompositeOptions& options)
{
    Dst* row = reinterpret_cast<Dst*>(static_cast<std::uint8_t*>(dst.data) +
                                      static_cast<std::ptrdiff_t>(dst.rowbytes) * y);
    for (int x = begin; x < end; ++x) {
        const SourceSample& s = samples[x - begin];
        if (Operator::kTouchesUncovered || s.a > 0.0f) {
            Operator::template Apply<Dst>(_mm_loadu_ps(&s.a), row[x], options);
        }
    }
}

#if defined(__AVX2__)
// Samples [0, 8) of an array of samples as a vector per channel: samples i
// and i + 4 in the two halves of v[i], then a transpose within each half.
QUILLET_FORCE_INLINE Lanes TransposedSamples(const float* at)
{
    const auto pair = [&](int i) QUILLET_FORCE_INLINE_LAMBDA {
        return _mm256_set_m128(_mm_loadu_ps(at + 4 * (i + 4)), _mm_loadu_ps(at + 4 * i));
    };
    const __m256 v0 = pair(0), v1 = pair(1), v2 = pair(2), v3 = pair(3);
    const __m256 ar01 = _mm256_unpacklo_ps(v0, v1), gb01 = _mm256_unpackhi_ps(v0, v1);
    const __m256 ar23 = _mm256_unpacklo_ps(v2, v3), gb23 = _mm256_unpackhi_ps(v2, v3);
    return Lanes{_mm256_shuffle_ps(ar01, ar23, _MM_SHUFFLE(1, 0, 1, 0)),
                 _mm256_shuffle_ps(ar01, ar23, _MM_SHUFFLE(3, 2, 3, 2)),
                 _mm256_shuffle_ps(gb01, gb23, _MM_SHUFFLE(1, 0, 1, 0)),
                 _mm256_shuffle_ps(gb01, gb23, _MM_SHUFFLE(3, 2, 3, 2))};
}

// Eight samples onto eight pixels of either depth (CompositeSamples8,
// CompositeSamples16).
template <class LaneOperator>
QUILLET_FORCE_INLINE void CompositeSamplesOnto(const Lanes& sample, __m256 wanted,
                                               const CompositeOptions& options, PF_Pixel* out)
{
    CompositeSamples8<LaneOperator>(sample, wanted, options, out);
}
template <class LaneOperator>
QUILLET_FORCE_INLINE void CompositeSamplesOnto(const Lanes& sample, __m256 wanted,
                                               const CompositeOptions& options, PF_Pixel16* out)
{
    CompositeSamples16<LaneOperator>(sample, wanted, options, out);
}

// CompositeRow, eight samples a step; the samples past the last whole eight
// are composited again with the last eight, only those not composited yet
// being stored. Rows shorter than eight go through CompositeRow.
template <class Dst, class Operator, class LaneOperator>
void CompositeRowWide(const SourceSample* samples, const PF_EffectWorld& dst, int y, int begin, int end,
                      const CompositeOptions& options)
{
    const int count = end - begin;
    if (count < 8) {
        CompositeRow<Dst, Operator>(samples, dst, y, begin, end, options);
        return;
    }
    Dst* row = reinterpret_cast<Dst*>(static_cast<std::uint8_t*>(dst.data) +
                                      static_cast<std::ptrdiff_t>(dst.rowbytes) * y) +
               begin;
    const auto composite_eight = [&](int k, __m256 wanted) QUILLET_FORCE_INLINE_LAMBDA {
        CompositeSamplesOnto<LaneOperator>(TransposedSamples(&samples[k].a), wanted, options, row + k);
    };
    InGroupsOfEight(
        count, [&](int k, int drawn) QUILLET_FORCE_INLINE_LAMBDA { composite_eight(k, LanesFrom(drawn)); });
}

// DrawSpan onto 16-bit pixels: the samples are taken one at a time as
// DrawSpan takes them and composited eight at a time; the pixels past the
// last whole eight are drawn with the last eight, only those not drawn yet
// being sampled and stored. Runs shorter than eight go through DrawSpan.
template <class Src, bool Bilinear, class Operator, class LaneOperator>
void DrawSpan16(const RasterView& src, const SourceRun& run, void* dst_pixels, float alpha_scale,
                float color_scale, const CompositeOptions& options)
{
    if (run.count < 8) {
        DrawSpan<Src, Bilinear, PF_Pixel16, Operator>(src, run, dst_pixels, alpha_scale, color_scale,
                                                      options);
        return;
    }
    PF_Pixel16* out = static_cast<PF_Pixel16*>(dst_pixels);
    const Fetch<Src, Bilinear> fetch(src);
    const __m128 scale = _mm_setr_ps(alpha_scale, color_scale, color_scale, color_scale);
    alignas(32) float samples[8][4];
    const auto draw_eight = [&](int k, int first_wanted) QUILLET_FORCE_INLINE_LAMBDA {
        std::int64_t x = run.x + k * run.step_x, y = run.y + k * run.step_y;
        bool any = false;
        for (int i = 0; i < 8; ++i, x += run.step_x, y += run.step_y) {
            __m128 s = _mm_setzero_ps();
            Quad raw;
            if (i >= first_wanted && fetch.At(x, y, raw)) {
                s = _mm_mul_ps(ToFloats(raw), scale);
                any = true;
            }
            _mm_store_ps(samples[i], s);
        }
        if (any) {
            CompositeSamples16<LaneOperator>(TransposedSamples(samples[0]), LanesFrom(first_wanted), options,
                                             out + k);
        }
    };
    InGroupsOfEight(run.count, draw_eight);
}

// The bilinear samples (Fetch) of a run of a 16-bit source under any affine
// map, eight points at once, scaled as DrawSpan scales them. Each lane finds
// its four neighbours and weights as Fetch::At does and gathers them, those
// outside the source reading as transparent (EightSamples8 for the limits
// and Fits). The sums are made in 64-bit integers, exactly (Channel), so
// each lane holds the very integer Fetch::At sums in doubles, and one
// rounding to float gives the float it gives.
class EightSamples16 {
public:
    static bool Fits(const RasterView& src, const SourceRun& run)
    {
        return EightSamples8<true>::Fits(src, run);
    }

    EightSamples16(const RasterView& src, const SourceRun& run)
        : base_(reinterpret_cast<std::uintptr_t>(src.base)),
          rowbytes_scalar_(src.rowbytes),
          rowbytes_(_mm256_set1_epi32(static_cast<int>(src.rowbytes))),
          width_(_mm256_set1_epi32(src.width)),
          height_(_mm256_set1_epi32(src.height)),
          run_(run),
          x_steps_low_(_mm256_setr_epi64x(0, run.step_x, 2 * run.step_x, 3 * run.step_x)),
          x_steps_high_(_mm256_setr_epi64x(4 * run.step_x, 5 * run.step_x, 6 * run.step_x, 7 * run.step_x)),
          y_steps_low_(_mm256_setr_epi64x(0, run.step_y, 2 * run.step_y, 3 * run.step_y)),
          y_steps_high_(_mm256_setr_epi64x(4 * run.step_y, 5 * run.step_y, 6 * run.step_y, 7 * run.step_y))
    {
    }

    // The samples of the run's points [k, k + 8) times (alpha_scale,
    // color_scale): false, and no samples, where all eight are transparent.
    QUILLET_FORCE_INLINE bool At(int k, __m256 alpha_scale, __m256 color_scale, Lanes& out) const
    {
        const __m256i xs = WholeAndWeight(run_.x + k * run_.step_x, x_steps_low_, x_steps_high_);
        const __m256i ys = WholeAndWeight(run_.y + k * run_.step_y, y_steps_low_, y_steps_high_);
        const __m256i x0 = _mm256_srai_epi32(xs, 8);
        const __m256i y0 = _mm256_srai_epi32(ys, 8);
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i left = Within(x0, width_), right = Within(_mm256_add_epi32(x0, one), width_);
        const __m256i upper = Within(y0, height_), lower = Within(_mm256_add_epi32(y0, one), height_);
        const __m256i at00 = _mm256_add_epi32(_mm256_mullo_epi32(y0, rowbytes_), _mm256_slli_epi32(x0, 3));
        Neighbour n[4];
        Load(at00, upper, lower, left, right, n);
        const __m256i alpha_words = _mm256_set1_epi64x(0xFFFF);
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(n[0].first, n[0].last), _mm256_or_si256(n[1].first, n[1].last)),
            _mm256_or_si256(_mm256_or_si256(n[2].first, n[2].last), _mm256_or_si256(n[3].first, n[3].last)));
        if (_mm256_testz_si256(any, alpha_words)) {
            return false;
        }
        __m256i weights[4];
        BilinearWeights(xs, ys, weights);
        out.a = _mm256_mul_ps(_mm256_set_m128(Channel<0>(n, weights, true), Channel<0>(n, weights, false)),
                              alpha_scale);
        out.r = _mm256_mul_ps(_mm256_set_m128(Channel<1>(n, weights, true), Channel<1>(n, weights, false)),
                              color_scale);
        out.g = _mm256_mul_ps(_mm256_set_m128(Channel<2>(n, weights, true), Channel<2>(n, weights, false)),
                              color_scale);
        out.b = _mm256_mul_ps(_mm256_set_m128(Channel<3>(n, weights, true), Channel<3>(n, weights, false)),
                              color_scale);
        return true;
    }

private:
    // A neighbour of eight points: four 16-bit pixels to a vector.
    struct Neighbour {
        __m256i first, last;
    };
    // Channel `Word` (0 alpha, 1 red, 2 green, 3 blue) of the samples of
    // points 0 to 3 (or, `last`, 4 to 7) as floats: alpha, or a colour
    // times its pixel's alpha, weighted and summed over the four
    // neighbours. Each pixel keeps its 64-bit lane; alpha times weight is
    // below 2^32 for any 16-bit alpha, a colour times that below 2^48, and
    // the sum below 2^50, all exact in 64-bit integers and, placed in the
    // mantissa of 2^52, in a double.
    template <int Word>
    QUILLET_FORCE_INLINE static __m128 Channel(const Neighbour* n, const __m256i* weights, bool last)
    {
        const __m256i word = _mm256_set1_epi64x(0xFFFF);
        __m256i sum = _mm256_setzero_si256();
        for (int i = 0; i < 4; ++i) {
            const __m256i pixels = last ? n[i].last : n[i].first;
            const __m128i four_weights =
                last ? _mm256_extracti128_si256(weights[i], 1) : _mm256_castsi256_si128(weights[i]);
            const __m256i weighted_alpha =
                _mm256_mul_epu32(_mm256_and_si256(pixels, word), _mm256_cvtepu32_epi64(four_weights));
            if constexpr (Word == 0) {
                sum = _mm256_add_epi64(sum, weighted_alpha);
            } else {
                const __m256i channel = _mm256_and_si256(_mm256_srli_epi64(pixels, 16 * Word), word);
                sum = _mm256_add_epi64(sum, _mm256_mul_epu32(channel, weighted_alpha));
            }
        }
        const __m256i magic_bits = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
        const __m256d exact = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(sum, magic_bits)),
                                            _mm256_castsi256_pd(magic_bits));
        return _mm256_cvtpd_ps(exact);
    }

    // The four neighbours of the eight points, whose upper left ones lie at
    // byte offsets `at00` from the base: a point's two neighbours in a row
    // are one 16-byte load where all four lie in the source, and otherwise
    // those outside it are zero (no memory is touched there). Plain loads,
    // since gathers are slow on many processors.
    QUILLET_FORCE_INLINE void Load(__m256i at00, __m256i upper, __m256i lower, __m256i left, __m256i right,
                                   Neighbour* out) const
    {
        const auto bits = [](__m256i lanes) { return _mm256_movemask_ps(_mm256_castsi256_ps(lanes)); };
        const int upper_bits = bits(upper), lower_bits = bits(lower);
        const int left_bits = bits(left), right_bits = bits(right);
        const int inside = upper_bits & lower_bits & left_bits & right_bits;
        alignas(32) int offsets[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at00);
        // Addresses as integers: an offset outside the source is never read.
        const auto pair = [](std::uintptr_t at, bool has_left, bool has_right) QUILLET_FORCE_INLINE_LAMBDA {
            const __m128i zero = _mm_setzero_si128();
            const __m128i l = has_left ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)) : zero;
            const __m128i r =
                has_right ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + sizeof(PF_Pixel16))) : zero;
            return _mm_unpacklo_epi64(l, r);
        };
        __m128i top[8], bottom[8];  // p00 p01, and p10 p11, of each point
        for (int i = 0; i < 8; ++i) {
            const std::uintptr_t at =
                base_ + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offsets[i]));
            const std::uintptr_t below = at + static_cast<std::uintptr_t>(rowbytes_scalar_);
            if ((inside >> i) & 1) {
                top[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                bottom[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below));
            } else {
                const bool has_left = (left_bits >> i) & 1, has_right = (right_bits >> i) & 1;
                const bool has_upper = (upper_bits >> i) & 1, has_lower = (lower_bits >> i) & 1;
                top[i] = pair(at, has_upper && has_left, has_upper && has_right);
                bottom[i] = pair(below, has_lower && has_left, has_lower && has_right);
            }
        }
        // Points 0 and 2 beside 1 and 3: the left neighbours of the four in
        // order are the low halves, the right ones the high halves.
        const auto split = [](const __m128i* pairs, __m256i& lefts, __m256i& rights)
                               QUILLET_FORCE_INLINE_LAMBDA {
                                   const __m256i even = _mm256_set_m128i(pairs[2], pairs[0]);
                                   const __m256i odd = _mm256_set_m128i(pairs[3], pairs[1]);
                                   lefts = _mm256_unpacklo_epi64(even, odd);
                                   rights = _mm256_unpackhi_epi64(even, odd);
                               };
        split(top, out[0].first, out[1].first);
        split(top + 4, out[0].last, out[1].last);
        split(bottom, out[2].first, out[3].first);
        split(bottom + 4, out[2].last, out[3].last);
    }

    // As EightSamples8's: the whole pixel above 8 bits of weight, less half
    // a pixel.
    QUILLET_FORCE_INLINE static __m256i WholeAndWeight(std::int64_t first, __m256i steps_low,
                                                       __m256i steps_high)
    {
        const __m256i start = _mm256_set1_epi64x(first - kCoordHalf);
        constexpr int kShift = kCoordBits - 8;
        return LowHalves(_mm256_srli_epi64(_mm256_add_epi64(start, steps_low), kShift),
                         _mm256_srli_epi64(_mm256_add_epi64(start, steps_high), kShift));
    }

    std::uintptr_t base_;
    std::ptrdiff_t rowbytes_scalar_;
    __m256i rowbytes_, width_, height_;
    SourceRun run_;
    __m256i x_steps_low_, x_steps_high_, y_steps_low_, y_steps_high_;
};

// A bilinear run of a 16-bit source onto 16-bit pixels under any affine
// map, eight pixels a step (EightSamples16); the pixels past the last whole
// eight are drawn with the last eight, only those not drawn yet being
// stored. Runs that do not fit go through DrawSpan16.
template <class Operator, class LaneOperator>
void DrawDeepSpan16(const RasterView& src, const SourceRun& run, void* dst_pixels, float alpha_scale,
                    float color_scale, const CompositeOptions& options)
{
    if (!EightSamples16::Fits(src, run)) {
        DrawSpan16<PF_Pixel16, true, Operator, LaneOperator>(src, run, dst_pixels, alpha_scale, color_scale,
                                                             options);
        return;
    }
    PF_Pixel16* out = static_cast<PF_Pixel16*>(dst_pixels);
    const EightSamples16 samples(src, run);
    const __m256 alpha_lanes = _mm256_set1_ps(alpha_scale);
    const __m256 color_lanes = _mm256_set1_ps(color_scale);
    InGroupsOfEight(run.count, [&](int k, int drawn) QUILLET_FORCE_INLINE_LAMBDA {
        Lanes sample;
        if (samples.At(k, alpha_lanes, color_lanes, sample)) {
            CompositeSamples16<LaneOperator>(sample, LanesFrom(drawn), options, out + k);
        }
    });
}
#endif

// The eight-pixel kernels, where there are some (compositing onto either
// depth; sampling eight at a time from an 8-bit source onto 8-bit pixels,
// and bilinearly from a 16-bit source onto 16-bit pixels), in place of the
// pixel-by-pixel ones.
template <class Src, bool Bilinear, class Operator>
void SelectWide(bool deep_destination, VectorKernels& kernels)
{
#if defined(__AVX2__)
    if constexpr (!Operator::kTouchesUncovered) {
        using LaneOperator = typename LaneForm<Operator>::type;
        if (deep_destination) {
            kernels.composite = &CompositeRowWide<PF_Pixel16, Operator, LaneOperator>;
            kernels.draw = &DrawSpan16<Src, Bilinear, Operator, LaneOperator>;
            if constexpr (sizeof(Src) == sizeof(PF_Pixel16) && Bilinear) {
                kernels.draw = &DrawDeepSpan16<Operator, LaneOperator>;
            }
        } else {
            kernels.composite = &CompositeRowWide<PF_Pixel, Operator, LaneOperator>;
            if constexpr (sizeof(Src) == sizeof(PF_Pixel)) {
                kernels.draw = &DrawSpan8<Bilinear, Operator, LaneOperator>;
                if constexpr (Bilinear) {
                    kernels.draw_translated = &DrawTranslatedSpan8<Operator, LaneOperator>;
                }
            }
        }
    }
#else
    (void)deep_destination;
    (void)kernels;
#endif
}

template <class Src, bool Bilinear, class Operator>
void SelectFor(bool deep_destination, VectorKernels& kernels)
{
    if (deep_destination) {
        kernels.composite = &CompositeRow<PF_Pixel16, Operator>;
        if (!Operator::kTouchesUncovered) {
            kernels.draw = &DrawSpan<Src, Bilinear, PF_Pixel16, Operator>;
            if (Bilinear) {
                kernels.draw_translated = &DrawTranslatedSpan<Src, PF_Pixel16, Operator>;
            }
        }
    } else {
        kernels.composite = &CompositeRow<PF_Pixel, Operator>;
        if (!Operator::kTouchesUncovered) {
            kernels.draw = &DrawSpan<Src, Bilinear, PF_Pixel, Operator>;
            if (Bilinear) {
                kernels.draw_translated = &DrawTranslatedSpan<Src, PF_Pixel, Operator>;
            }
        }
    }
    SelectWide<Src, Bilinear, Operator>(deep_destination, kernels);
}

template <class Src, bool Bilinear>
VectorKernels SelectForSource(bool deep_destination, PF_TransferMode mode)
{
    VectorKernels kernels;
    kernels.accumulate = &AccumulateSpan<Src, Bilinear>;
#if defined(__AVX2__)
    if constexpr (sizeof(Src) == sizeof(PF_Pixel)) {
        kernels.accumulate = &AccumulateSpan8<Bilinear>;
    }
    kernels.normalize = &NormalizeSums;
#endif
    switch (mode) {
        case PF_Xfer_IN_FRONT:
            SelectFor<Src, Bilinear, InFront>(deep_destination, kernels);
            break;
        case PF_Xfer_BEHIND:
            SelectFor<Src, Bilinear, Behind>(deep_destination, kernels);
            break;
        case PF_Xfer_ADD:
            SelectFor<Src, Bilinear, Add>(deep_destination, kernels);
            break;
        case PF_Xfer_SCREEN:
            SelectFor<Src, Bilinear, Screen>(deep_destination, kernels);
            break;
        case PF_Xfer_COPY:
            SelectFor<Src, Bilinear, Copy>(deep_destination, kernels);
            break;
        default:
            break;
    }
    return kernels;
}

}  // namespace

VectorKernels Select(bool deep_source, bool bilinear, bool deep_destination, PF_TransferMode mode)
{
    if (deep_source) {
        return bilinear ? SelectForSource<PF_Pixel16, true>(deep_destination, mode)
                        : SelectForSource<PF_Pixel16, false>(deep_destination, mode);
    }
    return bilinear ? SelectForSource<PF_Pixel, true>(deep_destination, mode)
                    : SelectForSource<PF_Pixel, false>(deep_destination, mode);
}

}  // namespace quillet::host::QUILLET_VECTOR_NS
