// Pixel buffers of the worlds the host makes, kept for the next world of
// the same size and depth.
//
// A render makes and disposes of thousands of small worlds per frame (one per
// brush copy) and a few frame-sized ones. Asking the heap for each means
// freshly faulted pages and a full clear every time; handing a disposed
// world's buffer to the next world of the same shape avoids both, and a world
// is cleared only when the caller asks for clear pixels.
#pragma once

#include "host/image/Image.h"

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace quillet::host {

/// What a new world's pixels must hold.
enum class WorldContents {
    Clear,     // every byte 0: transparent black
    Marked,    // every byte the host's "uncleared" marker
    Anything,  // whatever the buffer held: a reused buffer is not touched
};

class WorldPool {
public:
    /// A world-shaped image. A buffer is reused when one of the same width,
    /// height, depth and padding is idle; a new buffer is always marked when
    /// `contents` is Anything, so a picture never starts from heap garbage.
    Image Take(int width, int height, BitDepth depth, int row_padding, WorldContents contents);

    /// Hands an image's buffer back for the next Take of the same shape.
    void Give(Image image);

    /// Frees the oldest idle buffers until at most `keep_bytes` stay idle.
    void DropIdleAbove(std::size_t keep_bytes);

    /// Bytes of the buffers now out (taken and not given back), the most
    /// that were ever out at once, and the bytes of the idle buffers kept.
    std::size_t bytes_out() const;
    std::size_t peak_bytes_out() const;
    std::size_t idle_bytes() const;

private:
    using Shape = std::tuple<int, int, BitDepth, int>;  // width, height, depth, padding
    struct Idle {
        Shape shape;
        ImageBytes bytes;
    };
    using IdleList = std::list<Idle>;

    void DropOldestIdleLocked();

    mutable std::mutex mutex_;
    IdleList idle_;  // most recently given first
    std::map<Shape, std::vector<IdleList::iterator>> idle_by_shape_;
    std::size_t bytes_out_ = 0;
    std::size_t peak_bytes_out_ = 0;
    std::size_t idle_bytes_ = 0;
};

}  // namespace quillet::host
