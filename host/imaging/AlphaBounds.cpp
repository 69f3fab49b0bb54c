#include "host/imaging/AlphaBounds.h"

#include "host/imaging/Pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillet::host {
namespace {

// Pixels are tested in chunks read as 64-bit words: the words of a chunk are
// ORed together and the alpha bits of the result looked at once, a loop
// the compiler can vectorise; only a chunk that holds something is looked
// at pixel by pixel.
template <class Pixel>
struct AlphaChunks {
    static constexpr int kPixelsPerWord = static_cast<int>(sizeof(std::uint64_t) / sizeof(Pixel));
    static constexpr int kWords = 4;
    static constexpr int kPixels = kWords * kPixelsPerWord;
    static_assert(kPixelsPerWord * sizeof(Pixel) == sizeof(std::uint64_t), "pixels must tile a word");

    // The bits of a word that hold its pixels' alphas.
    static std::uint64_t AlphaMask()
    {
        Pixel pixels[kPixelsPerWord]{};
        for (Pixel& p : pixels) {
            p.alpha = static_cast<decltype(p.alpha)>(~0u);
        }
        std::uint64_t mask = 0;
        std::memcpy(&mask, pixels, sizeof mask);
        return mask;
    }

    // True when a pixel of chunk [at, at + kPixels) has a non-zero alpha.
    static bool AnyIn(const Pixel* at, std::uint64_t mask)
    {
        std::uint64_t words[kWords];
        std::memcpy(words, at, sizeof words);
        std::uint64_t any = 0;
        for (std::uint64_t word : words) {
            any |= word;
        }
        return (any & mask) != 0;
    }
};

// The first column of [begin, end) whose alpha is not zero; `end` if none.
template <class Pixel>
int FirstShown(const Pixel* row, int begin, int end, std::uint64_t mask)
{
    using Chunks = AlphaChunks<Pixel>;
    int x = begin;
    while (x + Chunks::kPixels <= end && !Chunks::AnyIn(row + x, mask)) {
        x += Chunks::kPixels;
    }
    while (x < end && row[x].alpha == 0) {
        ++x;
    }
    return x;
}

// The last column of [begin, end) whose alpha is not zero; begin - 1 if none.
template <class Pixel>
int LastShown(const Pixel* row, int begin, int end, std::uint64_t mask)
{
    using Chunks = AlphaChunks<Pixel>;
    int x = end;  // columns from x on hold nothing
    while (x - Chunks::kPixels >= begin && !Chunks::AnyIn(row + x - Chunks::kPixels, mask)) {
        x -= Chunks::kPixels;
    }
    while (x > begin && row[x - 1].alpha == 0) {
        --x;
    }
    return x - 1;
}

template <class Pixel>
PF_LRect BoundsOf(const WorldView<Pixel>& view)
{
    const std::uint64_t mask = AlphaChunks<Pixel>::AlphaMask();
    const auto row_holds_something = [&](int y) {
        return FirstShown(view.Row(y), 0, view.width, mask) < view.width;
    };
    int top = 0;
    while (top < view.height && !row_holds_something(top)) {
        ++top;
    }
    if (top == view.height) {
        return PF_LRect{0, 0, 0, 0};
    }
    int bottom = view.height;
    while (!row_holds_something(bottom - 1)) {
        --bottom;
    }
    // Each row only needs looking at outside the columns already known to
    // hold something.
    int left = view.width;
    int right = 0;
    for (int y = top; y < bottom; ++y) {
        const Pixel* row = view.Row(y);
        left = FirstShown(row, 0, left, mask);
        const int last = LastShown(row, std::max(left, right), view.width, mask);
        if (last >= std::max(left, right)) {
            right = last + 1;
        }
    }
    return PF_LRect{left, top, right, bottom};
}

}  // namespace

PF_LRect AlphaBounds(const PF_EffectWorld& world)
{
    if (world.width <= 0 || world.height <= 0 || world.data == nullptr) {
        return PF_LRect{0, 0, 0, 0};
    }
    if (IsDeepWorld(world)) {
        return BoundsOf(WorldView<PF_Pixel16>(world));
    }
    return BoundsOf(WorldView<PF_Pixel>(world));
}

}  // namespace quillet::host
