// Blend functions of the transfer modes: B(Cb, Cs), the colour that results
// where a source colour Cs lies on a backdrop colour Cb, before any alpha is
// taken into account. Channels are straight colours in 0..1.
//
// The formulas follow the W3C "Compositing and Blending Level 1"
// recommendation (its "Blending" chapter) wherever it defines the mode; the
// modes it does not define use the formulas published for Adobe's own
// layer modes, cited one by one below.
//
// Plain and "2" variants of difference, colour dodge and colour burn:
// - The plain modes (PF_Xfer_DIFFERENCE, _COLOR_DODGE, _COLOR_BURN) are the
//   classic ones. Their formulas have no special cases: dodge divides and
//   clamps to the channel maximum (a white source gives white even on a black
//   backdrop), burn likewise clamps to zero (a black source gives black even
//   on a white backdrop). And they blend against the backdrop's colour as if
//   the backdrop were opaque: where the backdrop is transparent, the blended
//   colour is still B(Cb, Cs), not the source colour.
// - The "2" modes (_DIFFERENCE2, _COLOR_DODGE2, _COLOR_BURN2) follow the W3C
//   definitions, special cases included (dodge of a black backdrop stays
//   black, burn of a white backdrop stays white), inside the W3C general
//   formula, where a transparent backdrop lets the source colour through.
#pragma once

#include <algorithm>
#include <cmath>

