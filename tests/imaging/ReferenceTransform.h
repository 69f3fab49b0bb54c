// The world transform written the plain way: every destination pixel of
// the area, its source point computed from scratch, sampled and composited
// alone. The host's transform skips rows and spans that cannot see the
// source, steps along rows and fuses its loops per mode; it must give these
// very bytes.
#pragma once

#include "host/imaging/MotionBlur.h"
#include "host/imaging/Pixels.h"
#include "host/imaging/RowCompositor.h"
#include "host/imaging/SourceMapping.h"
#include "host/imaging/SourceSampler.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillet::test {

// Computes every destination pixel of the area on its own, with no row skipping or stepping. One
// matrix gives one sample, scaled by opacity. Two matrices give the sum of the samples at each
// motion sub-step, divided by the number of steps. The result goes to the row compositor as a
// one-pixel span.
template <class Sampler>
void ReferenceTransformWith(const Sampler& sampler, const PF_CompositeMode& mode,
                            const PF_FloatMatrix* to_source, int num_matrices, const PF_LRect& area,
                            PF_EffectWorld& dst)
{
    using namespace quillet::host;
    using Pixel = typename Sampler::PixelType;
    // Depth and opacity come from the destination world, so the sampler's pixel type and the
    // compositor's depth are chosen separately. For example, opacity 255 in 8 bits gives 1.0, and
    // a 16-bit opacitySu above PF_MAX_CHAN16 is clamped to 1.0.
    const bool deep = IsDeepWorld(dst);
    const double opacity = deep ? std::min<double>(mode.opacitySu, PF_MAX_CHAN16) / PF_MAX_CHAN16
                                : static_cast<double>(mode.opacity) / PF_MAX_CHAN8;
    const RowCompositor composite = SelectRowCompositor(mode.xfer, deep);
    const CompositeOptions options{mode.rand_seed, mode.rgb_only != 0};

    // A non-finite matrix gives no point, so that pixel gets an empty SourceSample. An affine
    // matrix goes through a FixedAffineMap built for the same area the host uses, so the reference
    // lands on the same fixed-point positions.
    const auto point_of = [&](const PF_FloatMatrix& m, int i, int j) -> std::optional<SourcePoint> {
        if (!IsFiniteMatrix(m)) return std::nullopt;
        if (!IsAffineMatrix(m)) return ProjectivePoint(m, i, j);
        const std::optional<FixedAffineMap> map = FixedAffineMap::Make(m, area);
        if (!map) return std::nullopt;
        return map->PointAt(i, j);
    };

    std::vector<std::optional<PF_FloatMatrix>> steps;
    // Sub-matrices are built only for the two-matrix form, and the sampler's width and height are
    // passed to MotionSubMatrices.
    if (num_matrices == 2) {
        steps = MotionSubMatrices(to_source[0], to_source[1], sampler.width(), sampler.height());
    }
    for (int j = area.top; j < area.bottom; ++j) {
        for (int i = area.left; i < area.right; ++i) {
            SourceSample s;
            if (num_matrices == 1) {
                const std::optional<SourcePoint> p = point_of(to_source[0], i, j);
                s = p ? Normalize(sampler.At(*p), static_cast<float>(opacity / kRawAlphaUnit<Pixel>),
                                  static_cast<float>(opacity / kRawColorUnit<Pixel>))
                      : SourceSample{};
            } else {
                RawSample<std::uint64_t> sum;
                for (const auto& step : steps) {
                    // A missing step adds nothing but still counts in steps.size() below, so it
                    // dims the average the same way an empty sample does.
                    if (!step) continue;
                    if (const std::optional<SourcePoint> p = point_of(*step, i, j)) {
                        Accumulate(sum, sampler.At(*p));
                    }
                }
                // With 31 steps, a source pixel seen at only one step contributes a thirty-first
                // of its value, which is how a moving dot keeps its total alpha.
                const double count = static_cast<double>(steps.size());
                s = NormalizeSum(sum, opacity / (kRawAlphaUnit<Pixel> * count),
                                 opacity / (kRawColorUnit<Pixel> * count));
            }
            // The span [i, i + 1) composites this pixel alone.
            composite(&s, dst, j, i, i + 1, options);
        }
    }
}

/// The reference for TransformWorld's arguments (matrices already valid).
inline void ReferenceTransform(const PF_EffectWorld& src, const PF_CompositeMode& mode,
                               const PF_FloatMatrix* matrices, int num_matrices, bool src2dst,
                               const PF_LRect& dest_rect, PF_Quality quality, PF_EffectWorld& dst)
{
    using namespace quillet::host;
    PF_FloatMatrix to_source[2];
    for (int k = 0; k < num_matrices; ++k) {
        // With src2dst set, each matrix is inverted to map destination to source; the optional is
        // dereferenced, so the caller must pass invertible matrices.
        to_source[k] = src2dst ? *InvertMatrix(matrices[k]) : matrices[k];
    }
    // Pixels outside the destination world are never visited.
    const PF_LRect area = ClipRect(dest_rect, dst.width, dst.height);
    // Every quality except PF_Quality_LO samples bilinearly; LO uses nearest sampling.
    const bool bilinear = quality != PF_Quality_LO;
    if (IsDeepWorld(src)) {
        if (bilinear)
            ReferenceTransformWith(SourceSampler<PF_Pixel16, true>(src), mode, to_source, num_matrices, area,
                                   dst);
        else
            ReferenceTransformWith(SourceSampler<PF_Pixel16, false>(src), mode, to_source, num_matrices, area,
                                   dst);
    } else {
        if (bilinear)
            ReferenceTransformWith(SourceSampler<PF_Pixel, true>(src), mode, to_source, num_matrices, area,
                                   dst);
        else
            ReferenceTransformWith(SourceSampler<PF_Pixel, false>(src), mode, to_source, num_matrices, area,
                                   dst);
    }
}

}  // namespace quillet::test
