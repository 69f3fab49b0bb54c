// The largest picture the host holds as one world. The scene loader refuses
// sizes past it, the PNG reader refuses files past it before taking memory,
// and the world suites answer larger requests with out-of-memory: one limit,
// so that nothing the loader accepts is refused halfway through a render.
#pragma once

#include "host/image/Image.h"

#include <cstddef>
#include <cstdint>

namespace quillet::host {

constexpr int kMaxWorldSide = 32768;
constexpr std::size_t kMaxWorldBytes = std::size_t{1} << 31;

/// Bytes of pixels of a width x height picture at `depth` (no row padding).
inline std::uint64_t PixelBytes(std::int64_t width, std::int64_t height, BitDepth depth)
{
    const std::uint64_t pixel = depth == BitDepth::Sixteen ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * pixel;
}

/// Whether the host makes a world of width x height at `depth`.
inline bool WorldFits(std::int64_t width, std::int64_t height, BitDepth depth)
{
    return width >= 0 && height >= 0 && width <= kMaxWorldSide && height <= kMaxWorldSide &&
           PixelBytes(width, height, depth) <= kMaxWorldBytes;
}

}  // namespace quillet::host
