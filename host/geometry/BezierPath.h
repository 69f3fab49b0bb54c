// A mask outline: cubic Bezier vertices with tangents, open or closed.
#pragma once

#include <vector>

namespace quillet::host {

struct Vec2 {
    double x = 0, y = 0;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

/// One vertex. The tangents are offsets from the vertex: the curve arrives
/// through (x + in_x, y + in_y) and leaves through (x + out_x, y + out_y).
/// Zero tangents make straight segments.
struct BezierVertex {
    double x = 0, y = 0;
    double in_x = 0, in_y = 0;
    double out_x = 0, out_y = 0;
};

/// Segment i runs from vertex i to vertex i + 1 (the last of a closed path
/// back to vertex 0) with control points vertex i + out and vertex i+1 + in.
/// An open path of n vertices has n - 1 segments, a closed one n.
struct BezierPath {
    std::vector<BezierVertex> vertices;
    bool closed = true;

    int NumSegments() const
    {
        const int n = static_cast<int>(vertices.size());
        if (n == 0) {
            return 0;
        }
        return closed ? n : n - 1;
    }

    /// The four control points of segment `index` (0 <= index < NumSegments()).
    void SegmentControlPoints(int index, Vec2 out[4]) const
    {
        const BezierVertex& a = vertices[static_cast<std::size_t>(index)];
        const BezierVertex& b = vertices[static_cast<std::size_t>((index + 1) % static_cast<int>(vertices.size()))];
        out[0] = Vec2{a.x, a.y};
        out[1] = Vec2{a.x + a.out_x, a.y + a.out_y};
        out[2] = Vec2{b.x + b.in_x, b.y + b.in_y};
        out[3] = Vec2{b.x, b.y};
    }

    /// The same path with every coordinate multiplied by `factor` (used to go
    /// from full-resolution layer pixels to downsampled pixels).
    BezierPath Scaled(double factor_x, double factor_y) const
    {
        BezierPath out = *this;
        for (BezierVertex& v : out.vertices) {
            v.x *= factor_x;
            v.in_x *= factor_x;
            v.out_x *= factor_x;
            v.y *= factor_y;
            v.in_y *= factor_y;
            v.out_y *= factor_y;
        }
        return out;
    }
};

}  // namespace quillet::host
