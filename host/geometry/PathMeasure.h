// Arc length along one Bezier segment (the Path Data suite's segment calls).
#pragma once

#include "host/geometry/BezierPath.h"

#include <vector>

namespace quillet::host {

class SegmentLengthTable {
public:
    /// Tabulates segment `segment` of `path`; `frequency` (>= 1) sets the
    /// resolution: the curve parameter is cut into `frequency` equal
    /// intervals (at most 10000), each measured by Gauss-Legendre
    /// quadrature. A segment index outside the path gives an empty table.
    SegmentLengthTable(const BezierPath& path, int segment, int frequency);

    double Length() const;

    /// Point and first derivative (d/dt of the cubic) at arc length `length`
    /// from the segment's start. Lengths below 0 or above Length() continue
    /// along the end tangents. Where the derivative vanishes (a vertex
    /// without a handle) the unit heading of the curve there is given
    /// instead, so the tangent's angle is never lost.
    void Evaluate(double length, double* x, double* y, double* dx, double* dy) const;

private:
    Vec2 control_[4];
    std::vector<double> params_;   // curve parameter of each sample
    std::vector<double> lengths_;  // arc length up to each sample
};

}  // namespace quillet::host
