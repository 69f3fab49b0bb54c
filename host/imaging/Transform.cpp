#include "host/imaging/Transform.h"

#include "host/imaging/AlphaBounds.h"
#include "host/imaging/MotionBlur.h"
#include "host/imaging/Pixels.h"
#include "host/imaging/Prefetch.h"
#include "host/imaging/RowCompositor.h"
#include "host/imaging/SourceMapping.h"
#include "host/imaging/SourceSampler.h"
#include "host/imaging/VectorKernels.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::host {
namespace {

// Everything a transform needs besides the source and its matrices, settled
// once before any pixel is touched.
struct CompositeJob {
    const PF_EffectWorld* dst = nullptr;
    PF_LRect area{};  // destination pixels to visit, inside dst
    double opacity = 1.0;
    CompositeOptions options;
    RowCompositor composite = nullptr;
    bool touches_uncovered = false;
    // The source's pixels, and the part of them that is not transparent.
    RasterView raster;
    PF_LRect source_box{};
    VectorKernels kernels;  // the loops below in vector form, where they have one

    int AreaWidth() const { return area.right - area.left; }
    ColumnSpan Columns() const { return ColumnSpan{area.left, area.right}; }
};

double OpacityFraction(const PF_CompositeMode& mode, bool deep_destination)
{
    if (deep_destination) {
        return std::min<double>(mode.opacitySu, PF_MAX_CHAN16) / PF_MAX_CHAN16;
    }
    return static_cast<double>(mode.opacity) / PF_MAX_CHAN8;
}

template <class Fn>
void WithSampler(const PF_EffectWorld& src, bool bilinear, Fn&& fn)
{
    if (IsDeepWorld(src)) {
        if (bilinear) {
            fn(SourceSampler<PF_Pixel16, true>(src));
        } else {
            fn(SourceSampler<PF_Pixel16, false>(src));
        }
    } else {
        if (bilinear) {
            fn(SourceSampler<PF_Pixel, true>(src));
        } else {
            fn(SourceSampler<PF_Pixel, false>(src));
        }
    }
}

// Rows where nothing of the source lands still matter to COPY, which clears
// them; every other mode leaves them alone.
void CompositeNothing(const CompositeJob& job)
{
    if (!job.touches_uncovered) {
        return;
    }
    const std::vector<SourceSample> transparent(static_cast<std::size_t>(job.AreaWidth()));
    for (int j = job.area.top; j < job.area.bottom; ++j) {
        job.composite(transparent.data(), *job.dst, j, job.area.left, job.area.right, job.options);
    }
}

// The columns of a span whose bilinear neighbours all lie inside the source
// when the map only moves: the span's first column reads from source column
// x0 on, and each next column one further.
ColumnSpan InteriorColumns(ColumnSpan span, std::int64_t x0, int source_width)
{
    const std::int64_t begin = std::max<std::int64_t>(span.begin, span.begin - x0);
    const std::int64_t end = std::min<std::int64_t>(span.end, span.begin - x0 + source_width - 1);
    if (end <= begin) {
        return ColumnSpan{span.begin, span.begin};
    }
    return ColumnSpan{static_cast<int>(begin), static_cast<int>(end)};
}

// How far ahead of the row being drawn its destination row is asked for.
constexpr int kRowsAhead = 2;

// The hot loop: sampling and compositing fused, one instance per source
// kind, destination depth and transfer mode, so that nothing is decided per
// pixel. Pixels outside the row's span cannot see the source and are
// skipped (the caller keeps COPY, which clears them, away from here).
//
// A map that only moves gives every pixel the same bilinear weights, and
// neighbouring columns read neighbouring source pixels: the source rows are
// then read directly, by the vector kernel for the whole span where there
// is one, else in the plain loop for the columns whose neighbours all lie
// inside the source, the span's ends going through the per-pixel sampler.
template <class Sampler, class DstPixel, class Operator>
void DrawAffineRows(const Sampler& sampler, const FixedAffineMap& map, std::pair<int, int> rows,
                    const CompositeJob& job, float alpha_scale, float color_scale)
{
    const WorldView<DstPixel> out(*job.dst);
    const SourceReach reach = sampler.ReachOf(job.source_box);
    const std::int64_t step_x = map.StepXPerColumn();
    const std::int64_t step_y = map.StepYPerColumn();
    const bool translation = Sampler::kBilinear && map.IsTranslation() && sampler.height() >= 2;

    // Columns [begin, end) of row j, each pixel's source point on its own.
    const auto draw_pixels = [&](int j, int begin, int end) {
        if (end <= begin) {
            return;
        }
        DstPixel* row = out.Row(j);
        SourcePoint p = map.PointAt(begin, j);
        if (job.kernels.draw != nullptr) {
            const SourceRun run{p.x, p.y, step_x, step_y, end - begin};
            job.kernels.draw(job.raster, run, row + begin, alpha_scale, color_scale, job.options);
            return;
        }
        for (int i = begin; i < end; ++i) {
            const SourceSample s = Normalize(sampler.At(p), alpha_scale, color_scale);
            if (s.a > 0.0f) {
                Operator::template Apply<DstPixel>(s, row[i], job.options, i, j);
            }
            p.x += step_x;
            p.y += step_y;
        }
    };
    // Columns `inner` of row j, whose bilinear neighbours start at source
    // pixel (x0, y0) and all lie inside the source.
    const auto draw_interior = [&](int j, ColumnSpan inner, std::int64_t x0, std::int64_t y0,
                                   const BilinearTap& tx, const BilinearTap& ty) {
        DstPixel* row = out.Row(j);
        const auto* top = sampler.RowAt(static_cast<int>(y0)) + x0;
        const auto* bottom = sampler.RowAt(static_cast<int>(y0) + 1) + x0;
        for (int i = inner.begin; i < inner.end; ++i, ++top, ++bottom) {
            const SourceSample s = Normalize(Sampler::InteriorBilinear(top, bottom, tx.weight, ty.weight),
                                             alpha_scale, color_scale);
            if (s.a > 0.0f) {
                Operator::template Apply<DstPixel>(s, row[i], job.options, i, j);
            }
        }
    };

    for (int j = rows.first; j < rows.second; ++j) {
        const ColumnSpan span = map.SpanOfRow(j, job.Columns(), reach);
        if (span.empty()) {
            continue;
        }
        // A later row's span lies where this one does, or near it.
        if (j + kRowsAhead < rows.second) {
            PrefetchForWriting(out.Row(j + kRowsAhead) + span.begin,
                               sizeof(DstPixel) * static_cast<std::size_t>(span.end - span.begin));
        }
        if (translation) {
            const SourcePoint p = map.PointAt(span.begin, j);
            const BilinearTap tx = BilinearTapAt(p.x);
            const BilinearTap ty = BilinearTapAt(p.y);
            if (job.kernels.draw_translated != nullptr) {
                // The span keeps every neighbour within a pixel of the
                // source, and the kernel reads those outside as transparent.
                const TranslatedRun run{static_cast<int>(tx.first), static_cast<int>(ty.first),
                                        static_cast<int>(tx.weight), static_cast<int>(ty.weight),
                                        span.end - span.begin};
                job.kernels.draw_translated(job.raster, run, out.Row(j) + span.begin, alpha_scale,
                                            color_scale, job.options);
                continue;
            }
            const ColumnSpan inner = ty.first >= 0 && ty.first + 1 < sampler.height()
                                         ? InteriorColumns(span, tx.first, sampler.width())
                                         : ColumnSpan{span.begin, span.begin};
            if (!inner.empty()) {
                draw_pixels(j, span.begin, inner.begin);
                draw_interior(j, inner, tx.first + (inner.begin - span.begin), ty.first, tx, ty);
                draw_pixels(j, inner.end, span.end);
                continue;
            }
        }
        draw_pixels(j, span.begin, span.end);
    }
}

template <class Sampler>
void RenderOneMatrix(const Sampler& sampler, const PF_FloatMatrix& m, PF_TransferMode mode,
                     const CompositeJob& job)
{
    using Pixel = typename Sampler::PixelType;
    const float alpha_scale = static_cast<float>(job.opacity / kRawAlphaUnit<Pixel>);
    const float color_scale = static_cast<float>(job.opacity / kRawColorUnit<Pixel>);

    if (!IsFiniteMatrix(m)) {
        CompositeNothing(job);
        return;
    }
    const std::optional<FixedAffineMap> map =
        IsAffineMatrix(m) ? FixedAffineMap::Make(m, job.area) : std::optional<FixedAffineMap>{};
    if (IsAffineMatrix(m) && !map) {
        CompositeNothing(job);
        return;
    }
    if (map && !job.touches_uncovered) {
        const auto rows = RowsReachingSource(m, job.source_box, 1.0, job.area);
        const bool deep = IsDeepWorld(*job.dst);
        WithCompositor(mode, [&](auto op) {
            using Operator = decltype(op);
            if (deep) {
                DrawAffineRows<Sampler, PF_Pixel16, Operator>(sampler, *map, rows, job, alpha_scale,
                                                              color_scale);
            } else {
                DrawAffineRows<Sampler, PF_Pixel, Operator>(sampler, *map, rows, job, alpha_scale,
                                                            color_scale);
            }
        });
        return;
    }
    // COPY, and perspective matrices: every pixel of the area, a row at a time.
    std::vector<SourceSample> samples(static_cast<std::size_t>(job.AreaWidth()));
    for (int j = job.area.top; j < job.area.bottom; ++j) {
        for (int i = job.area.left; i < job.area.right; ++i) {
            const std::optional<SourcePoint> p = map ? map->PointAt(i, j) : ProjectivePoint(m, i, j);
            samples[static_cast<std::size_t>(i - job.area.left)] =
                p ? Normalize(sampler.At(*p), alpha_scale, color_scale) : SourceSample{};
        }
        job.composite(samples.data(), *job.dst, j, job.area.left, job.area.right, job.options);
    }
}

// One sub-step of a motion blur, ready to sample.
struct MotionStep {
    std::optional<FixedAffineMap> affine;
    std::optional<PF_FloatMatrix> projective;
};

template <class Sampler>
void AccumulateStep(const Sampler& sampler, const MotionStep& step, int j, ColumnSpan span,
                    const CompositeJob& job, RawSample<std::uint64_t>* row_sums)
{
    if (step.affine) {
        SourcePoint p = step.affine->PointAt(span.begin, j);
        const std::int64_t step_x = step.affine->StepXPerColumn();
        const std::int64_t step_y = step.affine->StepYPerColumn();
        if (job.kernels.accumulate != nullptr) {
            const SourceRun run{p.x, p.y, step_x, step_y, span.end - span.begin};
            job.kernels.accumulate(job.raster, run, row_sums + span.begin);
            return;
        }
        for (int i = span.begin; i < span.end; ++i) {
            Accumulate(row_sums[i], sampler.At(p));
            p.x += step_x;
            p.y += step_y;
        }
        return;
    }
    for (int i = span.begin; i < span.end; ++i) {
        if (const std::optional<SourcePoint> p = ProjectivePoint(*step.projective, i, j)) {
            Accumulate(row_sums[i], sampler.At(*p));
        }
    }
}

// Motion blur: per destination row the samples of every sub-step are
// summed, then their mean is composited once, so the sub-steps never
// composite onto each other and the streak keeps the source's total alpha.
template <class Sampler>
void RenderMotion(const Sampler& sampler, const std::vector<std::optional<PF_FloatMatrix>>& sub_matrices,
                  const CompositeJob& job)
{
    using Pixel = typename Sampler::PixelType;
    const double count = static_cast<double>(sub_matrices.size());
    const double alpha_scale = job.opacity / (kRawAlphaUnit<Pixel> * count);
    const double color_scale = job.opacity / (kRawColorUnit<Pixel> * count);

    std::vector<MotionStep> steps;
    int first_row = job.touches_uncovered ? job.area.top : job.area.bottom;
    int end_row = job.touches_uncovered ? job.area.bottom : job.area.top;
    for (const std::optional<PF_FloatMatrix>& m : sub_matrices) {
        MotionStep step;
        if (m && IsFiniteMatrix(*m)) {
            if (IsAffineMatrix(*m)) {
                step.affine = FixedAffineMap::Make(*m, job.area);
                if (step.affine) {
                    const auto rows = RowsReachingSource(*m, job.source_box, 1.0, job.area);
                    if (rows.first < rows.second) {
                        first_row = std::min(first_row, rows.first);
                        end_row = std::max(end_row, rows.second);
                    }
                }
            } else {
                step.projective = m;
                first_row = job.area.top;
                end_row = job.area.bottom;
            }
        }
        steps.push_back(step);
    }

    const SourceReach reach = sampler.ReachOf(job.source_box);
    const std::size_t width = static_cast<std::size_t>(job.AreaWidth());
    std::vector<RawSample<std::uint64_t>> sums(width);
    std::vector<SourceSample> samples(width);
    std::vector<ColumnSpan> spans(steps.size());
    RawSample<std::uint64_t>* row_sums = sums.data() - job.area.left;  // indexed by column
    for (int j = first_row; j < end_row; ++j) {
        ColumnSpan all{INT_MAX, INT_MIN};
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (steps[k].affine) {
                spans[k] = steps[k].affine->SpanOfRow(j, job.Columns(), reach);
            } else if (steps[k].projective) {
                spans[k] = job.Columns();
            } else {
                spans[k] = ColumnSpan{};
            }
            if (!spans[k].empty()) {
                all.begin = std::min(all.begin, spans[k].begin);
                all.end = std::max(all.end, spans[k].end);
            }
        }
        if (job.touches_uncovered) {
            all = job.Columns();
        }
        if (all.empty()) {
            continue;
        }
        std::fill(row_sums + all.begin, row_sums + all.end, RawSample<std::uint64_t>{});
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (!spans[k].empty()) {
                AccumulateStep(sampler, steps[k], j, spans[k], job, row_sums);
            }
        }
        if (job.kernels.normalize != nullptr) {
            job.kernels.normalize(row_sums + all.begin, all.end - all.begin, alpha_scale, color_scale,
                                  samples.data());
        } else {
            for (int i = all.begin; i < all.end; ++i) {
                samples[static_cast<std::size_t>(i - all.begin)] =
                    NormalizeSum(row_sums[i], alpha_scale, color_scale);
            }
        }
        job.composite(samples.data(), *job.dst, j, all.begin, all.end, job.options);
    }
}

