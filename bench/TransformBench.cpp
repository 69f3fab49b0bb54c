// TransformWorld against pixman on the brush job (BrushJob.h). The last
// line printed is the headline figure:
//   ratio transform_world/pixman: X.XX
// our 8-bit, one-matrix time over pixman's bilinear OVER on the same copies.
// Before it, transform_world_moved/pixman: the same copies only moved (by
// fractions of a pixel), against pixman on those.
#include "bench/BrushJob.h"
#include "host/imaging/Transform.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using quillet::bench::BrushCopy;
using quillet::host::BitDepth;
using quillet::host::Image;

const std::vector<BrushCopy>& Copies()
{
    static const std::vector<BrushCopy> copies = quillet::bench::MakeCopies();
    return copies;
}

// The same copies only moved, neither turned nor scaled, at fractional
// places, as the fill draws its grid: each copy's box kept, the brush
// centred in it.
const std::vector<BrushCopy>& MovedCopies()
{
    static const std::vector<BrushCopy> copies = [] {
        std::vector<BrushCopy> moved = Copies();
        const int size = quillet::bench::kBrushSize;
        for (std::size_t k = 0; k < moved.size(); ++k) {
            BrushCopy& copy = moved[k];
            const double fraction_x = static_cast<double>((k * 37) % 101) / 101.0;
            const double fraction_y = static_cast<double>((k * 53) % 103) / 103.0;
            const int centre_x = (copy.bounds.left + copy.bounds.right) / 2;
            const int centre_y = (copy.bounds.top + copy.bounds.bottom) / 2;
            copy.to_brush = PF_FloatMatrix{};
            copy.to_brush.mat[0][0] = copy.to_brush.mat[1][1] = copy.to_brush.mat[2][2] = 1.0;
            copy.to_brush.mat[2][0] = size / 2.0 - centre_x - fraction_x;
            copy.to_brush.mat[2][1] = size / 2.0 - centre_y - fraction_y;
            copy.to_brush_earlier = copy.to_brush;
            const int reach = size / 2 + 20;
            copy.bounds = PF_LRect{centre_x - reach, centre_y - reach, centre_x + reach, centre_y + reach};
        }
        return moved;
    }();
    return copies;
}

void DrawCopies(benchmark::State& state, const std::vector<BrushCopy>& copies, BitDepth depth,
                int num_matrices)
{
    Image brush = quillet::bench::MakeBrush(depth);
    Image frame(quillet::bench::kFrameWidth, quillet::bench::kFrameHeight, depth);
    PF_EffectWorld src = brush.AsWorld();
    PF_EffectWorld dst = frame.AsWorld();
    const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, 0, 32768};
    for (auto _ : state) {
        for (const BrushCopy& copy : copies) {
            const PF_FloatMatrix pair[2] = {copy.to_brush_earlier, copy.to_brush};
            const PF_FloatMatrix* matrices = num_matrices == 2 ? pair : &copy.to_brush;
            quillet::host::TransformWorld(src, mode, matrices, num_matrices, false, &copy.bounds,
                                          PF_Quality_HI, dst);
        }
        benchmark::DoNotOptimize(frame.data());
    }
}

// The same motion blur with every copy in a world twice the brush's size,
// three-quarters transparent, as the effects draw them.
void BM_TransformWorldMotionBlurPadded8(benchmark::State& state)
{
    Image brush = quillet::bench::MakePaddedBrush(BitDepth::Eight);
    Image frame(quillet::bench::kFrameWidth, quillet::bench::kFrameHeight, BitDepth::Eight);
    PF_EffectWorld src = brush.AsWorld();
    PF_EffectWorld dst = frame.AsWorld();
    const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, 0, 32768};
    for (auto _ : state) {
        for (const BrushCopy& copy : Copies()) {
            const PF_FloatMatrix pair[2] = {quillet::bench::OntoPaddedBrush(copy.to_brush_earlier),
                                            quillet::bench::OntoPaddedBrush(copy.to_brush)};
            quillet::host::TransformWorld(src, mode, pair, 2, false, &copy.bounds, PF_Quality_HI, dst);
        }
        benchmark::DoNotOptimize(frame.data());
    }
}

void BM_TransformWorldMoved8(benchmark::State& state)
{
    DrawCopies(state, MovedCopies(), BitDepth::Eight, 1);
}

