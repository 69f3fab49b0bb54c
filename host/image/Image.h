// An owning image buffer in the host's pixel layout (ARGB, straight alpha,
// 8-bit 0..255 or 16-bit 0..32768), and a PF_EffectWorld view of it.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quillet::host {

enum class BitDepth { Eight = 8, Sixteen = 16 };

/// An allocator that leaves new bytes as they come from the heap, so that a
/// buffer about to be filled anyway is not zeroed first.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* where) noexcept
    {
        ::new (static_cast<void*>(where)) U;
    }
    template <class U, class... Args>
    void construct(U* where, Args&&... args)
    {
        ::new (static_cast<void*>(where)) U(std::forward<Args>(args)...);
    }
};

/// The pixel bytes of an Image, rows one after another.
using ImageBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

class Image {
public:
    Image() = default;
    /// A transparent image. `row_padding` extra bytes at the end of every row
    /// (tests use it to prove code addresses rows by rowbytes).
    Image(int width, int height, BitDepth depth, int row_padding = 0);

    // Copies copy the bytes in one block (the allocator's element-wise
    // construction would take them one at a time).
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    ~Image() = default;

    /// An image whose bytes are left as they are: `bytes` when it has exactly
    /// the size the image needs (a buffer handed back for reuse), otherwise
    /// a new, unfilled buffer. The caller fills every byte it relies on.
    static Image WithoutClearing(int width, int height, BitDepth depth, int row_padding,
                                 ImageBytes bytes = {});

    /// Gives up the pixel buffer (for reuse); the image is left empty.
    ImageBytes TakeBytes();

    /// Bytes the pixel buffer holds (rowbytes x height).
    std::size_t byte_size() const { return bytes_.size(); }

    int width() const { return width_; }
    int height() const { return height_; }
    BitDepth depth() const { return depth_; }
    bool deep() const { return depth_ == BitDepth::Sixteen; }
    int rowbytes() const { return rowbytes_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    void* data() { return bytes_.data(); }
    const void* data() const { return bytes_.data(); }

    PF_Pixel* Row8(int y)
    {
        return reinterpret_cast<PF_Pixel*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }
    const PF_Pixel* Row8(int y) const
    {
        return reinterpret_cast<const PF_Pixel*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }
    PF_Pixel16* Row16(int y)
    {
        return reinterpret_cast<PF_Pixel16*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }
    const PF_Pixel16* Row16(int y) const
    {
        return reinterpret_cast<const PF_Pixel16*>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }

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
    ImageBytes bytes_;
};

}  // namespace quillet::host
