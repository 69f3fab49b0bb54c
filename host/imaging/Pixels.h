// Pixel traits and typed views of worlds, shared by every imaging operation.
//
// A world's pixels are straight (unpremultiplied) ARGB: 8-bit channels run
// 0..255, 16-bit ones 0..32768. Operations dispatch on depth once, at their
// entry, into templates on the pixel type; nothing below that switches on
// depth again.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstddef>
#include <cstdint>

namespace quillet::host {

template <class Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
    static constexpr int kMax = PF_MAX_CHAN8;
    using Channel = A_u_char;
};

template <>
struct PixelTraits<PF_Pixel16> {
    static constexpr int kMax = PF_MAX_CHAN16;
    using Channel = A_u_short;
};

template <class Pixel>
constexpr int kChannelMax = PixelTraits<Pixel>::kMax;

inline bool IsDeepWorld(const PF_EffectWorld& world)
{
    return (world.world_flags & PF_WorldFlag_DEEP) != 0;
}

/// True when the world's fields describe pixels that can be addressed: a
/// non-negative size, rows at least as long as a row of pixels, and data
/// wherever there is at least one pixel.
inline bool IsUsableWorld(const PF_EffectWorld& world)
{
    if (world.width < 0 || world.height < 0) {
        return false;
    }
    if (world.width == 0 || world.height == 0) {
        return true;
    }
    const long pixel_size =
        IsDeepWorld(world) ? static_cast<long>(sizeof(PF_Pixel16)) : static_cast<long>(sizeof(PF_Pixel));
    return world.data != nullptr && static_cast<long>(world.rowbytes) >= pixel_size * world.width;
}

/// A world seen as rows of `Pixel`; it does not own the pixels.
template <class Pixel>
struct WorldView {
    std::uint8_t* base = nullptr;
    std::ptrdiff_t rowbytes = 0;
    int width = 0;
    int height = 0;

    explicit WorldView(const PF_EffectWorld& world)
        : base(static_cast<std::uint8_t*>(world.data)),
          rowbytes(world.rowbytes),
          width(world.width),
          height(world.height)
    {
    }

    Pixel* Row(int y) const { return reinterpret_cast<Pixel*>(base + rowbytes * y); }
    bool empty() const { return width <= 0 || height <= 0 || base == nullptr; }
};

/// Channel conversion between depths, rounding to nearest.
inline A_u_short WidenChannel(A_u_char value)
{
    return static_cast<A_u_short>((static_cast<std::uint32_t>(value) * PF_MAX_CHAN16 + PF_MAX_CHAN8 / 2) /
                                  PF_MAX_CHAN8);
}

inline A_u_char NarrowChannel(A_u_short value)
{
    const std::uint32_t narrowed =
        (static_cast<std::uint32_t>(value) * PF_MAX_CHAN8 + PF_MAX_CHAN16 / 2) / PF_MAX_CHAN16;
    return static_cast<A_u_char>(narrowed > PF_MAX_CHAN8 ? PF_MAX_CHAN8 : narrowed);
}

/// Converts a pixel to another depth (the identity when the depths agree).
template <class To, class From>
To ConvertPixel(const From& p);

template <>
inline PF_Pixel ConvertPixel<PF_Pixel, PF_Pixel>(const PF_Pixel& p)
{
    return p;
}

template <>
inline PF_Pixel16 ConvertPixel<PF_Pixel16, PF_Pixel16>(const PF_Pixel16& p)
{
    return p;
}

template <>
inline PF_Pixel16 ConvertPixel<PF_Pixel16, PF_Pixel>(const PF_Pixel& p)
{
    return PF_Pixel16{WidenChannel(p.alpha), WidenChannel(p.red), WidenChannel(p.green),
                      WidenChannel(p.blue)};
}

template <>
inline PF_Pixel ConvertPixel<PF_Pixel, PF_Pixel16>(const PF_Pixel16& p)
{
    return PF_Pixel{NarrowChannel(p.alpha), NarrowChannel(p.red), NarrowChannel(p.green),
                    NarrowChannel(p.blue)};
}

/// A rectangle clipped to [0, width) x [0, height); empty results have
/// right <= left or bottom <= top.
inline PF_LRect ClipRect(const PF_LRect& rect, int width, int height)
{
    PF_LRect out = rect;
    if (out.left < 0) out.left = 0;
    if (out.top < 0) out.top = 0;
    if (out.right > width) out.right = width;
    if (out.bottom > height) out.bottom = height;
    return out;
}

inline bool IsEmptyRect(const PF_LRect& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

}  // namespace quillet::host
