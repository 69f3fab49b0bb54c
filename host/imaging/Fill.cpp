#include "host/imaging/Fill.h"

#include "host/imaging/Pixels.h"

#include <cstdint>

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
// destination pixel's centre.
long NearestIndex(long offset, long src_size, long dst_size)
{
    return static_cast<long>((static_cast<std::int64_t>(2 * offset + 1) * src_size) /
                             (2 * static_cast<std::int64_t>(dst_size)));
}

template <class SrcPixel, class DstPixel>
void CopyRows(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect& src_rect,
              const PF_LRect& dst_rect)
{
    const WorldView<SrcPixel> in(src);
    const WorldView<DstPixel> out(dst);
    const long src_w = src_rect.right - src_rect.left;
    const long src_h = src_rect.bottom - src_rect.top;
    const long dst_w = dst_rect.right - dst_rect.left;
    const long dst_h = dst_rect.bottom - dst_rect.top;
    const PF_LRect visible = ClipRect(dst_rect, dst.width, dst.height);
    for (int y = visible.top; y < visible.bottom; ++y) {
        const long sy = src_rect.top + NearestIndex(y - dst_rect.top, src_h, dst_h);
        DstPixel* row = out.Row(y);
        for (int x = visible.left; x < visible.right; ++x) {
            const long sx = src_rect.left + NearestIndex(x - dst_rect.left, src_w, dst_w);
            if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) {
                // Nothing of the source lands here: the copy shows transparency.
                row[x] = DstPixel{};
            } else {
                row[x] = ConvertPixel<DstPixel>(in.Row(static_cast<int>(sy))[sx]);
            }
        }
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
