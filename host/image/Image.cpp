/*
 * Owns a pixel buffer of rowbytes times height bytes and gives out row pointers and PF_EffectWorld
 * views into it. New bytes come unset from the allocator, so the constructor zeroes them, copies
 * memcpy them, and WithoutClearing leaves them to the caller.
 */
#include "host/image/Image.h"

#include "host/image/Prefault.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace quillet::host {

// Negative sizes and padding clamp to 0; width 10, 8-bit, padding 3 gives rowbytes 10 *
// sizeof(PF_Pixel) + 3.
Image::Image(int width, int height, BitDepth depth, int row_padding)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      depth_(depth),
      rowbytes_(width_ * (depth == BitDepth::Sixteen ? static_cast<int>(sizeof(PF_Pixel16))
                                                     : static_cast<int>(sizeof(PF_Pixel))) +
                (row_padding < 0 ? 0 : row_padding)),
      bytes_(static_cast<std::size_t>(rowbytes_) * static_cast<std::size_t>(height_))
{
    // Zeroing is needed since the allocator leaves bytes unset; all-zero pixels are transparent.
    PrefaultPages(bytes_.data(), bytes_.size());
    if (!bytes_.empty()) {
        std::memset(bytes_.data(), 0, bytes_.size());
    }
}

// bytes_(size) leaves the bytes unset for the single memcpy below.
Image::Image(const Image& other)
    : width_(other.width_),
      height_(other.height_),
      depth_(other.depth_),
      rowbytes_(other.rowbytes_),
      bytes_(other.bytes_.size())
{
    if (!bytes_.empty()) {
        std::memcpy(bytes_.data(), other.bytes_.data(), bytes_.size());
    }
}

Image& Image::operator=(const Image& other)
{
    // Copying before move-assigning leaves *this unchanged if the copy's allocation throws.
    if (this != &other) {
        Image copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// `bytes` is reused only at exactly rowbytes times height; otherwise a fresh, unfilled, prefaulted
// buffer replaces it.
Image Image::WithoutClearing(int width, int height, BitDepth depth, int row_padding, ImageBytes bytes)
{
    Image image;
    image.width_ = width < 0 ? 0 : width;
    image.height_ = height < 0 ? 0 : height;
    image.depth_ = depth;
    image.rowbytes_ = image.width_ * (depth == BitDepth::Sixteen ? static_cast<int>(sizeof(PF_Pixel16))
                                                                 : static_cast<int>(sizeof(PF_Pixel))) +
                      (row_padding < 0 ? 0 : row_padding);
    const std::size_t size =
        static_cast<std::size_t>(image.rowbytes_) * static_cast<std::size_t>(image.height_);
    if (bytes.size() == size) {
        image.bytes_ = std::move(bytes);
    } else {
        image.bytes_ = ImageBytes(size);
        PrefaultPages(image.bytes_.data(), size);
    }
    return image;
}

// Sizes go to zero so empty() holds afterwards; depth_ is kept.
ImageBytes Image::TakeBytes()
{
    ImageBytes bytes = std::move(bytes_);
    bytes_ = ImageBytes();
    width_ = 0;
    height_ = 0;
    rowbytes_ = 0;
    return bytes;
}

PF_EffectWorld Image::AsWorld()
{
    PF_EffectWorld world{};
    world.world_flags = PF_WorldFlag_WRITEABLE | (deep() ? PF_WorldFlag_DEEP : 0);
    world.data = bytes_.empty() ? nullptr : bytes_.data();
    world.rowbytes = rowbytes_;
    world.width = width_;
    world.height = height_;
    world.extent_hint = PF_LRect{0, 0, width_, height_};
    world.pix_aspect_ratio = PF_RationalScale{1, 1};
    return world;
}

namespace {

// Rounds v * 32768 / 255 to nearest: 255 gives 32768, 128 gives 16448.
A_u_short Widen(A_u_char v)
{
    return static_cast<A_u_short>((static_cast<A_long>(v) * PF_MAX_CHAN16 + PF_MAX_CHAN8 / 2) / PF_MAX_CHAN8);
}

A_u_char Narrow(A_u_short v)
{
    // Rounds v * 255 / 32768 to nearest: 32768 gives 255; out-of-range input like 65535 (510) is
    // clamped.
    A_long c = (static_cast<A_long>(v) * PF_MAX_CHAN8 + PF_MAX_CHAN16 / 2) / PF_MAX_CHAN16;
    return static_cast<A_u_char>(c > PF_MAX_CHAN8 ? PF_MAX_CHAN8 : c);
}

}  // namespace

Image Image::ConvertedTo(BitDepth depth) const
{
    if (depth == depth_) {
        return *this;
    }
    // The result has no row padding, whatever this image's rowbytes.
    Image out(width_, height_, depth);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (depth == BitDepth::Sixteen) {
                const PF_Pixel& p = Row8(y)[x];
                out.Row16(y)[x] = PF_Pixel16{Widen(p.alpha), Widen(p.red), Widen(p.green), Widen(p.blue)};
            } else {
                const PF_Pixel16& p = Row16(y)[x];
                out.Row8(y)[x] = PF_Pixel{Narrow(p.alpha), Narrow(p.red), Narrow(p.green), Narrow(p.blue)};
            }
        }
    }
    return out;
}

}  // namespace quillet::host
