// The coverage raster against the exact area of the outline in every pixel,
// for outlines that cross the region's borders, thin and degenerate ones and
// coordinates of any size; run under AddressSanitizer it also shows that no
// edge writes outside the cells of its row.
#include "host/geometry/Flatten.h"
#include "host/imaging/CoverageRaster.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

using host::BezierPath;
using host::BezierVertex;
using host::CoverageRaster;
using host::Vec2;

// The reference works in long double: the differences of coordinates near
// the largest double stay finite there.
struct Point {
    long double x, y;
};

// The part of `polygon` on the side of x = edge (or y = edge) that `keep`
// accepts (Sutherland-Hodgman against one line).
template <class Keep, class Cross>
std::vector<Point> ClipAgainst(const std::vector<Point>& polygon, Keep keep, Cross cross)
{
    std::vector<Point> kept;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Point& a = polygon[k];
        const Point& b = polygon[(k + 1) % polygon.size()];
        if (keep(a)) {
            kept.push_back(a);
        }
        if (keep(a) != keep(b)) {
            kept.push_back(cross(a, b));
        }
    }
    return kept;
}

// The integral of the winding number over the pixel [x, x + 1) x [y, y + 1):
// the signed area of the outline clipped to it.
long double SignedAreaInPixel(const std::vector<Point>& outline, int x, int y)
{
    const auto at_x = [](long double edge) {
        return [edge](const Point& a, const Point& b) {
            return Point{edge, a.y + (b.y - a.y) * ((edge - a.x) / (b.x - a.x))};
        };
    };
    const auto at_y = [](long double edge) {
        return [edge](const Point& a, const Point& b) {
            return Point{a.x + (b.x - a.x) * ((edge - a.y) / (b.y - a.y)), edge};
        };
    };
    const long double left = x, right = x + 1, top = y, bottom = y + 1;
    std::vector<Point> p = outline;
    p = ClipAgainst(
        p, [&](const Point& q) { return q.x >= left; }, at_x(left));
    p = ClipAgainst(
        p, [&](const Point& q) { return q.x <= right; }, at_x(right));
    p = ClipAgainst(
        p, [&](const Point& q) { return q.y >= top; }, at_y(top));
    p = ClipAgainst(
        p, [&](const Point& q) { return q.y <= bottom; }, at_y(bottom));
    long double twice = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const Point& a = p[k];
        const Point& b = p[(k + 1) % p.size()];
        twice += (a.x - left) * (b.y - top) - (b.x - left) * (a.y - top);
    }
    return twice / 2;
}

