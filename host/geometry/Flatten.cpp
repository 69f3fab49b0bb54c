#include "host/geometry/Flatten.h"

#include <algorithm>
#include <cmath>

namespace quillet::host {
namespace {

// Wang's formula for a cubic: n = sqrt(3 L / (4 tolerance)) pieces, L the
// largest second difference of the control points, keep every piece within
// the tolerance of the curve.
int PiecesFor(const Vec2 c[4], double tolerance)
{
    const double l1 = std::hypot(c[0].x - 2 * c[1].x + c[2].x, c[0].y - 2 * c[1].y + c[2].y);
    const double l2 = std::hypot(c[1].x - 2 * c[2].x + c[3].x, c[1].y - 2 * c[2].y + c[3].y);
    const double pieces = std::ceil(std::sqrt(3.0 * std::max(l1, l2) / (4.0 * tolerance)));
    if (!(pieces >= 1.0)) {
        return 1;
    }
    return pieces >= kMaxFlattenPieces ? kMaxFlattenPieces : static_cast<int>(pieces);
}

}  // namespace

std::vector<Vec2> FlattenPath(const BezierPath& path, double tolerance)
{
    std::vector<Vec2> points;
    const int segments = path.NumSegments();
    if (segments <= 0) {
        if (!path.vertices.empty()) {
            points.push_back(Vec2{path.vertices[0].x, path.vertices[0].y});
        }
        return points;
    }
    for (int s = 0; s < segments; ++s) {
        Vec2 c[4];
        path.SegmentControlPoints(s, c);
        if (s == 0) {
            points.push_back(c[0]);
        }
        const int pieces = PiecesFor(c, tolerance);
        for (int k = 1; k <= pieces; ++k) {
            const double t = static_cast<double>(k) / pieces;
            const double u = 1.0 - t;
            const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
            points.push_back(Vec2{b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
                                  b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y});
        }
    }
    if (path.closed && points.size() > 1) {
        points.pop_back();  // the closing segment ends where the polygon starts
    }
    return points;
}

}  // namespace quillet::host
