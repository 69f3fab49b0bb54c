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

template <class Pixel>
void ScaleAlpha(Pixel& pixel, float mask)
{
    pixel.alpha =
        static_cast<typename PixelTraits<Pixel>::Channel>(static_cast<float>(pixel.alpha) * mask + 0.5f);
}

// Each row in three parts: the columns left and right of the coverage
// plane, where the mask is that of no coverage, and the columns over it.
// The bounds take, row by row, the first and last columns whose mask is
// above kCoverageEpsilon.
template <class Pixel>
PF_LRect ApplyMask(PF_EffectWorld& world, const std::vector<float>& coverage, const PF_LRect& region,
                   bool invert, float opacity)
{
    const WorldView<Pixel> view(world);
    const int region_width = region.right - region.left;
    const float uncovered = MaskOf(0.0f, invert, opacity);
    const bool uncovered_shows = uncovered > kCoverageEpsilon;
    PF_LRect bounds{world.width, world.height, 0, 0};
    const auto include = [&](int y, int first, int end) {
        if (first < end) {
            bounds.left = std::min(bounds.left, first);
            bounds.top = std::min(bounds.top, y);
            bounds.right = std::max(bounds.right, end);
            bounds.bottom = std::max(bounds.bottom, y + 1);
        }
    };
    for (int y = 0; y < world.height; ++y) {
        Pixel* row = view.Row(y);
        const bool row_in_region = y >= region.top && y < region.bottom;
        const int covered_begin = row_in_region ? std::clamp<int>(region.left, 0, world.width) : world.width;
        const int covered_end = row_in_region ? std::clamp<int>(region.right, 0, world.width) : world.width;
        for (int x = 0; x < covered_begin; ++x) {
            ScaleAlpha(row[x], uncovered);
        }
        for (int x = covered_end; x < world.width; ++x) {
            ScaleAlpha(row[x], uncovered);
        }
        if (uncovered_shows) {
            include(y, 0, covered_begin);
            include(y, covered_end, world.width);
        }
        if (covered_begin >= covered_end) {
            continue;
        }
        const float* plane_row =
            coverage.data() + static_cast<std::ptrdiff_t>(y - region.top) * region_width - region.left;
        int first = covered_begin;
        while (first < covered_end && !(MaskOf(plane_row[first], invert, opacity) > kCoverageEpsilon)) {
            ++first;
        }
        int end = covered_end;
        while (end > first && !(MaskOf(plane_row[end - 1], invert, opacity) > kCoverageEpsilon)) {
            --end;
        }
        include(y, first, end);
        for (int x = covered_begin; x < covered_end; ++x) {
            ScaleAlpha(row[x], MaskOf(plane_row[x], invert, opacity));
        }
    }
    if (bounds.right <= bounds.left) {
        return PF_LRect{0, 0, 0, 0};
    }
    return bounds;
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
    PF_LRect region{0, 0, 0, 0};
    CoveragePlanesLease lease;
    CoveragePlanes& planes = lease.planes();
    std::vector<float>& coverage = planes.coverage;
    coverage.clear();
    if (polygon.size() >= 2) {
        region = CoverageRegion(polygon, world, margin_x, margin_y);
        if (!IsEmptyRect(region)) {
            CoverageRaster raster(region, planes.cells);
            raster.AddPolygon(polygon);
            raster.Resolve(coverage);
            BlurPlane(coverage, raster.width(), raster.height(), sigma_x, sigma_y);
        } else {
            region = PF_LRect{0, 0, 0, 0};
        }
    }
    const float strength = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    const PF_LRect bounds = IsDeepWorld(world)
                                ? ApplyMask<PF_Pixel16>(world, coverage, region, invert, strength)
                                : ApplyMask<PF_Pixel>(world, coverage, region, invert, strength);
    if (bbox != nullptr) {
        *bbox = bounds;
    }
    return PF_Err_NONE;
}

}  // namespace quillet::host