void BM_TransformWorld8(benchmark::State& state)
{
    DrawCopies(state, Copies(), BitDepth::Eight, 1);
}
void BM_TransformWorld16(benchmark::State& state)
{
    DrawCopies(state, Copies(), BitDepth::Sixteen, 1);
}
void BM_TransformWorldMotionBlur8(benchmark::State& state)
{
    DrawCopies(state, Copies(), BitDepth::Eight, 2);
}

pixman_fixed_t Fixed(double v)
{
    return pixman_double_to_fixed(v);
}

void PixmanCopies(benchmark::State& state, const std::vector<BrushCopy>& copies)
{
    // pixman works in premultiplied alpha: the brush is converted once, here.
    const Image brush = quillet::bench::MakeBrush(BitDepth::Eight);
    const int size = quillet::bench::kBrushSize;
    std::vector<std::uint32_t> brush_bits(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const PF_Pixel& p = brush.Row8(y)[x];
            const auto pre = [&](unsigned c) { return (c * p.alpha + 127) / 255; };
            brush_bits[static_cast<std::size_t>(y) * size + x] =
                (std::uint32_t{p.alpha} << 24) | (pre(p.red) << 16) | (pre(p.green) << 8) | pre(p.blue);
        }
    }
    std::vector<std::uint32_t> frame_bits(static_cast<std::size_t>(quillet::bench::kFrameWidth) *
                                          quillet::bench::kFrameHeight);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, brush_bits.data(), size * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, quillet::bench::kFrameWidth, quillet::bench::kFrameHeight,
                                 frame_bits.data(), quillet::bench::kFrameWidth * 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        for (const BrushCopy& copy : copies) {
            // pixman's matrix maps destination to source with column vectors:
            // the transpose of ours.
            const auto& m = copy.to_brush.mat;
            pixman_transform_t t;
            pixman_transform_init_identity(&t);
            t.matrix[0][0] = Fixed(m[0][0]);
            t.matrix[0][1] = Fixed(m[1][0]);
            t.matrix[0][2] = Fixed(m[2][0]);
            t.matrix[1][0] = Fixed(m[0][1]);
            t.matrix[1][1] = Fixed(m[1][1]);
            t.matrix[1][2] = Fixed(m[2][1]);
            pixman_image_set_transform(src, &t);
            const PF_LRect& r = copy.bounds;
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, r.left, r.top, 0, 0, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top);
        }
        benchmark::DoNotOptimize(frame_bits.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_Pixman(benchmark::State& state)
{
    PixmanCopies(state, Copies());
}
void BM_PixmanMoved(benchmark::State& state)
{
    PixmanCopies(state, MovedCopies());
}

// The machine is shared: every figure is the fastest of several runs, the
// one least disturbed by other work.
double Fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void Configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_TransformWorld8)->Apply(Configure);
BENCHMARK(BM_TransformWorld16)->Apply(Configure);
BENCHMARK(BM_TransformWorldMotionBlur8)->Apply(Configure);
BENCHMARK(BM_TransformWorldMotionBlurPadded8)->Apply(Configure);
BENCHMARK(BM_Pixman)->Apply(Configure);
BENCHMARK(BM_TransformWorldMoved8)->Apply(Configure);
BENCHMARK(BM_PixmanMoved)->Apply(Configure);

// Keeps each benchmark's time per iteration for the ratios printed last.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Without colour: the console reporter's colour codes would otherwise
    // lead the ratio lines, which tools read as they are.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatio(const char* label, const std::string& ours,
                    const std::string& reference = "BM_Pixman") const
    {
        const auto mine = times_.find(ours);
        const auto theirs = times_.find(reference);
        if (mine != times_.end() && theirs != times_.end() && theirs->second > 0) {
            std::printf("ratio %s/pixman: %.2f\n", label, mine->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    reporter.PrintRatio("transform_world16", "BM_TransformWorld16");
    reporter.PrintRatio("transform_world_mb", "BM_TransformWorldMotionBlur8");
    reporter.PrintRatio("transform_world_mb_padded", "BM_TransformWorldMotionBlurPadded8");
    reporter.PrintRatio("transform_world_moved", "BM_TransformWorldMoved8", "BM_PixmanMoved");
    reporter.PrintRatio("transform_world", "BM_TransformWorld8");
    benchmark::Shutdown();
    return 0;
}
