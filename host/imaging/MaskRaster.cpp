#include "host/imaging/MaskRaster.h"

#include "host/geometry/Flatten.h"
#include "host/imaging/CoveragePlanes.h"
#include "host/imaging/CoverageRaster.h"
#include "host/imaging/FeatherBlur.h"
#include "host/imaging/Pixels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet::host {
namespace {

// Curves are flattened to within this many pixels: a twentieth of a pixel
// is invisible in 16 bits, a quarter is enough for a draft.
constexpr double kToleranceBest = 0.05;
constexpr double kToleranceDraft = 0.25;

// The coverage plane reaches this far beyond the world at most, so that a
// feather near the world's border sees the outline outside it. A larger
// feather treats the outline beyond this margin as empty.
constexpr int kMaxFeatherMargin = 512;

// Mask values below this count as no coverage for the bounds (the running
// sums of the blur leave dust far below any channel step).
constexpr float kCoverageEpsilon = 1e-6f;

bool IsFinitePath(const BezierPath& path)
{
    for (const BezierVertex& v : path.vertices) {
        for (double c : {v.x, v.y, v.in_x, v.in_y, v.out_x, v.out_y}) {
            if (!std::isfinite(c)) return false;
        }
    }
    return true;
}

// The pixels whose coverage the feather can carry into the world.
PF_LRect CoverageRegion(const std::vector<Vec2>& polygon, const PF_EffectWorld& world, int margin_x,
                        int margin_y)
{
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const Vec2& p : polygon) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const auto clamp_to = [](double v, double low, double high) {
        return static_cast<A_long>(std::clamp(v, low, high));
    };
    const double wl = -margin_x, wt = -margin_y;
    const double wr = static_cast<double>(world.width) + margin_x,
                 wb = static_cast<double>(world.height) + margin_y;
    PF_LRect region;
    region.left = clamp_to(std::floor(left) - margin_x, wl, wr);
    region.top = clamp_to(std::floor(top) - margin_y, wt, wb);
    region.right = clamp_to(std::ceil(right) + margin_x, wl, wr);
    region.bottom = clamp_to(std::ceil(bottom) + margin_y, wt, wb);
    return region;
}

// The mask a coverage gives: limited to 0..1, inverted if asked, scaled by
// the opacity.
inline float MaskOf(float coverage, bool invert, float opacity)
{
    const float c = std::clamp(coverage, 0.0f, 1.0f);
    return (invert ? 1.0f - c : c) * opacity;
}

// A mask of exactly 1 gives every alpha back unchanged (alpha + 0.5,
// truncated), so such pixels, the inside of most masks, are not written.
template <class Pixel>
void ScaleAlpha(Pixel& pixel, float mask)
{
    if (mask == 1.0f) {
        return;
    }
    pixel.alpha =
        static_cast<typename PixelTraits<Pixel>::Channel>(static_cast<float>(pixel.alpha) * mask + 0.5f);
}

// Applies the mask to the world a row at a time. Each row in three parts:
// the columns left and right of the coverage plane, where the mask is that
// of no coverage, and the columns over it. The bounds take, row by row, the
// first and last columns whose mask is above kCoverageEpsilon.
template <class Pixel>
class MaskApplier {
public:
    MaskApplier(PF_EffectWorld& world, const PF_LRect& region, bool invert, float opacity)
        : view_(world),
          width_(world.width),
          region_(region),
          invert_(invert),
          opacity_(opacity),
          uncovered_(MaskOf(0.0f, invert, opacity)),
          bounds_{world.width, world.height, 0, 0}
    {
    }

    /// Row y of the world; `plane_row` is the coverage plane's row y (its
    /// first value that of the region's left column), or null for a row
    /// outside the region.
    void Row(int y, const float* plane_row)
    {
        Pixel* row = view_.Row(y);
        const int covered_begin = plane_row != nullptr ? std::clamp<int>(region_.left, 0, width_) : width_;
        const int covered_end = plane_row != nullptr ? std::clamp<int>(region_.right, 0, width_) : width_;
        for (int x = 0; x < covered_begin; ++x) {
            ScaleAlpha(row[x], uncovered_);
        }
        for (int x = covered_end; x < width_; ++x) {
            ScaleAlpha(row[x], uncovered_);
        }
        if (uncovered_ > kCoverageEpsilon) {
            Include(y, 0, covered_begin);
            Include(y, covered_end, width_);
        }
        if (covered_begin >= covered_end) {
            return;
        }
        const float* at_column = plane_row - region_.left;
        int first = covered_begin;
        while (first < covered_end && !(MaskOf(at_column[first], invert_, opacity_) > kCoverageEpsilon)) {
            ++first;
        }
        int end = covered_end;
        while (end > first && !(MaskOf(at_column[end - 1], invert_, opacity_) > kCoverageEpsilon)) {
            --end;
        }
        Include(y, first, end);
        for (int x = covered_begin; x < covered_end; ++x) {
            ScaleAlpha(row[x], MaskOf(at_column[x], invert_, opacity_));
        }
    }

