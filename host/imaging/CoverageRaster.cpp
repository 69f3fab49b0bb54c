#include "host/imaging/CoverageRaster.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quillet::host {
namespace {

// An infinite coordinate (a flattened curve that overflowed) is taken as the
// largest finite one, so every edge below has finite ends.
double Finite(double v)
{
    return std::clamp(v, -DBL_MAX, DBL_MAX);
}

}  // namespace

CoverageRaster::CoverageRaster(const PF_LRect& region, std::vector<double>& cells)
    : CoverageRaster(region, 0, std::max(0, region.bottom - region.top), cells)
{
}

CoverageRaster::CoverageRaster(const PF_LRect& region, int first_row, int end_row, std::vector<double>& cells)
    : region_(region),
      width_(std::max(0, region.right - region.left)),
      height_(std::max(0, region.bottom - region.top)),
      stride_(width_ + 2),
      first_row_(std::clamp(first_row, 0, height_)),
      end_row_(std::clamp(end_row, first_row_, height_)),
      cells_(cells)
{
    cells_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(end_row_ - first_row_), 0.0);
}

void CoverageRaster::AddPolygon(const std::vector<Vec2>& points)
{
    if (points.size() < 2 || width_ == 0 || end_row_ == first_row_) {
        return;
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
        AddLine(points[k], points[(k + 1) % points.size()]);
    }
}

// An edge with a NaN end encloses nothing that could be measured: it adds
// nothing.
void CoverageRaster::AddLine(Vec2 from, Vec2 to)
{
    if (std::isnan(from.x) || std::isnan(from.y) || std::isnan(to.x) || std::isnan(to.y)) {
        return;
    }
    AddLineInRegion(Finite(from.x - region_.left), Finite(from.y - region_.top), Finite(to.x - region_.left),
                    Finite(to.y - region_.top));
}

// Pixels left of the region see an edge there as lying on the region's left
// border (everything right of it is inside), pixels right of the region never
// see it. Cutting the edge where it crosses the two borders and pressing the
// outer pieces onto them keeps the coverage of every pixel inside exact.
void CoverageRaster::AddLineInRegion(double x0, double y0, double x1, double y1)
{
    if (y0 == y1) {
        return;
    }
    if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) {
        // Ends further apart than a double holds: the two halves are not.
        const double middle_x = 0.5 * x0 + 0.5 * x1, middle_y = 0.5 * y0 + 0.5 * y1;
        AddLineInRegion(x0, y0, middle_x, middle_y);
        AddLineInRegion(middle_x, middle_y, x1, y1);
        return;
    }
    double cuts[4] = {0.0, 1.0, 1.0, 1.0};
    int count = 1;
    if (x0 != x1) {
        for (double border : {0.0, static_cast<double>(width_)}) {
            const double t = (border - x0) / (x1 - x0);
            if (t > 0.0 && t < 1.0) {
                cuts[count++] = t;
            }
        }
    }
    cuts[count++] = 1.0;
    if (count == 4 && cuts[1] > cuts[2]) {
        std::swap(cuts[1], cuts[2]);
    }
    for (int k = 0; k + 1 < count; ++k) {
        const double ta = cuts[k], tb = cuts[k + 1];
        if (tb <= ta) {
            continue;
        }
        const auto clamp_x = [this](double x) { return std::clamp(x, 0.0, static_cast<double>(width_)); };
        AddLineInsideColumns(clamp_x(x0 + (x1 - x0) * ta), y0 + (y1 - y0) * ta, clamp_x(x0 + (x1 - x0) * tb),
                             y0 + (y1 - y0) * tb);
    }
}

// Both ends lie inside the columns 0..width. The x where the edge leaves each
// row is a running sum, and its rounding can carry it past the ends (a nearly
// flat edge a hair across a row boundary overshoots by a tiny fraction of its
// width, enough to fall into the column left of the region): it is held
// inside the columns, so the cells written are always those of the row.
void CoverageRaster::AddLineInsideColumns(double x0, double y0, double x1, double y1)
{
    if (y0 == y1) {
        return;
    }
    double direction = 1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        direction = -1.0;
    }
    const double top = std::max(y0, 0.0);
    const double bottom = std::min(y1, static_cast<double>(height_));
    if (top >= bottom) {
        return;
    }
    const auto inside_columns = [this](double x) { return std::clamp(x, 0.0, static_cast<double>(width_)); };
    // Infinite for an edge flatter than a double can tell from horizontal.
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = top > y0 ? inside_columns(x0 + (top - y0) * dxdy) : x0;
    const int first_row = static_cast<int>(std::floor(top));
    // Rows past those held are never reached; rows before them are walked
    // only for the running x, so that the rows held see the same x as in
    // the whole plane.
    const int last_row = std::min(end_row_ - 1, static_cast<int>(std::ceil(bottom)) - 1);
    if (last_row < first_row_) {
        return;
    }
    for (int row = first_row; row <= last_row; ++row) {
        const double dy =
            std::min(static_cast<double>(row + 1), bottom) - std::max(static_cast<double>(row), top);
        const double x_next = inside_columns(x + dxdy * dy);
        if (row < first_row_) {
            x = x_next;
            continue;
        }
        double* cells =
            cells_.data() + static_cast<std::size_t>(row - first_row_) * static_cast<std::size_t>(stride_);
        const double d = dy * direction;
        const double left = std::min(x, x_next), right = std::max(x, x_next);
        const double left_floor = std::floor(left);
        const int left_cell = static_cast<int>(left_floor);
        const double right_ceil = std::ceil(right);
        const int right_cell = static_cast<int>(right_ceil);
        if (right_ceil <= left_floor + 1.0) {
            // The edge stays inside one pixel column on this row.
            const double middle = 0.5 * (x + x_next) - left_floor;
            cells[left_cell] += d - d * middle;
            cells[left_cell + 1] += d * middle;
        } else {
            const double inverse_width = 1.0 / (right - left);
            const double left_fraction = left - left_floor;
            const double first_area = 0.5 * inverse_width * (1.0 - left_fraction) * (1.0 - left_fraction);
            const double right_fraction = right - right_ceil + 1.0;
            const double last_area = 0.5 * inverse_width * right_fraction * right_fraction;
            cells[left_cell] += d * first_area;
            if (right_cell == left_cell + 2) {
                cells[left_cell + 1] += d * (1.0 - first_area - last_area);
            } else {
                const double second_area = inverse_width * (1.5 - left_fraction);
                cells[left_cell + 1] += d * (second_area - first_area);
                for (int c = left_cell + 2; c < right_cell - 1; ++c) {
                    cells[c] += d * inverse_width;
                }
                const double before_last = second_area + (right_cell - left_cell - 3) * inverse_width;
                cells[right_cell - 1] += d * (1.0 - before_last - last_area);
            }
            cells[right_cell] += d * last_area;
        }
        x = x_next;
    }
}

void CoverageRaster::Resolve(std::vector<float>& coverage) const
{
    const int rows = end_row_ - first_row_;
    coverage.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const double* cells =
            cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_);
        float* out = coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
        double sum = 0.0;
        for (int c = 0; c < width_; ++c) {
            sum += cells[c];
            out[c] = static_cast<float>(std::min(1.0, std::fabs(sum)));
        }
    }
}

}  // namespace quillet::host
