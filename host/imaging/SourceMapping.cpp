/*
 * Turns world-transform matrices into exact 64-bit fixed-point source coordinates and bounds where
 * they can reach. Make divides out w, folds the +0.5 pixel-centre offset into the origin, and
 * refuses maps whose points over the area could pass 2^61. SpanOfRow then clips a row's columns to
 * the sampler's reach with integer division alone. ProjectivePoint serves perspective matrices
 * pixel by pixel. RowsReachingSource and CornerTravel bound the rows that can see a source and how
 * far its corners move.
 */
#include "host/imaging/SourceMapping.h"

#include <algorithm>
#include <cmath>

namespace quillet::host {
namespace {

// Fixed-point values stay below 2^61 so that sums of three never overflow.
constexpr double kFixedLimit = 2305843009213693952.0;  // 2^61

// C++ division truncates toward zero, so a non-exact quotient with operands of opposite signs is
// lowered: -7 / 2 gives -3, which is corrected to -4.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return -FloorDiv(-a, b);
}

// Narrows the half-open range [begin, end) to the i with low <= f0 + i * step <= high.
void NarrowToLinearRange(std::int64_t f0, std::int64_t step, std::int64_t low, std::int64_t high,
                         std::int64_t& begin, std::int64_t& end)
{
    if (step == 0) {
        if (f0 < low || f0 > high) {
            end = begin;
        }
        return;
    }
    std::int64_t first, last;
    // For step > 0, i runs from ceil((low - f0) / step) to floor((high - f0) / step). With f0 = 0,
    // step = 4, low = 5 and high = 20, that is indices 2..5, whose values are 8..20. A negative
    // step flips both inequalities, so low and high swap roles.
    if (step > 0) {
        first = CeilDiv(low - f0, step);
        last = FloorDiv(high - f0, step);
    } else {
        first = CeilDiv(high - f0, step);
        last = FloorDiv(low - f0, step);
    }
    // This intersects with the range passed in, so the x call followed by the y call keeps only
    // the columns inside both. The end may fall below the begin, which means empty.
    begin = std::max(begin, first);
    end = std::min(end, last + 1);
}

bool ToFixed(double value, std::int64_t& out)
{
    // With 24 fraction bits, 1.5 becomes 25165824. NaN, infinity and magnitudes of 2^61 or more
    // are refused.
    const double scaled = value * static_cast<double>(kCoordOne);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kFixedLimit) {
        return false;
    }
    out = std::llround(scaled);
    return true;
}

}  // namespace