    /// The rows [begin, end) of the world outside the region.
    void UncoveredRows(int begin, int end)
    {
        for (int y = std::max(begin, 0); y < std::min(end, view_.height); ++y) {
            Row(y, nullptr);
        }
    }

    PF_LRect Bounds() const
    {
        if (bounds_.right <= bounds_.left) {
            return PF_LRect{0, 0, 0, 0};
        }
        return bounds_;
    }

private:
    void Include(int y, int first, int end)
    {
        if (first < end) {
            bounds_.left = std::min(bounds_.left, first);
            bounds_.top = std::min(bounds_.top, y);
            bounds_.right = std::max(bounds_.right, end);
            bounds_.bottom = std::max(bounds_.bottom, y + 1);
        }
    }

    const WorldView<Pixel> view_;
    const int width_;
    const PF_LRect region_;
    const bool invert_;
    const float opacity_;
    const float uncovered_;
    PF_LRect bounds_;
};

// Rows of the coverage plane rasterised at once where the plane's rows
// do not depend on each other (no vertical feather): a band of a frame-wide
// plane stays in the cache, where the whole plane would be tens of
// megabytes of fresh memory.
constexpr int kBandRows = 32;

// The mask of `polygon` (at least two points) over `region` (not empty),
// applied to the world's rows.
template <class Pixel>
PF_LRect ApplyPolygonMask(PF_EffectWorld& world, const std::vector<Vec2>& polygon, const PF_LRect& region,
                          double sigma_x, double sigma_y, bool invert, float opacity, CoveragePlanes& planes)
{
    MaskApplier<Pixel> applier(world, region, invert, opacity);
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    const int band_rows = sigma_y > 0.0 ? height : kBandRows;
    applier.UncoveredRows(0, region.top);
    for (int band = 0; band < height; band += band_rows) {
        CoverageRaster raster(region, band, std::min(band + band_rows, height), planes.cells);
        raster.AddPolygon(polygon);
        raster.Resolve(planes.coverage);
        BlurPlane(planes.coverage, width, raster.end_row() - raster.first_row(), sigma_x, sigma_y);
        for (int row = raster.first_row(); row < raster.end_row(); ++row) {
            const int y = region.top + row;
            if (y >= 0 && y < world.height) {
                applier.Row(y, planes.coverage.data() +
                                   static_cast<std::ptrdiff_t>(row - raster.first_row()) * width);
            }
        }
    }
    applier.UncoveredRows(region.bottom, world.height);
    return applier.Bounds();
}

// The mask where nothing is covered (an open or empty outline).
template <class Pixel>
PF_LRect ApplyEmptyMask(PF_EffectWorld& world, bool invert, float opacity)
{
    MaskApplier<Pixel> applier(world, PF_LRect{0, 0, 0, 0}, invert, opacity);
    applier.UncoveredRows(0, world.height);
    return applier.Bounds();
}

}  // namespace

PF_Err MaskWorldWithPath(const BezierPath& path, double feather_x, double feather_y, bool invert,
                         double opacity, PF_Quality quality, PF_EffectWorld& world, PF_LRect* bbox)
{
    if (!IsUsableWorld(world) || !std::isfinite(feather_x) || !std::isfinite(feather_y) ||
        !std::isfinite(opacity) || !IsFinitePath(path)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const double sigma_x = FeatherSigma(feather_x);
    const double sigma_y = FeatherSigma(feather_y);
    const int margin_x = std::min(BlurReach(sigma_x), kMaxFeatherMargin);
    const int margin_y = std::min(BlurReach(sigma_y), kMaxFeatherMargin);

    // An open outline encloses nothing.
    std::vector<Vec2> polygon;
    if (path.closed && path.NumSegments() > 0) {
        polygon = FlattenPath(path, quality == PF_Quality_LO ? kToleranceDraft : kToleranceBest);
    }
    const float strength = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    const PF_LRect region =
        polygon.size() >= 2 ? CoverageRegion(polygon, world, margin_x, margin_y) : PF_LRect{0, 0, 0, 0};
    PF_LRect bounds;
    if (IsEmptyRect(region)) {
        bounds = IsDeepWorld(world) ? ApplyEmptyMask<PF_Pixel16>(world, invert, strength)
                                    : ApplyEmptyMask<PF_Pixel>(world, invert, strength);
    } else {
        CoveragePlanesLease lease;
        bounds = IsDeepWorld(world) ? ApplyPolygonMask<PF_Pixel16>(world, polygon, region, sigma_x, sigma_y,
                                                                   invert, strength, lease.planes())
                                    : ApplyPolygonMask<PF_Pixel>(world, polygon, region, sigma_x, sigma_y,
                                                                 invert, strength, lease.planes());
    }
    if (bbox != nullptr) {
        *bbox = bounds;
    }
    return PF_Err_NONE;
}

}  // namespace quillet::host
