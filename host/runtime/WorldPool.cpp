#include "host/runtime/WorldPool.h"

#include "host/runtime/HostContract.h"

#include <algorithm>
#include <cstring>

namespace quillet::host {

// The pool never holds more than the render needed at its busiest: buffers
// out plus idle buffers stay within the most that was ever out at once. A
// new buffer that would break that first drops the oldest idle ones, so a
// render whose world sizes change does not keep the old sizes around.
Image WorldPool::Take(int width, int height, BitDepth depth, int row_padding, WorldContents contents)
{
    const Shape shape{width, height, depth, row_padding};
    ImageBytes reused;
    bool fresh = true;
    {
        std::lock_guard lock(mutex_);
        auto found = idle_by_shape_.find(shape);
        if (found != idle_by_shape_.end() && !found->second.empty()) {
            const IdleList::iterator entry = found->second.back();
            found->second.pop_back();
            if (found->second.empty()) {
                idle_by_shape_.erase(found);
            }
            reused = std::move(entry->bytes);
            idle_.erase(entry);
            // Idle to out in one step: a buffer counted in neither books for
            // a moment would let another thread's peak come out too low.
            idle_bytes_ -= reused.size();
            bytes_out_ += reused.size();
            peak_bytes_out_ = std::max(peak_bytes_out_, bytes_out_);
            fresh = false;
        }
    }
    Image image = Image::WithoutClearing(width, height, depth, row_padding, std::move(reused));
    const std::size_t size = image.byte_size();
    if (fresh) {
        std::lock_guard lock(mutex_);
        bytes_out_ += size;
        peak_bytes_out_ = std::max(peak_bytes_out_, bytes_out_);
        while (idle_bytes_ > 0 && bytes_out_ + idle_bytes_ > peak_bytes_out_) {
            DropOldestIdleLocked();
        }
    }
    if (size > 0) {
        if (contents == WorldContents::Clear) {
            std::memset(image.data(), 0, size);
        } else if (contents == WorldContents::Marked || fresh) {
            std::memset(image.data(), contract::kUnclearedWorldByte, size);
        }
    }
    return image;
}

void WorldPool::Give(Image image)
{
    const Shape shape{image.width(), image.height(), image.depth(),
                      image.rowbytes() - image.width() * (image.deep() ? static_cast<int>(sizeof(PF_Pixel16))
                                                                       : static_cast<int>(sizeof(PF_Pixel)))};
    ImageBytes bytes = image.TakeBytes();
    std::lock_guard lock(mutex_);
    bytes_out_ -= std::min(bytes_out_, bytes.size());
    if (bytes.empty()) {
        return;
    }
    idle_bytes_ += bytes.size();
    idle_.push_front(Idle{shape, std::move(bytes)});
    idle_by_shape_[shape].push_back(idle_.begin());
}

void WorldPool::DropIdleAbove(std::size_t keep_bytes)
{
    std::lock_guard lock(mutex_);
    while (idle_bytes_ > keep_bytes) {
        DropOldestIdleLocked();
    }
}

void WorldPool::DropOldestIdleLocked()
{
    const IdleList::iterator oldest = std::prev(idle_.end());
    auto same_shape = idle_by_shape_.find(oldest->shape);
    // Buffers of one shape are listed in the order they were given back, so
    // the oldest of all is the first of its shape.
    same_shape->second.erase(same_shape->second.begin());
    if (same_shape->second.empty()) {
        idle_by_shape_.erase(same_shape);
    }
    idle_bytes_ -= oldest->bytes.size();
    idle_.erase(oldest);
}

std::size_t WorldPool::bytes_out() const
{
    std::lock_guard lock(mutex_);
    return bytes_out_;
}

std::size_t WorldPool::peak_bytes_out() const
{
    std::lock_guard lock(mutex_);
    return peak_bytes_out_;
}

std::size_t WorldPool::idle_bytes() const
{
    std::lock_guard lock(mutex_);
    return idle_bytes_;
}

}  // namespace quillet::host
