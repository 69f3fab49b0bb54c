// World copies (fast row copies and stepped scaling) against the plain
// pixel-by-pixel copy with a division per pixel that they replace.
#include "host/imaging/Fill.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace quillet::test {
namespace {

using host::ConvertPixel;
using host::WorldView;

// The reference: every destination pixel finds its source pixel with a
// division, floor((2 offset + 1) src_size / (2 dst_size)).
long ReferenceNearestIndex(long offset, long src_size, long dst_size)
{
    return static_cast<long>((static_cast<std::int64_t>(2 * offset + 1) * src_size) /
                             (2 * static_cast<std::int64_t>(dst_size)));
}

template <class SrcPixel, class DstPixel>
void ReferenceCopyRows(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect& src_rect,
                       const PF_LRect& dst_rect)
{
    const WorldView<SrcPixel> in(src);
    const WorldView<DstPixel> out(dst);
    const long src_w = src_rect.right - src_rect.left;
    const long src_h = src_rect.bottom - src_rect.top;
    const long dst_w = dst_rect.right - dst_rect.left;
    const long dst_h = dst_rect.bottom - dst_rect.top;
    const PF_LRect visible = host::ClipRect(dst_rect, dst.width, dst.height);
    for (int y = visible.top; y < visible.bottom; ++y) {
        const long sy = src_rect.top + ReferenceNearestIndex(y - dst_rect.top, src_h, dst_h);
        DstPixel* row = out.Row(y);
        for (int x = visible.left; x < visible.right; ++x) {
            const long sx = src_rect.left + ReferenceNearestIndex(x - dst_rect.left, src_w, dst_w);
            if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) {
                row[x] = DstPixel{};
            } else {
                row[x] = ConvertPixel<DstPixel>(in.Row(static_cast<int>(sy))[sx]);
            }
        }
    }
}

void ReferenceCopyWorld(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_LRect* src_rect,
                        const PF_LRect* dst_rect)
{
    const PF_LRect from = src_rect ? *src_rect : PF_LRect{0, 0, src.width, src.height};
    const PF_LRect to = dst_rect ? *dst_rect : PF_LRect{0, 0, dst.width, dst.height};
    if (host::IsEmptyRect(from) || host::IsEmptyRect(to) || dst.width == 0 || dst.height == 0) {
        return;
    }
    const bool src_deep = host::IsDeepWorld(src);
    const bool dst_deep = host::IsDeepWorld(dst);
    if (src_deep && dst_deep) {
        ReferenceCopyRows<PF_Pixel16, PF_Pixel16>(src, dst, from, to);
    } else if (src_deep) {
        ReferenceCopyRows<PF_Pixel16, PF_Pixel>(src, dst, from, to);
    } else if (dst_deep) {
        ReferenceCopyRows<PF_Pixel, PF_Pixel16>(src, dst, from, to);
    } else {
        ReferenceCopyRows<PF_Pixel, PF_Pixel>(src, dst, from, to);
    }
}

// Every byte of the buffer, padding included, so a copy that writes past a
// row's pixels shows.
std::vector<std::uint8_t> AllBytes(const Image& image)
{
    const auto* bytes = static_cast<const std::uint8_t*>(image.data());
    return std::vector<std::uint8_t>(bytes, bytes + image.byte_size());
}

Image RandomImage(std::mt19937& rng, int width, int height, BitDepth depth, int padding)
{
    Image image = Image::WithoutClearing(width, height, depth, padding, {});
    auto* bytes = static_cast<std::uint8_t*>(image.data());
    for (std::size_t i = 0; i < image.byte_size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(rng());
    }
    return image;
}

