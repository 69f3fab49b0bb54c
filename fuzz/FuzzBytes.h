// The fuzzer's input read as a stream of small choices, front to back. Past
// its end every choice reads as zero bytes (the lowest value, false), so any
// input (the empty one too) describes a complete choice sequence, and a short
// input a simple one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::fuzz {

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }

    /// An integer from `low` to `high` (both included).
    int Int(int low, int high)
    {
        const std::uint32_t span = static_cast<std::uint32_t>(high - low) + 1;
        std::uint32_t value = Byte();
        if (span > 256) {
            value = value << 8 | Byte();
        }
        return low + static_cast<int>(value % span);
    }

    bool Bool() { return (Byte() & 1) != 0; }

    /// True in about `percent` of the inputs; false past the end.
    bool Chance(int percent) { return Byte() % 100 >= 100 - percent; }

    /// A number from `low` to `high` in 65536 steps, the ends included.
    double Number(double low, double high)
    {
        const int steps = Byte() << 8 | Byte();
        return low + (high - low) * (steps / 65535.0);
    }

    template <class T>
    const T& Pick(const std::vector<T>& choices)
    {
        return choices[static_cast<std::size_t>(Int(0, static_cast<int>(choices.size()) - 1))];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

}  // namespace quillet::fuzz
