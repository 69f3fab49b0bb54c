#include "host/imaging/Fill.h"

#include "host/imaging/Pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quillet::host {
namespace {

template <class Pixel>
void FillRows(const PF_EffectWorld& world, const PF_LRect& rect, const Pixel& color)
{
    const WorldView<Pixel> view(world);
    for (int y = rect.top; y < rect.bottom; ++y) {
        Pixel* row = view.Row(y);
        for (int x = rect.left; x < rect.right; ++x) {
            row[x] = color;
        }
    }
}

template <class Pixel>
PF_Err FillWith(PF_EffectWorld& world, const Pixel& color, const PF_LRect* rect)
{
    if (!IsUsableWorld(world)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_LRect whole{0, 0, world.width, world.height};
    const PF_LRect area = ClipRect(rect ? *rect : whole, world.width, world.height);
    if (IsEmptyRect(area)) {
        return PF_Err_NONE;
    }
    if (IsDeepWorld(world)) {
        FillRows(world, area, ConvertPixel<PF_Pixel16>(color));
    } else {
        FillRows(world, area, ConvertPixel<PF_Pixel>(color));
    }
    return PF_Err_NONE;
}

// Nearest source index for destination index `offset` of a span of
// `dst_size` pixels showing `src_size` pixels: the source pixel under the
// destination pixel's centre, floor((2 offset + 1) src_size / (2 dst_size)).
// Walked one destination pixel at a time, the quotient grows by a fixed
// whole part and a fixed remainder, so only the first index needs a division.
class NearestIndexWalk {
public:
    NearestIndexWalk(long offset, long src_size, long dst_size) : denominator_(2 * std::int64_t{dst_size})
    {
        const std::int64_t numerator = static_cast<std::int64_t>(2 * offset + 1) * src_size;
        index_ = numerator / denominator_;
        remainder_ = numerator % denominator_;
        const std::int64_t step = 2 * std::int64_t{src_size};
        whole_step_ = step / denominator_;
        remainder_step_ = step % denominator_;
    }

    long index() const { return static_cast<long>(index_); }

    void Next()
    {
        index_ += whole_step_;
        remainder_ += remainder_step_;
        if (remainder_ >= denominator_) {
            remainder_ -= denominator_;
            ++index_;
        }
    }

private:
    std::int64_t denominator_;
    std::int64_t index_ = 0;
    std::int64_t remainder_ = 0;
    std::int64_t whole_step_ = 0;
    std::int64_t remainder_step_ = 0;
};

template <class SrcPixel, class DstPixel>
void ConvertSpan(const SrcPixel* from, DstPixel* to, long count)
{
    if constexpr (std::is_same_v<SrcPixel, DstPixel>) {
        std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(DstPixel));
    } else {
        for (long i = 0; i < count; ++i) {
            to[i] = ConvertPixel<DstPixel>(from[i]);
        }
    }
}

template <class DstPixel>
void ClearSpan(DstPixel* to, long count)
{
    if (count > 0) {
        std::memset(static_cast<void*>(to), 0, static_cast<std::size_t>(count) * sizeof(DstPixel));
    }
}

bool BuffersOverlap(const PF_EffectWorld& a, const PF_EffectWorld& b)
{
    const auto* a_begin = static_cast<const std::uint8_t*>(a.data);
    const auto* b_begin = static_cast<const std::uint8_t*>(b.data);
    const auto a_end =
        reinterpret_cast<std::uintptr_t>(a_begin) + static_cast<std::size_t>(a.rowbytes) * a.height;
    const auto b_end =
        reinterpret_cast<std::uintptr_t>(b_begin) + static_cast<std::size_t>(b.rowbytes) * b.height;
    return reinterpret_cast<std::uintptr_t>(a_begin) < b_end &&
           reinterpret_cast<std::uintptr_t>(b_begin) < a_end;
}

// A copy without scaling: each destination row is a run of one source row,
// shifted by a fixed offset, with transparency where the run leaves the
// source world.
template <class SrcPixel, class DstPixel>
void CopyRowsUnscaled(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect& src_rect,
                      const PF_LRect& dst_rect, const PF_LRect& visible)
{
    const WorldView<SrcPixel> in(src);
    const WorldView<DstPixel> out(dst);
    const long shift_x = static_cast<long>(src_rect.left) - dst_rect.left;
    const long shift_y = static_cast<long>(src_rect.top) - dst_rect.top;
    // Destination columns whose source column lies inside the source world.
    const long inside_left = std::max<long>(visible.left, -shift_x);
    const long inside_right = std::max(inside_left, std::min<long>(visible.right, in.width - shift_x));
    for (int y = visible.top; y < visible.bottom; ++y) {
        DstPixel* row = out.Row(y);
        const long sy = y + shift_y;
        if (sy < 0 || sy >= in.height || inside_left >= inside_right) {
            // Nothing of the source lands on this row: the copy shows transparency.
            ClearSpan(row + visible.left, visible.right - visible.left);
            continue;
        }
        ClearSpan(row + visible.left, inside_left - visible.left);
        ConvertSpan(in.Row(static_cast<int>(sy)) + inside_left + shift_x, row + inside_left,
                    inside_right - inside_left);
        ClearSpan(row + inside_right, visible.right - inside_right);
    }
}

// A scaled copy (or one between overlapping buffers), pixel by pixel in
// reading order.
template <class SrcPixel, class DstPixel>
void CopyRowsScaled(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect& src_rect,
                    const PF_LRect& dst_rect, const PF_LRect& visible)
{
    const WorldView<SrcPixel> in(src);
    const WorldView<DstPixel> out(dst);
    const long src_w = static_cast<long>(src_rect.right) - src_rect.left;
    const long src_h = static_cast<long>(src_rect.bottom) - src_rect.top;
    const long dst_w = static_cast<long>(dst_rect.right) - dst_rect.left;
    const long dst_h = static_cast<long>(dst_rect.bottom) - dst_rect.top;
    NearestIndexWalk sy_walk(visible.top - dst_rect.top, src_h, dst_h);
    for (int y = visible.top; y < visible.bottom; ++y, sy_walk.Next()) {
        const long sy = src_rect.top + sy_walk.index();
        DstPixel* row = out.Row(y);
        const bool row_inside = sy >= 0 && sy < in.height;
        const SrcPixel* src_row = row_inside ? in.Row(static_cast<int>(sy)) : nullptr;
        NearestIndexWalk sx_walk(visible.left - dst_rect.left, src_w, dst_w);
        for (int x = visible.left; x < visible.right; ++x, sx_walk.Next()) {
            const long sx = src_rect.left + sx_walk.index();
            if (!row_inside || sx < 0 || sx >= in.width) {
                // Nothing of the source lands here: the copy shows transparency.
                row[x] = DstPixel{};
            } else {
                row[x] = ConvertPixel<DstPixel>(src_row[sx]);
            }
        }
    }
}

template <class SrcPixel, class DstPixel>
void CopyRows(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect& src_rect,
              const PF_LRect& dst_rect)
{
    const PF_LRect visible = ClipRect(dst_rect, dst.width, dst.height);
    if (IsEmptyRect(visible)) {
        return;
    }
    const bool same_size = static_cast<long>(src_rect.right) - src_rect.left ==
                               static_cast<long>(dst_rect.right) - dst_rect.left &&
                           static_cast<long>(src_rect.bottom) - src_rect.top ==
                               static_cast<long>(dst_rect.bottom) - dst_rect.top;
    // Rows copied as blocks would read pixels this copy has already written
    // when the two worlds share pixels; those go pixel by pixel in order.
    if (same_size && (src.height == 0 || src.width == 0 || !BuffersOverlap(src, dst))) {
        CopyRowsUnscaled<SrcPixel, DstPixel>(src, dst, src_rect, dst_rect, visible);
    } else {
        CopyRowsScaled<SrcPixel, DstPixel>(src, dst, src_rect, dst_rect, visible);
    }
}

}  // namespace

