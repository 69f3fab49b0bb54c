// Small pictures for the imaging tests. Pixel values name their place, so a
// pixel that lands in the wrong spot says where it came from.
#pragma once

#include "host/image/Image.h"
#include "host/imaging/Pixels.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace quillet::test {

using host::BitDepth;
using host::Image;

/// An opaque picture whose red is 10 + 3x, green 10 + 3y and blue
/// (x + 10 y) mod 256, in 8 bits; the same values widened in 16 bits.
/// Sizes up to 80 x 80 keep every value distinct and below 255.
inline Image CoordinateImage(int width, int height, BitDepth depth = BitDepth::Eight)
{
    Image image(width, height, BitDepth::Eight, /*row_padding=*/12);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Row8(y)[x] =
                PF_Pixel{255, static_cast<A_u_char>(10 + 3 * x), static_cast<A_u_char>(10 + 3 * y),
                         static_cast<A_u_char>((x + 10 * y) % 256)};
        }
    }
    return image.ConvertedTo(depth);
}

/// As CoordinateImage, with an alpha that varies too (a transparent black
/// rim, a ramp inside), for tests that must see straight-alpha handling.
inline Image SoftCoordinateImage(int width, int height, BitDepth depth = BitDepth::Eight)
{
    Image image = CoordinateImage(width, height, BitDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool rim = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // A transparent pixel has no colour worth keeping: transparent black.
            image.Row8(y)[x] = rim ? PF_Pixel{} : image.Row8(y)[x];
            image.Row8(y)[x].alpha = rim ? 0 : static_cast<A_u_char>(40 + (x * 37 + y * 11) % 216);
        }
    }
    return image.ConvertedTo(depth);
}

/// Every pixel the same.
inline Image FlatImage(int width, int height, const PF_Pixel& color, BitDepth depth = BitDepth::Eight)
{
    Image image(width, height, BitDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Row8(y)[x] = color;
        }
    }
    return image.ConvertedTo(depth);
}

inline bool SameBytes(const Image& a, const Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(a.width()) * (a.deep() ? 8 : 4);
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa =
            static_cast<const std::uint8_t*>(a.data()) + static_cast<std::size_t>(y) * a.rowbytes();
        const auto* pb =
            static_cast<const std::uint8_t*>(b.data()) + static_cast<std::size_t>(y) * b.rowbytes();
        if (std::memcmp(pa, pb, row) != 0) {
            return false;
        }
    }
    return true;
}

inline PF_FloatMatrix Identity()
{
    PF_FloatMatrix m{};
    m.mat[0][0] = m.mat[1][1] = m.mat[2][2] = 1.0;
    return m;
}

/// Row-vector matrix mapping (x, y) to (a x + c y + tx, b x + d y + ty).
inline PF_FloatMatrix Affine(double a, double b, double c, double d, double tx, double ty)
{
    PF_FloatMatrix m{};
    m.mat[0][0] = a;
    m.mat[0][1] = b;
    m.mat[1][0] = c;
    m.mat[1][1] = d;
    m.mat[2][0] = tx;
    m.mat[2][1] = ty;
    m.mat[2][2] = 1.0;
    return m;
}

inline PF_CompositeMode Mode(PF_TransferMode xfer, A_u_char opacity = 255, A_u_short opacity16 = 32768)
{
    return PF_CompositeMode{xfer, 0, opacity, 0, opacity16};
}

}  // namespace quillet::test

// Pixels compared and printed by GoogleTest (the host types live in the
// global namespace, so these do too).
inline bool operator==(const PF_Pixel& a, const PF_Pixel& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline bool operator==(const PF_Pixel16& a, const PF_Pixel16& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline bool operator!=(const PF_Pixel& a, const PF_Pixel& b)
{
    return !(a == b);
}
inline bool operator!=(const PF_Pixel16& a, const PF_Pixel16& b)
{
    return !(a == b);
}

inline std::ostream& operator<<(std::ostream& os, const PF_Pixel& p)
{
    return os << "{a " << int(p.alpha) << ", r " << int(p.red) << ", g " << int(p.green) << ", b "
              << int(p.blue) << "}";
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel16& p)
{
    return os << "{a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue << "}";
}
