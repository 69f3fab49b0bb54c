/*
 * Checks a frame for the benchmark. FrameOfCopies composes a replay's copies with the layer's
 * picture. SamePixels demands an exact byte match. Compare measures how far a packed 8-bit pixman
 * buffer is from a host picture, counting only pixels that either side covers.
 */
#include "bench/FrameCheck.h"

#include "host/imaging/Transform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillet::bench {

host::Image FrameOfCopies(const host::Image& copies, const host::Image& original, bool behind_original)
{
    host::Image frame = copies;
    // Composited BEHIND, so the copies stay on top and the layer shows only where they are not
    // fully opaque.
    if (behind_original) {
        host::Image source = original;
        PF_EffectWorld destination = frame.AsWorld();
        const PF_CompositeMode behind{PF_Xfer_BEHIND, 0, 255, 0, PF_MAX_CHAN16};
        host::TransferRect(source.AsWorld(), PF_LRect{0, 0, source.width(), source.height()}, behind, 0, 0,
                           PF_Quality_HI, destination);
    }
    return frame;
}

bool SamePixels(const host::Image& a, const host::Image& b)
{
    // Differing size or depth fails before any rows are read.
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    // Only the width's pixel bytes are compared, so any padding past the end of a row is ignored.
    const std::size_t row_bytes =
        static_cast<std::size_t>(a.width()) * (a.deep() ? sizeof(PF_Pixel16) : sizeof(PF_Pixel));
    for (int y = 0; y < a.height(); ++y) {
        const void* row_a = a.deep() ? static_cast<const void*>(a.Row16(y)) : a.Row8(y);
        const void* row_b = b.deep() ? static_cast<const void*>(b.Row16(y)) : b.Row8(y);
        if (std::memcmp(row_a, row_b, row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

PictureDifference Compare(const host::Image& host_picture, const std::vector<std::uint32_t>& pixman_bits)
{
    const host::Image eight =
        host_picture.deep() ? host_picture.ConvertedTo(host::BitDepth::Eight) : host_picture;
    PictureDifference difference;
    std::int64_t channels = 0;
    double total = 0;
    std::vector<std::int64_t> pixels_apart_by(256, 0);
    for (int y = 0; y < eight.height(); ++y) {
        const PF_Pixel* row = eight.Row8(y);
        for (int x = 0; x < eight.width(); ++x) {
            const PF_Pixel& p = row[x];
            // Row-major at the image's width, with alpha in the top byte, then red, green and
            // blue.
            const std::uint32_t q = pixman_bits[static_cast<std::size_t>(y) * eight.width() + x];
            const int pixman_alpha = static_cast<int>(q >> 24);
            // Pixels empty in both pictures are skipped, so they don't dilute the mean.
            if (p.alpha == 0 && pixman_alpha == 0) {
                continue;
            }
            difference.covered_by_host += p.alpha != 0;
            difference.covered_by_pixman += pixman_alpha != 0;
            // Premultiplies host colour with rounding. For example, c = 200 at alpha 128 gives
            // (25600 + 127) / 255 = 100.
            const auto pre = [&](unsigned c) { return static_cast<int>((c * p.alpha + 127) / 255); };
            const int host_channels[4] = {p.alpha, pre(p.red), pre(p.green), pre(p.blue)};
            const int pixman_channels[4] = {pixman_alpha, static_cast<int>((q >> 16) & 0xff),
                                            static_cast<int>((q >> 8) & 0xff), static_cast<int>(q & 0xff)};
            int largest = 0;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(host_channels[c] - pixman_channels[c]);
                largest = std::max(largest, d);
                total += d;
                ++channels;
            }
            difference.max = std::max(difference.max, largest);
            // A histogram of each pixel's largest channel difference.
            ++pixels_apart_by[static_cast<std::size_t>(largest)];
        }
    }
    difference.mean = channels > 0 ? total / static_cast<double>(channels) : 0.0;
    const std::int64_t covered = channels / 4;
    std::int64_t seen = 0;
    // Finds the smallest difference that at least 99.9 % of the pixels stay within. With 10000
    // pixels, 9985 at 0 and 6 at 1, it stops at 1. With no pixels covered it stays at 0.
    while (difference.within_999 < 255 &&
           (seen + pixels_apart_by[static_cast<std::size_t>(difference.within_999)]) * 1000 < covered * 999) {
        seen += pixels_apart_by[static_cast<std::size_t>(difference.within_999)];
        ++difference.within_999;
    }
    return difference;
}

}  // namespace quillet::bench
