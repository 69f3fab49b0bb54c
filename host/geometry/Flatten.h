// Bezier outlines turned into polygons for rasterising.
#pragma once

#include "host/geometry/BezierPath.h"

#include <vector>

namespace quillet::host {

/// The outline of a closed path as a polygon (the last point joins the
/// first), every cubic split into straight pieces that stay within
/// `tolerance` pixels of the curve. Each segment gets the number of pieces
/// Wang's bound asks for (uniform in the curve parameter), at most
/// kMaxFlattenPieces. An open path gives its own polyline the same way.
std::vector<Vec2> FlattenPath(const BezierPath& path, double tolerance);

constexpr int kMaxFlattenPieces = 4096;

}  // namespace quillet::host
