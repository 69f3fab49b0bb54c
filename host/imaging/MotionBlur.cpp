/*
 * Builds the destination-to-source matrices for the sub-steps of a motion-blurred transform. Both
 * ends are inverted to source-to-destination form. The corner travel between them sets the step
 * count, and each interior step blends the forward matrices and inverts the blend back. If either
 * end cannot be inverted, plain blends of the given matrices are used instead.
 */
#include "host/imaging/MotionBlur.h"

#include "host/imaging/SourceMapping.h"

#include <algorithm>
#include <cmath>

namespace quillet::host {
namespace {

// Entry-wise linear interpolation: t = 0 gives a, t = 1 gives b.
PF_FloatMatrix Blend(const PF_FloatMatrix& a, const PF_FloatMatrix& b, double t)
{
    PF_FloatMatrix out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.mat[r][c] = a.mat[r][c] + (b.mat[r][c] - a.mat[r][c]) * t;
        }
    }
    return out;
}

// Gives one step per pixel of travel, rounded up, plus one: travel 3.2 gives 4 + 1 = 5 steps, and
// zero travel gives 1. The negated test also sends NaN and infinity to the cap before the int
// cast.
int StepsForTravel(double travel)
{
    if (!(travel < kMaxMotionSamples)) {
        return kMaxMotionSamples;
    }
    return std::clamp(static_cast<int>(std::ceil(travel)) + 1, 1, kMaxMotionSamples);
}

}  // namespace

std::vector<std::optional<PF_FloatMatrix>> MotionSubMatrices(const PF_FloatMatrix& first,
                                                             const PF_FloatMatrix& second, int source_width,
                                                             int source_height)
{
    std::vector<std::optional<PF_FloatMatrix>> steps;
    const std::optional<PF_FloatMatrix> forward_first = InvertMatrix(first);
    const std::optional<PF_FloatMatrix> forward_second = InvertMatrix(second);
    if (!forward_first || !forward_second) {
        // A source blown up to infinity at one end has no straight path to
        // follow; blend the given matrices themselves instead.
        const int count = kMaxMotionSamples / 8;
        for (int k = 0; k < count; ++k) {
            steps.emplace_back(Blend(first, second, static_cast<double>(k) / (count - 1)));
        }
        return steps;
    }
    const int count =
        StepsForTravel(CornerTravel(*forward_first, *forward_second, source_width, source_height));
    if (count == 1) {
        steps.emplace_back(first);
        return steps;
    }
    for (int k = 0; k < count; ++k) {
        // The ends reuse the caller's matrices rather than a blend inverted twice, so they keep
        // their exact values.
        if (k == 0) {
            steps.emplace_back(first);
        } else if (k == count - 1) {
            steps.emplace_back(second);
        } else {
            steps.push_back(
                InvertMatrix(Blend(*forward_first, *forward_second, static_cast<double>(k) / (count - 1))));
        }
    }
    return steps;
}

}  // namespace quillet::host
