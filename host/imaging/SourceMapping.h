// Where a destination pixel looks in the source: the matrix of a world
// transform turned into exact fixed-point arithmetic.
//
// Pixel centres sit at integer + 0.5 on both rasters: destination pixel
// (i, j) is the point (i + 0.5, j + 0.5), and source pixel (x, y) covers
// [x, x + 1) x [y, y + 1). The identity matrix therefore maps every pixel
// onto itself exactly, and a rotation about a pixel raster's centre is
// symmetric.
//
// Source points are kept in 64-bit integers with kCoordBits fraction bits.
// For an affine matrix the point of pixel (i, j) is
//   x = origin_x + i * step_x_per_column + j * step_x_per_row
// (and likewise y), computed exactly, so stepping along a row by adding the
// per-column step gives the very same numbers as the product: the fast
// paths and the plain reference agree to the bit.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace quillet::host {

constexpr int kCoordBits = 24;
constexpr std::int64_t kCoordOne = std::int64_t{1} << kCoordBits;
constexpr std::int64_t kCoordHalf = kCoordOne / 2;

/// A source point in fixed point (kCoordBits fraction bits).
struct SourcePoint {
    std::int64_t x = 0, y = 0;
};

/// Half-open column range of one row.
struct ColumnSpan {
    int begin = 0, end = 0;
    bool empty() const { return end <= begin; }
};

/// Inclusive range of source coordinates (fixed point) at which a sampler can
/// give a non-zero sample.
struct SourceReach {
    std::int64_t x_low = 0, x_high = 0, y_low = 0, y_high = 0;
};

/// True when every entry is finite.
bool IsFiniteMatrix(const PF_FloatMatrix& m);

/// The inverse of a row-vector 3x3 matrix; nullopt when it is singular or
/// not finite.
std::optional<PF_FloatMatrix> InvertMatrix(const PF_FloatMatrix& m);

/// True when the matrix has no perspective part: column 2 is (0, 0, w), w
/// not zero.
bool IsAffineMatrix(const PF_FloatMatrix& m);

/// An affine destination-to-source map in exact fixed point.
class FixedAffineMap {
public:
    /// Nullopt when the matrix is not affine, or when some pixel of `area`
    /// would map beyond the range the fixed point can hold (about 2^37
    /// pixels): such a map shrinks or throws the source so far that no
    /// sample of it could be seen.
    static std::optional<FixedAffineMap> Make(const PF_FloatMatrix& m, const PF_LRect& area);

    SourcePoint PointAt(int i, int j) const
    {
        return SourcePoint{origin_x_ + i * col_x_ + j * row_x_, origin_y_ + i * col_y_ + j * row_y_};
    }
    std::int64_t StepXPerColumn() const { return col_x_; }
    std::int64_t StepYPerColumn() const { return col_y_; }

    /// True when the map only moves: a column step of exactly one source
    /// pixel along x and a row step of exactly one along y. Every
    /// destination pixel then sits at the same fraction of a source pixel,
    /// and neighbouring columns read neighbouring source pixels.
    bool IsTranslation() const
    {
        return col_x_ == kCoordOne && col_y_ == 0 && row_x_ == 0 && row_y_ == kCoordOne;
    }

    /// The columns of row j inside `columns` whose point lies inside `reach`.
    ColumnSpan SpanOfRow(int j, ColumnSpan columns, const SourceReach& reach) const;

private:
    std::int64_t origin_x_ = 0, origin_y_ = 0;
    std::int64_t col_x_ = 0, col_y_ = 0;
    std::int64_t row_x_ = 0, row_y_ = 0;
};

/// The source point of pixel (i, j) through a perspective matrix (the
/// division by w done in doubles); nullopt when the point is behind the
/// viewer (w <= 0) or beyond the fixed-point range.
std::optional<SourcePoint> ProjectivePoint(const PF_FloatMatrix& m, int i, int j);

/// The destination rows [first, last) that can see the source at all through
/// the affine matrix m, for a source of the given size sampled with the
/// given reach (in source pixels beyond its edges), clipped to `area`. All
/// rows of `area` when m's linear part is singular.
std::pair<int, int> RowsReachingSource(const PF_FloatMatrix& m, int source_width, int source_height,
                                       double reach_pixels, const PF_LRect& area);

/// As above, for the part `box` of the source (source pixels).
std::pair<int, int> RowsReachingSource(const PF_FloatMatrix& m, const PF_LRect& box, double reach_pixels,
                                       const PF_LRect& area);

/// The destination-space distance (pixels) that the source's corners travel
/// between two source-to-destination matrices.
double CornerTravel(const PF_FloatMatrix& from, const PF_FloatMatrix& to, int source_width,
                    int source_height);

}  // namespace quillet::host