// The bounds of what the source shows take a pass over its pixels, which
// pays wherever the transform visits at least a quarter as many pixels as
// the source holds (every sub-step of a motion blur is a visit); a large
// source drawn small is left unbounded.
PF_LRect SourceBoxFor(const PF_EffectWorld& src, const PF_LRect& area, int num_matrices)
{
    const PF_LRect whole{0, 0, src.width, src.height};
    const std::int64_t visits = static_cast<std::int64_t>(area.right - area.left) * (area.bottom - area.top);
    const std::int64_t source_pixels = static_cast<std::int64_t>(src.width) * src.height;
    if (num_matrices == 1 && visits * 4 < source_pixels) {
        return whole;
    }
    return AlphaBounds(src);
}

void ChooseKernels(InstructionSet set, const PF_EffectWorld& src, bool bilinear, PF_TransferMode mode,
                   CompositeJob& job)
{
    job.raster = RasterOf(src);
    job.kernels = SelectVectorKernels(set, IsDeepWorld(src), bilinear, IsDeepWorld(*job.dst), mode);
    if (job.kernels.composite != nullptr) {
        job.composite = job.kernels.composite;
    }
}

}  // namespace

bool IsSupportedTransferMode(PF_TransferMode mode)
{
    return WithCompositor(mode, [](auto) {});
}

