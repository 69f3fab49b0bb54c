// The transform's inner loops in vector form: sampling a run of source
// points, summing them for motion blur, and compositing the common transfer
// modes. Each is written to give the very bytes of the plain loops in
// Transform.cpp, RowCompositor.cpp and SourceSampler.h:
// - Bilinear sums stay exact: every product and sum of the sampler is an
//   integer below 2^53, so the kernels carry them in doubles, and a double
//   rounded once to float is the float the plain code converts its integer
//   to.
// - The compositing formulas run the plain code's float operations in the
//   same order, one pixel per vector (lanes alpha, red, green, blue), with
//   no fused multiply-add (the kernel files are built with contraction
//   off).
// A combination without a vector form selects nullptr and the caller keeps
// the plain loop.
#pragma once

#include "host/imaging/Compositors.h"
#include "host/imaging/InstructionSet.h"
#include "host/imaging/RowCompositor.h"

#include <cstddef>
#include <cstdint>

namespace quillet::host {

/// A source world's pixels as the kernels read them (empty: width or height 0).
struct RasterView {
    const std::uint8_t* base = nullptr;
    std::ptrdiff_t rowbytes = 0;
    int width = 0;
    int height = 0;
};

RasterView RasterOf(const PF_EffectWorld& world);

/// Consecutive destination pixels of one row and their source points: the
/// first at (x, y), each next one step further (SourceMapping.h fixed point).
struct SourceRun {
    std::int64_t x = 0, y = 0;
    std::int64_t step_x = 0, step_y = 0;
    int count = 0;
};

/// Consecutive destination pixels of one row under a map that only moves
/// (FixedAffineMap::IsTranslation): pixel k's bilinear sample reads source
/// pixels x0 + k and x0 + k + 1 of rows y0 and y0 + 1, those outside the
/// source as transparent, with the right neighbours weighted fx and the
/// lower ones fy (8 fraction bits, SourceSampler.h).
struct TranslatedRun {
    int x0 = 0, y0 = 0;
    int fx = 0, fy = 0;
    int count = 0;
};

/// Samples the run and composites each non-transparent sample onto the
/// destination pixels starting at dst_pixels; the samples are scaled as
/// Normalize does (SourceSampler.h).
using SpanDrawer = void (*)(const RasterView& src, const SourceRun& run, void* dst_pixels, float alpha_scale,
                            float color_scale, const CompositeOptions& options);

/// As SpanDrawer, for a translated run.
using TranslatedSpanDrawer = void (*)(const RasterView& src, const TranslatedRun& run, void* dst_pixels,
                                      float alpha_scale, float color_scale, const CompositeOptions& options);

/// Adds the raw samples of the run to sums[0 .. run.count), as Accumulate does.
using SpanAccumulator = void (*)(const RasterView& src, const SourceRun& run, void* sums);

/// Turns sums[0 .. count) of raw samples (RawSample<std::uint64_t>, as the
/// accumulators add them) into out[0 .. count), as NormalizeSum does.
using SumNormalizer = void (*)(const void* sums, int count, double alpha_scale, double color_scale,
                               SourceSample* out);

struct VectorKernels {
    SpanDrawer draw = nullptr;
    TranslatedSpanDrawer draw_translated = nullptr;  // bilinear sampling only
    SpanAccumulator accumulate = nullptr;
    SumNormalizer normalize = nullptr;
    RowCompositor composite = nullptr;
};

/// The kernels of `set` for a source and destination of these depths, the
/// sampling and the transfer mode; all nullptr for InstructionSet::Scalar.
VectorKernels SelectVectorKernels(InstructionSet set, bool deep_source, bool bilinear, bool deep_destination,
                                  PF_TransferMode mode);

namespace sse2 {
VectorKernels Select(bool deep_source, bool bilinear, bool deep_destination, PF_TransferMode mode);
}
namespace avx2 {
VectorKernels Select(bool deep_source, bool bilinear, bool deep_destination, PF_TransferMode mode);
}

}  // namespace quillet::host