int Uniform(std::mt19937& rng, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// A rectangle near a world of `width` x `height`: inside it, hanging over
// its edges or beside it, `rect_width` x `rect_height` when those are given.
PF_LRect RandomRect(std::mt19937& rng, int width, int height, std::optional<int> rect_width,
                    std::optional<int> rect_height, int reach)
{
    PF_LRect rect{};
    rect.left = Uniform(rng, -reach, width + 3);
    rect.top = Uniform(rng, -reach, height + 3);
    rect.right = rect.left + (rect_width ? *rect_width : Uniform(rng, 1, width + reach));
    rect.bottom = rect.top + (rect_height ? *rect_height : Uniform(rng, 1, height + reach));
    return rect;
}

struct CopyCase {
    const char* name;
    bool same_size;   // the two rectangles of one size (or both NULL on worlds of one size)
    int reach;        // how far rectangles reach beyond their worlds
    bool same_world;  // the copy reads the world it writes
};

// Guards against row copies or stepped scaling choosing other source pixels,
// converting depth differently, or touching bytes the per-pixel copy leaves.
TEST(CopyWorldExactness, MatchesThePerPixelDivisionCopy)
{
    const CopyCase cases[] = {
        {"same size", true, 6, false},
        {"same size, far off the worlds", true, 60, false},
        {"scaled", false, 6, false},
        {"scaled, far off the worlds", false, 400, false},
        {"same size within one world", true, 6, true},
        {"scaled within one world", false, 6, true},
    };
    const int paddings[] = {0, 4, 12, 16};
    std::mt19937 rng(1717);
    for (const CopyCase& c : cases) {
        for (int round = 0; round < 400; ++round) {
            const BitDepth src_depth = Uniform(rng, 0, 1) ? BitDepth::Sixteen : BitDepth::Eight;
            const BitDepth dst_depth =
                c.same_world ? src_depth : (Uniform(rng, 0, 1) ? BitDepth::Sixteen : BitDepth::Eight);
            const int src_w = Uniform(rng, 1, 40);
            const int src_h = Uniform(rng, 1, 40);
            const int dst_w = c.same_world ? src_w : Uniform(rng, 1, 40);
            const int dst_h = c.same_world ? src_h : Uniform(rng, 1, 40);
            Image src = RandomImage(rng, src_w, src_h, src_depth, paddings[Uniform(rng, 0, 3)]);
            Image expected = RandomImage(rng, dst_w, dst_h, dst_depth, paddings[Uniform(rng, 0, 3)]);
            if (c.same_world) {
                expected = src;
            }
            Image actual = expected;

            // Rectangles: both given, one given, or neither.
            const int which = Uniform(rng, 0, 3);
            PF_LRect from{};
            PF_LRect to{};
            const PF_LRect* from_ptr = nullptr;
            const PF_LRect* to_ptr = nullptr;
            if (which != 0) {
                from = RandomRect(rng, src_w, src_h, std::nullopt, std::nullopt, c.reach);
                from_ptr = which == 2 ? nullptr : &from;
            }
            const PF_LRect source_area = from_ptr ? from : PF_LRect{0, 0, src_w, src_h};
            if (which >= 2) {
                to = c.same_size ? RandomRect(rng, dst_w, dst_h, source_area.right - source_area.left,
                                              source_area.bottom - source_area.top, c.reach)
                                 : RandomRect(rng, dst_w, dst_h, std::nullopt, std::nullopt, c.reach);
                to_ptr = &to;
            }

            PF_EffectWorld expected_world = expected.AsWorld();
            PF_EffectWorld actual_world = actual.AsWorld();
            PF_EffectWorld src_world = src.AsWorld();
            ReferenceCopyWorld(c.same_world ? expected_world : src_world, expected_world, from_ptr, to_ptr);
            ASSERT_EQ(
                host::CopyWorld(c.same_world ? actual_world : src_world, actual_world, from_ptr, to_ptr),
                PF_Err_NONE);
            ASSERT_EQ(AllBytes(actual), AllBytes(expected))
                << c.name << ", round " << round << ": " << src_w << "x" << src_h << " -> " << dst_w << "x"
                << dst_h << ", from " << (from_ptr ? "" : "NULL ") << from.left << "," << from.top << ","
                << from.right << "," << from.bottom << " to " << (to_ptr ? "" : "NULL ") << to.left << ","
                << to.top << "," << to.right << "," << to.bottom;
        }
    }
}

// Guards against the stepped source index drifting from the division over
// long spans and large scale factors.
TEST(CopyWorldExactness, SteppedIndicesHoldOverLongSpans)
{
    struct Span {
        int src_size;
        int dst_size;
        int dst_left;  // where the destination rectangle starts (negative: off the world)
    };
    const Span spans[] = {{7, 1000, 0},     {1000, 7, 0},      {999, 1000, -3},   {1000, 999, 5},
                          {3, 2048, -1500}, {100000, 3, -1},   {641, 1024, -777}, {1024, 641, 0},
                          {1, 1, -1023},    {65535, 1021, -9}, {2, 3, -100000}};
    for (const Span& span : spans) {
        Image src = CoordinateImage(80, 2);
        Image expected(1024, 1, BitDepth::Eight, 4);
        Image actual(1024, 1, BitDepth::Eight, 4);
        PF_EffectWorld s = src.AsWorld();
        PF_EffectWorld e = expected.AsWorld();
        PF_EffectWorld a = actual.AsWorld();
        // A source rectangle that starts before the world's first column, so
        // indices both outside and inside the world are reached.
        const PF_LRect from{-span.src_size / 3, 0, -span.src_size / 3 + span.src_size, 2};
        const PF_LRect to{span.dst_left, 0, span.dst_left + span.dst_size, 1};
        ReferenceCopyWorld(s, e, &from, &to);
        ASSERT_EQ(host::CopyWorld(s, a, &from, &to), PF_Err_NONE);
        EXPECT_EQ(AllBytes(actual), AllBytes(expected))
            << span.src_size << " -> " << span.dst_size << " at " << span.dst_left;
    }
}

}  // namespace
}  // namespace quillet::test