namespace quillet::host::blend {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// --- Separable modes -------------------------------------------------------

/// W3C multiply: Cb x Cs.
inline float Multiply(float cb, float cs)
{
    return cb * cs;
}

/// W3C screen: Cb + Cs - Cb x Cs.
inline float Screen(float cb, float cs)
{
    return cb + cs - cb * cs;
}

/// W3C hard-light: multiply by 2Cs up to a half, screen by 2Cs - 1 above.
inline float HardLight(float cb, float cs)
{
    return cs <= 0.5f ? Multiply(cb, 2.0f * cs) : Screen(cb, 2.0f * cs - 1.0f);
}

/// W3C overlay: HardLight with the layers swapped.
inline float Overlay(float cb, float cs)
{
    return HardLight(cs, cb);
}

/// W3C darken: min(Cb, Cs).
inline float Darken(float cb, float cs)
{
    return std::min(cb, cs);
}

/// W3C lighten: max(Cb, Cs).
inline float Lighten(float cb, float cs)
{
    return std::max(cb, cs);
}

/// W3C color-dodge: 0 when Cb is 0, 1 when Cs is 1, else min(1, Cb / (1 - Cs)).
inline float ColorDodge(float cb, float cs)
{
    if (cb <= 0.0f) return 0.0f;
    if (cs >= 1.0f) return 1.0f;
    return std::min(1.0f, cb / (1.0f - cs));
}

/// W3C color-burn: 1 when Cb is 1, 0 when Cs is 0, else 1 - min(1, (1 - Cb) / Cs).
inline float ColorBurn(float cb, float cs)
{
    if (cb >= 1.0f) return 1.0f;
    if (cs <= 0.0f) return 0.0f;
    return 1.0f - std::min(1.0f, (1.0f - cb) / cs);
}

/// Classic colour dodge: Cb / (1 - Cs) clamped to 1, a white source giving 1.
inline float ClassicColorDodge(float cb, float cs)
{
    if (cs >= 1.0f) return 1.0f;
    return std::min(1.0f, cb / (1.0f - cs));
}

/// Classic colour burn: 1 - (1 - Cb) / Cs clamped to 0, a black source giving 0.
inline float ClassicColorBurn(float cb, float cs)
{
    if (cs <= 0.0f) return 0.0f;
    return std::max(0.0f, 1.0f - (1.0f - cb) / cs);
}

/// W3C soft-light, with its D(Cb) for the lightening half.
inline float SoftLight(float cb, float cs)
{
    if (cs <= 0.5f) {
        return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    }
    const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
    return cb + (2.0f * cs - 1.0f) * (d - cb);
}

/// W3C difference: |Cb - Cs|.
inline float Difference(float cb, float cs)
{
    return std::fabs(cb - cs);
}

/// W3C exclusion: Cb + Cs - 2 Cb Cs.
inline float Exclusion(float cb, float cs)
{
    return cb + cs - 2.0f * cb * cs;
}

/// Adobe linear dodge: Cb + Cs clamped to 1.
inline float LinearDodge(float cb, float cs)
{
    return std::min(1.0f, cb + cs);
}

/// Adobe linear burn: Cb + Cs - 1 clamped to 0.
inline float LinearBurn(float cb, float cs)
{
    return std::max(0.0f, cb + cs - 1.0f);
}

/// Adobe linear light: Cb + 2 Cs - 1 clamped to 0..1 (linear burn below a
/// half, linear dodge above).
inline float LinearLight(float cb, float cs)
{
    return Clamp01(cb + 2.0f * cs - 1.0f);
}

/// Adobe vivid light: colour burn by 2 Cs below a half, colour dodge by
/// 2 Cs - 1 above (the W3C dodge and burn).
inline float VividLight(float cb, float cs)
{
    return cs <= 0.5f ? ColorBurn(cb, 2.0f * cs) : ColorDodge(cb, 2.0f * cs - 1.0f);
}

/// Adobe pin light: darken with 2 Cs below a half, lighten with 2 Cs - 1 above.
inline float PinLight(float cb, float cs)
{
    return cs <= 0.5f ? std::min(cb, 2.0f * cs) : std::max(cb, 2.0f * cs - 1.0f);
}

/// Adobe hard mix: 1 where Cb + Cs reaches 1, else 0.
inline float HardMix(float cb, float cs)
{
    return cb + cs >= 1.0f ? 1.0f : 0.0f;
}

// --- Non-separable modes (W3C "Non-separable blend modes") -------------------

/// W3C Lum: 0.3 R + 0.59 G + 0.11 B.
inline float Lum(const Rgb& c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

/// W3C ClipColor: brings a colour back into 0..1 keeping its luminosity.
inline Rgb ClipColor(Rgb c)
{
    const float l = Lum(c);
    const float n = std::min(c.r, std::min(c.g, c.b));
    const float x = std::max(c.r, std::max(c.g, c.b));
    if (n < 0.0f) {
        const float k = l / (l - n);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1.0f) {
        const float k = (1.0f - l) / (x - l);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return Rgb{Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)};
}

/// W3C SetLum: shifts a colour to luminosity l.
inline Rgb SetLum(const Rgb& c, float l)
{
    const float d = l - Lum(c);
    return ClipColor(Rgb{c.r + d, c.g + d, c.b + d});
}

/// W3C Sat: max - min of the channels.
inline float Sat(const Rgb& c)
{
    return std::max(c.r, std::max(c.g, c.b)) - std::min(c.r, std::min(c.g, c.b));
}

/// W3C SetSat: stretches the channels so that max - min is s, keeping their order.
inline Rgb SetSat(const Rgb& c, float s)
{
    float ch[3] = {c.r, c.g, c.b};
    int lo = 0, mid = 1, hi = 2;
    if (ch[lo] > ch[mid]) std::swap(lo, mid);
    if (ch[mid] > ch[hi]) std::swap(mid, hi);
    if (ch[lo] > ch[mid]) std::swap(lo, mid);
    float out[3];
    if (ch[hi] > ch[lo]) {
        out[mid] = (ch[mid] - ch[lo]) * s / (ch[hi] - ch[lo]);
        out[hi] = s;
    } else {
        out[mid] = 0.0f;
        out[hi] = 0.0f;
    }
    out[lo] = 0.0f;
    return Rgb{out[0], out[1], out[2]};
}

/// W3C hue: SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb)).
inline Rgb Hue(const Rgb& cb, const Rgb& cs)
{
    return SetLum(SetSat(cs, Sat(cb)), Lum(cb));
}

/// W3C saturation: SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb)).
inline Rgb Saturation(const Rgb& cb, const Rgb& cs)
{
    return SetLum(SetSat(cb, Sat(cs)), Lum(cb));
}

/// W3C color: SetLum(Cs, Lum(Cb)).
inline Rgb Color(const Rgb& cb, const Rgb& cs)
{
    return SetLum(cs, Lum(cb));
}

/// W3C luminosity: SetLum(Cb, Lum(Cs)).
inline Rgb Luminosity(const Rgb& cb, const Rgb& cs)
{
    return SetLum(cb, Lum(cs));
}

/// Adobe lighter colour: the whole colour of higher W3C Lum (the backdrop on a tie).
inline Rgb LighterColor(const Rgb& cb, const Rgb& cs)
{
    return Lum(cs) > Lum(cb) ? cs : cb;
}

/// Adobe darker colour: the whole colour of lower W3C Lum (the backdrop on a tie).
inline Rgb DarkerColor(const Rgb& cb, const Rgb& cs)
{
    return Lum(cs) < Lum(cb) ? cs : cb;
}

}  // namespace quillet::host::blend
