// Exact-area anti-aliased coverage of polygons over a rectangle of pixels.
//
// Each polygon edge adds, to every pixel of the rows it crosses, the signed
// area it sweeps to its right; a running sum along each row then gives the
// winding-weighted area of the outline inside every pixel (the accumulation
// scheme of font-rs). Coverage is the magnitude of that sum, at most 1: the
// nonzero fill rule, with parts that overlap themselves counted once. For
// an outline that does not cross itself this is the exact area.
#pragma once

#include "host/geometry/BezierPath.h"
#include "hostapi/HostTypes.h"

#include <vector>

namespace quillet::host {

class CoverageRaster {
public:
    /// A coverage plane for the pixels of `region` (world pixel coordinates;
    /// pixel (x, y) covers [x, x + 1) x [y, y + 1)), accumulated in `cells`:
    /// storage the caller may keep for the next raster, so that a plane
    /// already faulted in is reused (its old contents are cleared here).
    CoverageRaster(const PF_LRect& region, std::vector<double>& cells);

    /// The same plane's rows [first_row, end_row) only (counted from the
    /// region's top): each of them comes out exactly as in the whole plane,
    /// in `cells` of just those rows. Rasterising a tall region a band at a
    /// time keeps the planes small.
    CoverageRaster(const PF_LRect& region, int first_row, int end_row, std::vector<double>& cells);

    /// Adds a closed polygon (the last point joins the first).
    void AddPolygon(const std::vector<Vec2>& points);

    /// Coverage 0..1 of every pixel of the rows held, row after row, into
    /// `coverage` (resized to width x rows, every value written).
    void Resolve(std::vector<float>& coverage) const;

    int width() const { return width_; }
    int height() const { return height_; }
    int first_row() const { return first_row_; }
    int end_row() const { return end_row_; }

private:
    void AddLine(Vec2 from, Vec2 to);
    // Coordinates relative to the region's top left corner from here on.
    void AddLineInRegion(double x0, double y0, double x1, double y1);
    void AddLineInsideColumns(double x0, double y0, double x1, double y1);

    PF_LRect region_;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;              // width + 2: room for edges on the right border
    int first_row_ = 0;           // the rows held: [first_row_, end_row_)
    int end_row_ = 0;
    std::vector<double>& cells_;  // signed area per pixel before the running sum
};

}  // namespace quillet::host