bool IsFiniteMatrix(const PF_FloatMatrix& m)
{
    for (const auto& row : m.mat) {
        for (double v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

std::optional<PF_FloatMatrix> InvertMatrix(const PF_FloatMatrix& m)
{
    const auto& a = m.mat;
    // These first-row cofactors give the determinant and also the first column of the inverse (the
    // adjugate over det).
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0.0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const double inv = 1.0 / det;
    PF_FloatMatrix out{};
    out.mat[0][0] = c00 * inv;
    out.mat[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out.mat[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out.mat[1][0] = c01 * inv;
    out.mat[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out.mat[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out.mat[2][0] = c02 * inv;
    out.mat[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out.mat[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // A tiny but non-zero det can still overflow 1/det or the products, so the result is checked
    // again.
    if (!IsFiniteMatrix(out)) {
        return std::nullopt;
    }
    return out;
}

bool IsAffineMatrix(const PF_FloatMatrix& m)
{
    return m.mat[0][2] == 0.0 && m.mat[1][2] == 0.0 && m.mat[2][2] != 0.0;
}

std::optional<FixedAffineMap> FixedAffineMap::Make(const PF_FloatMatrix& m, const PF_LRect& area)
{
    if (!IsAffineMatrix(m) || !IsFiniteMatrix(m)) {
        return std::nullopt;
    }
    const double w = m.mat[2][2];
    const double xx = m.mat[0][0] / w, xy = m.mat[0][1] / w;
    const double yx = m.mat[1][0] / w, yy = m.mat[1][1] / w;
    const double tx = m.mat[2][0] / w, ty = m.mat[2][1] / w;

    FixedAffineMap map;
    // The origin is the source point of destination pixel (0, 0), whose centre is (0.5, 0.5). For
    // the identity it is 0.5, which is kCoordHalf.
    if (!ToFixed(xx, map.col_x_) || !ToFixed(xy, map.col_y_) || !ToFixed(yx, map.row_x_) ||
        !ToFixed(yy, map.row_y_) || !ToFixed(tx + 0.5 * xx + 0.5 * yx, map.origin_x_) ||
        !ToFixed(ty + 0.5 * xy + 0.5 * yy, map.origin_y_)) {
        return std::nullopt;
    }
    // Every point of the area must stay inside the fixed-point range.
    const double max_i =
        std::max(std::fabs(static_cast<double>(area.left)), std::fabs(static_cast<double>(area.right)));
    const double max_j =
        std::max(std::fabs(static_cast<double>(area.top)), std::fabs(static_cast<double>(area.bottom)));
    const double bound_x = std::fabs(static_cast<double>(map.origin_x_)) +
                           max_i * std::fabs(static_cast<double>(map.col_x_)) +
                           max_j * std::fabs(static_cast<double>(map.row_x_));
    const double bound_y = std::fabs(static_cast<double>(map.origin_y_)) +
                           max_i * std::fabs(static_cast<double>(map.col_y_)) +
                           max_j * std::fabs(static_cast<double>(map.row_y_));
    if (bound_x >= kFixedLimit || bound_y >= kFixedLimit) {
        return std::nullopt;
    }
    return map;
}

ColumnSpan FixedAffineMap::SpanOfRow(int j, ColumnSpan columns, const SourceReach& reach) const
{
    std::int64_t begin = columns.begin;
    std::int64_t end = columns.end;
    NarrowToLinearRange(origin_x_ + j * row_x_, col_x_, reach.x_low, reach.x_high, begin, end);
    NarrowToLinearRange(origin_y_ + j * row_y_, col_y_, reach.y_low, reach.y_high, begin, end);
    // An empty span is given as columns.begin..columns.begin because the narrowed int64 bounds may
    // lie outside int range.
    if (end <= begin) {
        return ColumnSpan{columns.begin, columns.begin};
    }
    return ColumnSpan{static_cast<int>(begin), static_cast<int>(end)};
}

std::optional<SourcePoint> ProjectivePoint(const PF_FloatMatrix& m, int i, int j)
{
    // A projective matrix and its negation are the same map; keep w positive
    // in front of the viewer whichever sign the caller chose.
    const double sign = m.mat[2][2] < 0.0 ? -1.0 : 1.0;
    const double x = i + 0.5;
    const double y = j + 0.5;
    // The condition !(w > 0) below also rejects a NaN w.
    const double w = sign * (x * m.mat[0][2] + y * m.mat[1][2] + m.mat[2][2]);
    if (!(w > 0.0)) {
        return std::nullopt;
    }
    const double sx = sign * (x * m.mat[0][0] + y * m.mat[1][0] + m.mat[2][0]) / w;
    const double sy = sign * (x * m.mat[0][1] + y * m.mat[1][1] + m.mat[2][1]) / w;
    SourcePoint p;
    if (!ToFixed(sx, p.x) || !ToFixed(sy, p.y)) {
        return std::nullopt;
    }
    return p;
}

std::pair<int, int> RowsReachingSource(const PF_FloatMatrix& m, int source_width, int source_height,
                                       double reach_pixels, const PF_LRect& area)
{
    return RowsReachingSource(m, PF_LRect{0, 0, source_width, source_height}, reach_pixels, area);
}

std::pair<int, int> RowsReachingSource(const PF_FloatMatrix& m, const PF_LRect& box, double reach_pixels,
                                       const PF_LRect& area)
{
    const std::pair<int, int> all{area.top, area.bottom};
    // Source-to-destination form is needed to project the box corners. A singular or perspective
    // inverse falls back to every row of the area.
    const std::optional<PF_FloatMatrix> to_dest = InvertMatrix(m);
    if (!to_dest || !IsAffineMatrix(*to_dest)) {
        return all;
    }
    const auto& d = to_dest->mat;
    // The box is grown by the reach on each side. Its affine image is a parallelogram, so the
    // destination y of its four corners bounds every row that can see it.
    const double xs[2] = {box.left - reach_pixels, box.right + reach_pixels};
    const double ys[2] = {box.top - reach_pixels, box.bottom + reach_pixels};
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (double x : xs) {
        for (double y : ys) {
            const double dest_y = (x * d[0][1] + y * d[1][1] + d[2][1]) / d[2][2];
            low = std::min(low, dest_y);
            high = std::max(high, dest_y);
        }
    }
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return all;
    }
    // Row j samples along y = j + 0.5; one row of margin absorbs rounding.
    const double first = std::floor(low - 0.5) - 1.0;
    const double last = std::ceil(high - 0.5) + 2.0;
    // Clamping happens in double before the int cast, so huge values never overflow. Top lies
    // within [area.top, area.bottom] and bottom is never below top.
    const int top =
        first <= area.top ? area.top : (first >= area.bottom ? area.bottom : static_cast<int>(first));
    const int bottom = last >= area.bottom ? area.bottom : (last <= top ? top : static_cast<int>(last));
    return {top, std::max(top, bottom)};
}

double CornerTravel(const PF_FloatMatrix& from, const PF_FloatMatrix& to, int source_width, int source_height)
{
    const double xs[2] = {0.0, static_cast<double>(source_width)};
    const double ys[2] = {0.0, static_cast<double>(source_height)};
    double travel = 0.0;
    for (double x : xs) {
        for (double y : ys) {
            const auto project = [x, y](const PF_FloatMatrix& m, double& px, double& py) {
                const double w = x * m.mat[0][2] + y * m.mat[1][2] + m.mat[2][2];
                px = (x * m.mat[0][0] + y * m.mat[1][0] + m.mat[2][0]) / w;
                py = (x * m.mat[0][1] + y * m.mat[1][1] + m.mat[2][1]) / w;
            };
            double ax, ay, bx, by;
            project(from, ax, ay);
            project(to, bx, by);
            const double distance = std::hypot(bx - ax, by - ay);
            // A corner whose w is zero yields a non-finite distance. HUGE_VAL then sends
            // StepsForTravel to its cap.
            if (std::isfinite(distance)) {
                travel = std::max(travel, distance);
            } else {
                return HUGE_VAL;
            }
        }
    }
    return travel;
}

}  // namespace quillet::host
