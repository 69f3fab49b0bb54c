// Arc length along Bezier segments and the points and derivatives at
// given lengths.
#include "host/geometry/PathMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillet::test {
namespace {

using host::BezierPath;
using host::BezierVertex;
using host::SegmentLengthTable;

constexpr double kPi = 3.14159265358979323846;

struct Eval {
    double x, y, dx, dy;
};

Eval At(const SegmentLengthTable& table, double length)
{
    Eval e{};
    table.Evaluate(length, &e.x, &e.y, &e.dx, &e.dy);
    return e;
}

BezierPath Line(double x0, double y0, double x1, double y1, bool thirds_handles)
{
    BezierPath path;
    path.closed = false;
    BezierVertex a{x0, y0, 0, 0, 0, 0}, b{x1, y1, 0, 0, 0, 0};
    if (thirds_handles) {
        a.out_x = (x1 - x0) / 3;
        a.out_y = (y1 - y0) / 3;
        b.in_x = -(x1 - x0) / 3;
        b.in_y = -(y1 - y0) / 3;
    }
    path.vertices = {a, b};
    return path;
}

// A circle of radius r from four quarter arcs with handles kappa r.
BezierPath Circle(double cx, double cy, double r)
{
    const double k = 0.5523 * r;
    BezierPath path;
    path.vertices = {{cx + r, cy, 0, -k, 0, k},
                     {cx, cy + r, k, 0, -k, 0},
                     {cx - r, cy, 0, k, 0, -k},
                     {cx, cy - r, -k, 0, k, 0}};
    return path;
}

// Guards against a wrong length, points placed by parameter instead of length, or a wrong derivative.
TEST(SegmentLength, StraightLineWithoutHandles)
{
    const SegmentLengthTable table(Line(0, 0, 30, 40, false), 0, 100);
    EXPECT_NEAR(table.Length(), 50.0, 1e-9);
    const Eval middle = At(table, 25);
    EXPECT_NEAR(middle.x, 15, 1e-6);
    EXPECT_NEAR(middle.y, 20, 1e-6);
    EXPECT_NEAR(middle.dx, 45, 1e-4);
    EXPECT_NEAR(middle.dy, 60, 1e-4);
    const Eval tenth = At(table, 5);
    EXPECT_NEAR(tenth.x, 3, 1e-6);
    EXPECT_NEAR(tenth.y, 4, 1e-6);
}

// Guards against a zero derivative at a handle-less vertex losing the curve's heading.
TEST(SegmentLength, VanishingDerivativeGivesTheHeading)
{
    const SegmentLengthTable table(Line(10, 10, 10, -20, false), 0, 100);
    for (double length : {0.0, table.Length()}) {
        const Eval e = At(table, length);
        EXPECT_NEAR(e.dx, 0.0, 1e-12) << length;
        EXPECT_NEAR(e.dy, -1.0, 1e-12) << length;
    }
}

// Guards against a derivative that is not d/dt of the cubic (handles at thirds give P3 - P0 everywhere).
TEST(SegmentLength, LineWithThirdHandlesHasConstantDerivative)
{
    const SegmentLengthTable table(Line(0, 0, 30, 40, true), 0, 100);
    for (double length : {0.0, 10.0, 37.5, 50.0}) {
        const Eval e = At(table, length);
        EXPECT_NEAR(e.x, 0.6 * length, 1e-6);
        EXPECT_NEAR(e.dx, 30, 1e-6);
        EXPECT_NEAR(e.dy, 40, 1e-6);
    }
}

// Guards against lengths beyond the ends being clamped instead of continuing along the end tangents.
TEST(SegmentLength, LengthsOutsideTheSegmentExtendTheEnds)
{
    const SegmentLengthTable table(Line(0, 0, 30, 40, false), 0, 100);
    const Eval before = At(table, -5);
    EXPECT_NEAR(before.x, -3, 1e-9);
    EXPECT_NEAR(before.y, -4, 1e-9);
    const Eval after = At(table, 60);
    EXPECT_NEAR(after.x, 36, 1e-9);
    EXPECT_NEAR(after.y, 48, 1e-9);
}

// Guards against arc lengths off by more than 0.1 % on a circle, or points and tangents off it.
TEST(SegmentLength, CircleQuartersMeasureTwoPiR)
{
    const BezierPath circle = Circle(50, 40, 100);
    double total = 0;
    for (int s = 0; s < 4; ++s) {
        const SegmentLengthTable table(circle, s, 100);
        total += table.Length();
        for (double f : {0.1, 0.5, 0.77}) {
            const Eval e = At(table, f * table.Length());
            const double rx = e.x - 50, ry = e.y - 40;
            EXPECT_NEAR(std::hypot(rx, ry), 100, 0.05) << "segment " << s << " at " << f;
            // The kappa arcs are not quite circles: their tangents lean by
            // up to a tenth of a degree.
            EXPECT_NEAR((rx * e.dx + ry * e.dy) / (std::hypot(rx, ry) * std::hypot(e.dx, e.dy)), 0.0, 2e-3);
        }
    }
    EXPECT_NEAR(total / (2 * kPi * 100), 1.0, 0.001);
    // The closing segment of a closed path is segment n - 1, back to vertex 0,
    // which it reaches heading down; past its end it carries straight on.
    const SegmentLengthTable closing(circle, 3, 100);
    const Eval end = At(closing, closing.Length() + 1000);
    EXPECT_NEAR(end.x, 150, 1e-6);
    EXPECT_NEAR(end.y, 1040, 1e-6);
}

// Guards against equal lengths being read as equal parameter steps on a curve that speeds up.
TEST(SegmentLength, EqualLengthsAreEquallySpacedOnACurve)
{
    BezierPath path;
    path.closed = false;
    path.vertices = {{0, 0, 0, 0, 5, 0}, {100, 0, -60, 0, 0, 0}};  // slow start, fast end
    const SegmentLengthTable table(path, 0, 100);
    EXPECT_NEAR(table.Length(), 100, 1e-6);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_NEAR(At(table, k * 10.0).x, k * 10.0, 1e-3) << k;
    }
}

}  // namespace
}  // namespace quillet::test
