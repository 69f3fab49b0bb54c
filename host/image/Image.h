// An owning image buffer in the host's pixel layout (ARGB, straight alpha,
// 8-bit 0..255 or 16-bit 0..32768), and a PF_EffectWorld view of it.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::host {

enum class BitDepth { Eight = 8, Sixteen = 16 };

class Image {
public:
    Image() = default;
    /// A transparent image. `row_padding` extra bytes at the end of every row
    /// (tests use it to prove code addresses rows by rowbytes).
    Image(int width, int height, BitDepth depth, int row_padding = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    BitDepth depth() const { return depth_; }
    bool deep() const { return depth_ == BitDepth::Sixteen; }
    int rowbytes() const { return rowbytes_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    void* data() { return bytes_.data(); }
    const void* data() const { return bytes_.data(); }

    PF_Pixel* Row8(int y) { return reinterpret_cast<PF_Pixel*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_); }
    const PF_Pixel* Row8(int y) const { return reinterpret_cast<const PF_Pixel*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_); }
    PF_Pixel16* Row16(int y) { return reinterpret_cast<PF_Pixel16*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_); }
    const PF_Pixel16* Row16(int y) const { return reinterpret_cast<const PF_Pixel16*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_); }

    /// A world that points into this image (it does not own the pixels):
    /// world_flags carries PF_WorldFlag_DEEP for 16-bit images, extent_hint is
    /// the whole image.
    PF_EffectWorld AsWorld();

    /// The same picture at the other depth (channels scaled and rounded).
    Image ConvertedTo(BitDepth depth) const;

private:
    int width_ = 0;
    int height_ = 0;
    BitDepth depth_ = BitDepth::Eight;
    int rowbytes_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace quillet::host