// The raster's coverage of every pixel of `region` against the exact area
// (nonzero rule: the winding integral's magnitude, at most 1).
void ExpectExactCoverage(const std::string& name, const PF_LRect& region, const std::vector<Vec2>& polygon)
{
    // Coverage comes out in single precision.
    constexpr double kTolerance = 2e-7;
    std::vector<double> cells;
    CoverageRaster raster(region, cells);
    raster.AddPolygon(polygon);
    std::vector<float> coverage;
    raster.Resolve(coverage);
    ASSERT_EQ(coverage.size(), static_cast<std::size_t>(raster.width()) * raster.height()) << name;

    std::vector<Point> outline;
    for (const Vec2& v : polygon) {
        outline.push_back(Point{std::clamp<long double>(v.x, -DBL_MAX, DBL_MAX),
                                std::clamp<long double>(v.y, -DBL_MAX, DBL_MAX)});
    }
    int wrong = 0;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            const double exact =
                polygon.size() < 3
                    ? 0.0
                    : static_cast<double>(std::min(1.0L, std::fabs(SignedAreaInPixel(outline, x, y))));
            const float got = coverage[static_cast<std::size_t>(y - region.top) * raster.width() +
                                       static_cast<std::size_t>(x - region.left)];
            if (std::fabs(got - exact) > kTolerance && wrong++ < 3) {
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") covered " << got << ", exactly "
                              << exact;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name << ": pixels off the exact area";
}

// A rectangle wider than the frame as the mask rasteriser sees it: the straight sides
// flattened into pieces whose ends stray from the row boundary y = 8 and
// y = 50 by a unit in the last place.
std::vector<Vec2> FlattenedRectangle(double left, double top, double right, double bottom)
{
    BezierPath path;
    path.vertices = {{left, top, 0, 0, 0, 0},
                     {right, top, 0, 0, 0, 0},
                     {right, bottom, 0, 0, 0, 0},
                     {left, bottom, 0, 0, 0, 0}};
    return host::FlattenPath(path, 0.05);
}

// Points along a nearly flat line from (x0, y) to (x1, y), each a unit in
// the last place above or below the row boundary y (so every piece crosses
// it), then back along y + height: a band whose edges cross the row boundary
// many times.
std::vector<Vec2> RaggedBand(double x0, double x1, double y, double height, int pieces)
{
    std::vector<Vec2> points;
    for (int k = 0; k <= pieces; ++k) {
        const double x = x0 + (x1 - x0) * k / pieces;
        points.push_back(Vec2{x, k % 2 ? std::nextafter(y, -HUGE_VAL) : std::nextafter(y, HUGE_VAL)});
    }
    for (int k = pieces; k >= 0; --k) {
        const double x = x0 + (x1 - x0) * k / pieces;
        const double edge = y + height;
        points.push_back(Vec2{x, k % 2 ? std::nextafter(edge, HUGE_VAL) : std::nextafter(edge, -HUGE_VAL)});
    }
    return points;
}

struct RasterCase {
    const char* name;
    PF_LRect region;
    std::vector<Vec2> polygon;
};

// Outlines across the region's borders, thin and degenerate ones, and
// coordinates of any size.
std::vector<RasterCase> ShapeCases()
{
    constexpr double kBig = 1e300;
    const double tiny = std::numeric_limits<double>::denorm_min();
    const PF_LRect box{0, 0, 11, 9};  // left, top, right, bottom
    const std::vector<RasterCase> cases = {
        // Across the borders of a region that starts at the world's corner.
        {"crosses the left border", box, {{-3.25, 1.5}, {6.75, 2.25}, {5.5, 7.75}, {-1.5, 6.5}}},
        {"crosses the right border", box, {{4.25, 1.5}, {14.5, 2.25}, {13.75, 7.5}, {5.5, 8.25}}},
        {"crosses the top border", box, {{2.5, -4.25}, {8.25, -1.5}, {7.5, 5.25}, {3.5, 6.5}}},
        {"crosses the bottom border", box, {{2.5, 3.25}, {8.25, 2.5}, {7.5, 12.25}, {3.5, 10.5}}},
        {"crosses left and right", box, {{-2.5, 1.25}, {13.5, 2.75}, {14.25, 6.5}, {-3.75, 7.25}}},
        {"crosses all four", box, {{-2.5, -1.25}, {13.5, -3.75}, {14.25, 11.5}, {-3.75, 12.25}}},
        {"entirely left of the region", box, {{-9.5, 1.25}, {-1.5, 2.75}, {-2.25, 6.5}, {-8.75, 7.25}}},
        {"entirely right of the region", box, {{12.5, 1.25}, {19.5, 2.75}, {18.25, 6.5}, {13.75, 7.25}}},
        {"diagonal through the region", box, {{-6.5, -5.25}, {1.5, -6.25}, {17.5, 14.75}, {9.5, 15.25}}},
        // A region off the world's corner, as a feather margin or clipping gives.
        {"region with negative origin",
         {-7, -5, 6, 4},
         {{-9.5, -3.25}, {8.25, -6.5}, {7.5, 6.25}, {-8.25, 2.5}}},
        {"region away from the origin",
         {20, 30, 29, 37},
         {{18.5, 31.25}, {31.5, 29.5}, {30.25, 36.5}, {19.5, 38.25}}},
        // The reported shape: a rectangle wider than a 23-pixel world, flattened.
        {"flattened rectangle across both sides", {0, 7, 23, 51}, FlattenedRectangle(-2, 8, 39, 50)},
        {"flattened rectangle in a one-row region", {0, 8, 23, 9}, FlattenedRectangle(-2, 8, 39, 50)},
        {"ragged band across both sides", {0, 3, 17, 9}, RaggedBand(-4.5, 21.5, 4, 3, 40)},
        {"ragged band inside", {0, 3, 17, 9}, RaggedBand(0.5, 16.5, 4, 3, 33)},
        // Thin and degenerate outlines.
        {"sliver a billionth high across both sides",
         box,
         {{-5, 4}, {16, 4}, {16, 4 + 1e-9}, {-5, 4 + 1e-9}}},
        {"needle a billionth wide", box, {{5.5, -3}, {5.5 + 1e-9, -3}, {5.5 + 1e-9, 12}, {5.5, 12}}},
        {"slanted sliver across a row boundary",
         box,
         {{-5, 3.9999999999}, {16, 4.0000000001}, {16, 4.0000000002}, {-5, 3.9999999999}}},
        {"edge flatter than a denormal", box, {{-3, 0}, {14, tiny}, {14, 5}, {-3, 5}}},
        {"all points on one line", box, {{-3, -2}, {4, 5}, {15, 16}}},
        {"two points", box, {{1, 1}, {8, 7}}},
        {"one repeated point", box, {{4.5, 4.5}, {4.5, 4.5}, {4.5, 4.5}}},
        {"zero-width region", {5, 0, 5, 9}, {{-3, 1}, {14, 1}, {14, 5}}},
        {"self-intersecting bow tie across both sides", box, {{-4, 1}, {15, 8}, {15, 1}, {-4, 8}}},
        // Coordinates of any finite size (and infinite ones, taken as the
        // largest) on edges whose crossings a double can place.
        {"huge box", box, {{-kBig, -kBig}, {kBig, -kBig}, {kBig, kBig}, {-kBig, kBig}}},
        {"box of the largest doubles",
         box,
         {{-DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX}, {DBL_MAX, DBL_MAX}, {-DBL_MAX, DBL_MAX}}},
        {"infinite box",
         box,
         {{-HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, HUGE_VAL}}},
        {"huge strip left of x = 6.25",
         box,
         {{6.25, -DBL_MAX}, {6.25, DBL_MAX}, {-DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX}}},
    };
    return cases;
}

// Guards against edges that leave the region (across its borders, or by the
// rounding of a nearly flat edge) writing outside their row's cells, and
// against coverage that misses the exact area inside the region.
TEST(CoverageRaster, CoverageIsTheExactAreaForEveryShape)
{
    for (const RasterCase& c : ShapeCases()) {
        ExpectExactCoverage(c.name, c.region, c.polygon);
    }
}

// Guards against a band of rows coming out otherwise than the same rows of
// the whole plane (an edge that starts above the band must reach it with the
// very x it has there in the whole plane): every shape of the table and
// curved outlines, cut into bands of several heights, bit for bit.
TEST(CoverageRaster, BandsGiveTheRowsOfTheWholePlaneBitForBit)
{
    std::vector<RasterCase> cases = ShapeCases();
    BezierPath blob;
    blob.closed = true;
    blob.vertices = {BezierVertex{3.3, -4.1, -9.0, 2.0, 9.0, -2.0}, BezierVertex{24.7, 9.2, 1.0, -8.0, -1.0, 8.0},
                     BezierVertex{11.1, 37.9, 8.0, 3.0, -8.0, -3.0}, BezierVertex{-6.4, 15.5, -2.0, 7.0, 2.0, -7.0}};
    cases.push_back({"curved blob across every border", PF_LRect{0, 0, 19, 31}, host::FlattenPath(blob, 0.05)});
    cases.push_back({"curved blob inside a tall region", PF_LRect{-8, -6, 27, 40}, host::FlattenPath(blob, 0.05)});
    for (const RasterCase& c : cases) {
        std::vector<double> cells;
        CoverageRaster whole(c.region, cells);
        whole.AddPolygon(c.polygon);
        std::vector<float> expected;
        whole.Resolve(expected);
        for (int band_rows : {1, 2, 3, 7, 32}) {
            for (int first = 0; first < whole.height(); first += band_rows) {
                CoverageRaster band(c.region, first, first + band_rows, cells);
                band.AddPolygon(c.polygon);
                std::vector<float> coverage;
                band.Resolve(coverage);
                const float* from = expected.data() + static_cast<std::ptrdiff_t>(first) * whole.width();
                ASSERT_EQ(coverage.size(), static_cast<std::size_t>(band.end_row() - first) * whole.width());
                ASSERT_TRUE(coverage.empty() ||
                            std::memcmp(coverage.data(), from, coverage.size() * sizeof(float)) == 0)
                    << c.name << ": rows " << first << " to " << band.end_row() << " in bands of " << band_rows;
            }
        }
    }
}

// Guards against writes outside the cells from edges whose ends lie too far
// apart for their crossings to be placed, or NaN from an overflowed curve
// (there the area is only as good as doubles allow, but every pixel still
// gets a coverage of 0..1).
TEST(CoverageRaster, CoordinatesOfAnySizeStayInsideTheCells)
{
    const double sizes[] = {0.0,    3.5,     -2.25,    1e9,      -1e17,     1e300,
                            -1e300, DBL_MAX, -DBL_MAX, HUGE_VAL, -HUGE_VAL, std::nan("")};
    std::uint32_t state = 777;
    const auto pick = [&state, &sizes] {
        state = state * 1664525u + 1013904223u;
        return sizes[(state >> 8) % std::size(sizes)];
    };
    for (int k = 0; k < 500; ++k) {
        std::vector<Vec2> polygon;
        for (int n = 0; n < 3 + k % 4; ++n) {
            polygon.push_back(Vec2{pick(), pick()});
        }
        std::vector<double> cells;
        CoverageRaster raster(PF_LRect{-2, -1, 7, 5}, cells);
        raster.AddPolygon(polygon);
        std::vector<float> coverage;
        raster.Resolve(coverage);
        for (float c : coverage) {
            ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << "polygon " << k << " gives coverage " << c;
        }
    }
}

// Guards against the rounding of nearly flat edges that cross a row boundary
// anywhere along a region's width, the first row's above all: seeded random
// bands whose top and bottom are chains of pieces with ends a few units in
// the last place off a row boundary, often across both sides, rasterised
// over the rows of their bounds (as the mask rasteriser does).
TEST(CoverageRaster, NearlyFlatEdgesAcrossRowBoundariesStayInTheirRows)
{
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / (1u << 24);
    };
    const auto near_boundary = [&](double row) {
        double y = row;
        for (int steps = static_cast<int>(next() * 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1) {
            y = std::nextafter(y, steps > 0 ? HUGE_VAL : -HUGE_VAL);
        }
        return y;
    };
    for (int k = 0; k < 400; ++k) {
        const int width = 1 + static_cast<int>(next() * 12);
        const double top = static_cast<int>(next() * 4), bottom = top + 1 + static_cast<int>(next() * 3);
        const double left = -4 + next() * (width + 2), right = left + next() * (width + 6);
        const int pieces = 1 + static_cast<int>(next() * 8);
        std::vector<Vec2> polygon;
        for (int p = 0; p <= pieces; ++p) {
            polygon.push_back(Vec2{left + (right - left) * p / pieces, near_boundary(top)});
        }
        for (int p = pieces; p >= 0; --p) {
            polygon.push_back(Vec2{left + (right - left) * p / pieces + next() - 0.5, near_boundary(bottom)});
        }
        double min_y = HUGE_VAL, max_y = -HUGE_VAL;
        for (const Vec2& v : polygon) {
            min_y = std::min(min_y, v.y);
            max_y = std::max(max_y, v.y);
        }
        const PF_LRect region{0, static_cast<A_long>(std::floor(min_y)), width,
                              static_cast<A_long>(std::ceil(max_y))};
        ExpectExactCoverage("random band " + std::to_string(k), region, polygon);
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace quillet::test
