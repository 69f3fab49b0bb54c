#include "host/geometry/PathMeasure.h"

#include <algorithm>
#include <cmath>

namespace quillet::host {
namespace {

constexpr int kMaxIntervals = 10000;

// Five-point Gauss-Legendre nodes and weights on [-1, 1]: exact for
// polynomials up to degree 9, so the speed |B'(t)| of a cubic (a square
// root of a quartic) is integrated to far better than a pixel per interval.
constexpr double kNodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                              0.9061798459386640};
constexpr double kWeights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                0.2369268850561891, 0.2369268850561891};

Vec2 PointOf(const Vec2 c[4], double t)
{
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    return Vec2{b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
                b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

Vec2 DerivativeOf(const Vec2 c[4], double t)
{
    const double u = 1.0 - t;
    const double d0 = 3.0 * u * u, d1 = 6.0 * u * t, d2 = 3.0 * t * t;
    return Vec2{d0 * (c[1].x - c[0].x) + d1 * (c[2].x - c[1].x) + d2 * (c[3].x - c[2].x),
                d0 * (c[1].y - c[0].y) + d1 * (c[2].y - c[1].y) + d2 * (c[3].y - c[2].y)};
}

double Speed(const Vec2 c[4], double t)
{
    const Vec2 d = DerivativeOf(c, t);
    return std::hypot(d.x, d.y);
}

double ArcLength(const Vec2 c[4], double t0, double t1)
{
    const double half = 0.5 * (t1 - t0), mid = 0.5 * (t1 + t0);
    double sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        sum += kWeights[k] * Speed(c, mid + half * kNodes[k]);
    }
    return sum * half;
}

// The direction the curve heads at t, for where its derivative vanishes
// (a vertex without a handle): the chord towards the nearest distinct
// control point, taken forwards from the start and backwards into the end.
Vec2 HeadingWhereDerivativeVanishes(const Vec2 c[4], double t)
{
    const bool at_start = t < 0.5;
    for (int k = 1; k <= 3; ++k) {
        const Vec2 from = at_start ? c[0] : c[3 - k];
        const Vec2 to = at_start ? c[k] : c[3];
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double length = std::hypot(dx, dy);
        if (length > 0.0) {
            return Vec2{dx / length, dy / length};
        }
    }
    return Vec2{};
}

}  // namespace

// A segment index outside the path gives an empty table: length 0, every
// evaluation at the origin (the caller validates indices and answers them
// with an error before it gets here).
SegmentLengthTable::SegmentLengthTable(const BezierPath& path, int segment, int frequency)
{
    if (segment >= 0 && segment < path.NumSegments()) {
        path.SegmentControlPoints(segment, control_);
    }
    const int intervals = std::clamp(frequency, 1, kMaxIntervals);
    params_.resize(static_cast<std::size_t>(intervals) + 1);
    lengths_.resize(static_cast<std::size_t>(intervals) + 1);
    params_[0] = 0.0;
    lengths_[0] = 0.0;
    for (int k = 1; k <= intervals; ++k) {
        params_[static_cast<std::size_t>(k)] = static_cast<double>(k) / intervals;
        lengths_[static_cast<std::size_t>(k)] = lengths_[static_cast<std::size_t>(k) - 1] +
                                                ArcLength(control_, params_[static_cast<std::size_t>(k) - 1],
                                                          params_[static_cast<std::size_t>(k)]);
    }
}

double SegmentLengthTable::Length() const
{
    return lengths_.back();
}

// Where the derivative of the cubic vanishes, (dx, dy) is the unit heading
// of the curve there instead of the zero vector, so that a caller taking the
// angle of the tangent never gets atan2(0, 0) at a corner vertex. Past the
// ends the point moves on along the end heading, one unit per unit of length.
void SegmentLengthTable::Evaluate(double length, double* x, double* y, double* dx, double* dy) const
{
    const auto derivative_at = [this](double t) {
        const Vec2 d = DerivativeOf(control_, t);
        if (std::hypot(d.x, d.y) > 1e-12) {
            return d;
        }
        return HeadingWhereDerivativeVanishes(control_, t);
    };
    const double total = Length();
    if (!(length >= 0.0) || length > total) {
        const bool before = !(length >= 0.0);
        const double t = before ? 0.0 : 1.0;
        const Vec2 end = PointOf(control_, t);
        const Vec2 d = derivative_at(t);
        const double norm = std::hypot(d.x, d.y);
        const double beyond = std::isfinite(length) ? (before ? length : length - total) : 0.0;
        const double ux = norm > 0.0 ? d.x / norm : 0.0, uy = norm > 0.0 ? d.y / norm : 0.0;
        *x = end.x + ux * beyond;
        *y = end.y + uy * beyond;
        *dx = d.x;
        *dy = d.y;
        return;
    }
    // The ends are exact: near a vanishing derivative the length barely
    // changes with the parameter, and a search would stop short of them.
    if (length == 0.0 || length == total) {
        const double t = length == 0.0 ? 0.0 : 1.0;
        const Vec2 p = PointOf(control_, t);
        const Vec2 d = derivative_at(t);
        *x = p.x;
        *y = p.y;
        *dx = d.x;
        *dy = d.y;
        return;
    }
    // The interval holding this length, then the parameter inside it: a
    // linear guess refined by Newton steps on the arc length.
    const auto upper = std::upper_bound(lengths_.begin(), lengths_.end(), length);
    const std::size_t k =
        upper == lengths_.end()
            ? lengths_.size() - 2
            : static_cast<std::size_t>(std::max<std::ptrdiff_t>(upper - lengths_.begin() - 1, 0));
    const double t0 = params_[k], t1 = params_[std::min(k + 1, params_.size() - 1)];
    const double l0 = lengths_[k], l1 = lengths_[std::min(k + 1, lengths_.size() - 1)];
    double t = l1 > l0 ? t0 + (t1 - t0) * (length - l0) / (l1 - l0) : t0;
    for (int iteration = 0; iteration < 3; ++iteration) {
        const double speed = Speed(control_, t);
        if (!(speed > 1e-12)) {
            break;
        }
        t = std::clamp(t - (l0 + ArcLength(control_, t0, t) - length) / speed, t0, t1);
    }
    const Vec2 p = PointOf(control_, t);
    const Vec2 d = derivative_at(t);
    *x = p.x;
    *y = p.y;
    *dx = d.x;
    *dy = d.y;
}

}  // namespace quillet::host
