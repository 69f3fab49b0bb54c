#include "host/imaging/AlphaBounds.h"

#include "host/imaging/Pixels.h"

namespace quillet::host {
namespace {

// Whole rows are tested in chunks whose alphas are ORed together, a loop
// the compiler can vectorise; only a chunk that holds something is looked
// at pixel by pixel.
template <class Pixel>
bool AnyAlpha(const Pixel* row, int begin, int end)
{
    constexpr int kChunk = 16;
    int x = begin;
    for (; x + kChunk <= end; x += kChunk) {
        unsigned any = 0;
        for (int k = 0; k < kChunk; ++k) {
            any |= row[x + k].alpha;
        }
        if (any != 0) {
            return true;
        }
    }
    for (; x < end; ++x) {
        if (row[x].alpha != 0) {
            return true;
        }
    }
    return false;
}

template <class Pixel>
PF_LRect BoundsOf(const WorldView<Pixel>& view)
{
    int top = 0;
    while (top < view.height && !AnyAlpha(view.Row(top), 0, view.width)) {
        ++top;
    }
    if (top == view.height) {
        return PF_LRect{0, 0, 0, 0};
    }
    int bottom = view.height;
    while (!AnyAlpha(view.Row(bottom - 1), 0, view.width)) {
        --bottom;
    }
    // Each row only needs looking at outside the columns already known to
    // hold something.
    int left = view.width;
    int right = 0;
    for (int y = top; y < bottom; ++y) {
        const Pixel* row = view.Row(y);
        for (int x = 0; x < left; ++x) {
            if (row[x].alpha != 0) {
                left = x;
                break;
            }
        }
        for (int x = view.width - 1; x >= right && x >= left; --x) {
            if (row[x].alpha != 0) {
                right = x + 1;
                break;
            }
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
