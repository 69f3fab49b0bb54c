#include "host/geometry/PathMeasure.h"

namespace quillet::host {

SegmentLengthTable::SegmentLengthTable(const BezierPath& path, int segment, int frequency)
{
    (void)path; (void)segment; (void)frequency;
}

double SegmentLengthTable::Length() const { return 0.0; }

void SegmentLengthTable::Evaluate(double length, double* x, double* y, double* dx, double* dy) const
{
    (void)length;
    *x = *y = *dx = *dy = 0.0;
}

}  // namespace quillet::host