PF_Err TransformWorld(const PF_EffectWorld& src, const PF_CompositeMode& mode, const PF_FloatMatrix* matrices,
                      int num_matrices, bool src2dst, const PF_LRect* dest_rect, PF_Quality quality,
                      PF_EffectWorld& dst)
{
    return TransformWorldUsing(BestInstructionSet(), src, mode, matrices, num_matrices, src2dst, dest_rect,
                               quality, dst);
}

PF_Err TransformWorldUsing(InstructionSet set, const PF_EffectWorld& src, const PF_CompositeMode& mode,
                           const PF_FloatMatrix* matrices, int num_matrices, bool src2dst,
                           const PF_LRect* dest_rect, PF_Quality quality, PF_EffectWorld& dst)
{
    if (matrices == nullptr || (num_matrices != 1 && num_matrices != 2)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    CompositeJob job;
    job.composite = SelectRowCompositor(mode.xfer, IsDeepWorld(dst));
    if (job.composite == nullptr || !IsUsableWorld(src) || !IsUsableWorld(dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The sampler and the spans work from destination to source.
    PF_FloatMatrix to_source[2];
    for (int k = 0; k < num_matrices; ++k) {
        if (src2dst) {
            const std::optional<PF_FloatMatrix> inverse = InvertMatrix(matrices[k]);
            if (!inverse) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            to_source[k] = *inverse;
        } else {
            to_source[k] = matrices[k];
        }
    }
    job.dst = &dst;
    job.area =
        ClipRect(dest_rect ? *dest_rect : PF_LRect{0, 0, dst.width, dst.height}, dst.width, dst.height);
    if (IsEmptyRect(job.area)) {
        return PF_Err_NONE;
    }
    job.opacity = OpacityFraction(mode, IsDeepWorld(dst));
    job.options = CompositeOptions{mode.rand_seed, mode.rgb_only != 0};
    job.touches_uncovered = ModeTouchesUncoveredPixels(mode.xfer);
    if (job.opacity <= 0.0 && !job.touches_uncovered) {
        return PF_Err_NONE;  // an invisible copy changes nothing
    }
    job.source_box = SourceBoxFor(src, job.area, num_matrices);
    if (IsEmptyRect(job.source_box) && !job.touches_uncovered) {
        return PF_Err_NONE;  // a transparent source changes nothing
    }
    ChooseKernels(set, src, quality != PF_Quality_LO, mode.xfer, job);

    WithSampler(src, quality != PF_Quality_LO, [&](const auto& sampler) {
        if (num_matrices == 1) {
            RenderOneMatrix(sampler, to_source[0], mode.xfer, job);
        } else {
            RenderMotion(sampler,
                         MotionSubMatrices(to_source[0], to_source[1], sampler.width(), sampler.height()),
                         job);
        }
    });
    return PF_Err_NONE;
}

PF_Err TransferRect(const PF_EffectWorld& src, const PF_LRect& src_rect, const PF_CompositeMode& mode,
                    int dest_x, int dest_y, PF_Quality quality, PF_EffectWorld& dst)
{
    return TransferRectUsing(BestInstructionSet(), src, src_rect, mode, dest_x, dest_y, quality, dst);
}

PF_Err TransferRectUsing(InstructionSet set, const PF_EffectWorld& src, const PF_LRect& src_rect,
                         const PF_CompositeMode& mode, int dest_x, int dest_y, PF_Quality quality,
                         PF_EffectWorld& dst)
{
    (void)quality;  // whole-pixel offsets land on pixel centres: every quality gives the same pixels
    CompositeJob job;
    job.composite = SelectRowCompositor(mode.xfer, IsDeepWorld(dst));
    if (job.composite == nullptr || !IsUsableWorld(src) || !IsUsableWorld(dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_LRect from = ClipRect(src_rect, src.width, src.height);
    if (IsEmptyRect(from)) {
        return PF_Err_NONE;
    }
    // A view of just the rectangle, so that COPY and bilinear edges see
    // transparency outside it rather than the neighbouring pixels.
    PF_EffectWorld window = src;
    const std::size_t pixel_size = IsDeepWorld(src) ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    window.data = static_cast<std::uint8_t*>(src.data) +
                  static_cast<std::ptrdiff_t>(from.top) * src.rowbytes +
                  static_cast<std::ptrdiff_t>(from.left) * static_cast<std::ptrdiff_t>(pixel_size);
    window.width = from.right - from.left;
    window.height = from.bottom - from.top;

    const std::int64_t origin_x = static_cast<std::int64_t>(dest_x) + (from.left - src_rect.left);
    const std::int64_t origin_y = static_cast<std::int64_t>(dest_y) + (from.top - src_rect.top);
    const std::int64_t left = std::max<std::int64_t>(origin_x, 0);
    const std::int64_t top = std::max<std::int64_t>(origin_y, 0);
    const std::int64_t right = std::min<std::int64_t>(origin_x + window.width, dst.width);
    const std::int64_t bottom = std::min<std::int64_t>(origin_y + window.height, dst.height);
    if (right <= left || bottom <= top) {
        return PF_Err_NONE;
    }
    job.dst = &dst;
    job.area = PF_LRect{static_cast<A_long>(left), static_cast<A_long>(top), static_cast<A_long>(right),
                        static_cast<A_long>(bottom)};
    job.opacity = OpacityFraction(mode, IsDeepWorld(dst));
    job.options = CompositeOptions{mode.rand_seed, mode.rgb_only != 0};
    job.touches_uncovered = ModeTouchesUncoveredPixels(mode.xfer);
    job.source_box = PF_LRect{0, 0, window.width, window.height};
    ChooseKernels(set, window, false, mode.xfer, job);

    PF_FloatMatrix shift{};
    shift.mat[0][0] = 1.0;
    shift.mat[1][1] = 1.0;
    shift.mat[2][2] = 1.0;
    shift.mat[2][0] = static_cast<double>(-origin_x);
    shift.mat[2][1] = static_cast<double>(-origin_y);
    WithSampler(window, false, [&](const auto& sampler) { RenderOneMatrix(sampler, shift, mode.xfer, job); });
    return PF_Err_NONE;
}

}  // namespace quillet::host