PF_Err FillWorld(PF_EffectWorld& world, const PF_Pixel* color, const PF_LRect* rect)
{
    return FillWith(world, color ? *color : PF_Pixel{}, rect);
}

PF_Err FillWorld16(PF_EffectWorld& world, const PF_Pixel16* color, const PF_LRect* rect)
{
    return FillWith(world, color ? *color : PF_Pixel16{}, rect);
}

// The scale is fixed by the rectangles as given; clipping only decides which
// destination pixels are written, so a rectangle that hangs over an edge of
// its world is not squeezed. Destination pixels whose source pixel lies
// outside the source world become transparent.
PF_Err CopyWorld(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect* src_rect,
                 const PF_LRect* dst_rect)
{
    if (!IsUsableWorld(src) || !IsUsableWorld(dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_LRect from = src_rect ? *src_rect : PF_LRect{0, 0, src.width, src.height};
    const PF_LRect to = dst_rect ? *dst_rect : PF_LRect{0, 0, dst.width, dst.height};
    if (IsEmptyRect(from) || IsEmptyRect(to) || dst.width == 0 || dst.height == 0) {
        return PF_Err_NONE;
    }
    const bool src_deep = IsDeepWorld(src);
    const bool dst_deep = IsDeepWorld(dst);
    if (src_deep && dst_deep) {
        CopyRows<PF_Pixel16, PF_Pixel16>(src, dst, from, to);
    } else if (src_deep) {
        CopyRows<PF_Pixel16, PF_Pixel>(src, dst, from, to);
    } else if (dst_deep) {
        CopyRows<PF_Pixel, PF_Pixel16>(src, dst, from, to);
    } else {
        CopyRows<PF_Pixel, PF_Pixel>(src, dst, from, to);
    }
    return PF_Err_NONE;
}

}  // namespace quillet::host
