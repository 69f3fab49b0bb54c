// TransformWorld against pixman on the brush job (BrushJob.h): the same
// calls drawn by the host's transform and by pixman at its best
// (PixmanCopies.h: the source cropped to what it shows, each call clipped to
// its footprint, a motion blur's every sub-step with the host's weights).
// The last line printed is the headline figure:
//   ratio transform_world/pixman: X.XX
// our 8-bit, one-matrix time over pixman's on the same copies. Before it:
//   transform_world16         the 16-bit frame, against pixman in 8 bits (it has no 16-bit pipeline)
//   transform_world_mb        motion blur, each copy a little earlier then now
//   transform_world_mb_padded the same with the brush in the middle of a world twice its size, as the
//                             stroke hands it over (pixman crops it back; the sub-steps follow the
//                             world's size, as the host's do)
//   transform_world_moved     the copies only moved, by fractions of a pixel, as the fill's grid
// each against pixman drawing the very same calls.
#include "bench/BrushJob.h"
#include "bench/PixmanCopies.h"
#include "bench/TraceReplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using quillet::bench::BrushCopy;
using quillet::bench::CopyWorlds;
using quillet::bench::DrawCall;
using quillet::host::BitDepth;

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

// What a job draws: its calls, and the worlds they draw from.
struct Job {
    const std::vector<BrushCopy>& copies;
    bool motion = false;
    bool padded = false;
    BitDepth depth = BitDepth::Eight;
};

CopyWorlds WorldsOf(const Job& job)
{
    CopyWorlds worlds;
    worlds.plain = quillet::bench::MakeBrush(job.depth);
    worlds.motion = job.padded ? quillet::bench::MakePaddedBrush(job.depth) : worlds.plain;
    return worlds;
}

void HostDraws(benchmark::State& state, const Job& job)
{
    const std::vector<DrawCall> calls = quillet::bench::DrawCallsOf(job.copies, job.motion, job.padded);
    quillet::bench::HostReplay replay(WorldsOf(job), quillet::bench::kFrameWidth,
                                      quillet::bench::kFrameHeight, job.depth);
    for (auto _ : state) {
        replay.Draw(calls);
        benchmark::DoNotOptimize(replay.picture().data());
    }
}

void PixmanDraws(benchmark::State& state, const Job& job)
{
    const std::vector<DrawCall> calls = quillet::bench::DrawCallsOf(job.copies, job.motion, job.padded);
    quillet::bench::PixmanReplay replay(WorldsOf(job), quillet::bench::kFrameWidth,
                                        quillet::bench::kFrameHeight, job.depth == BitDepth::Sixteen);
    for (auto _ : state) {
        replay.Draw(calls);
        benchmark::DoNotOptimize(replay.canvas().bits().data());
    }
}

void BM_TransformWorld8(benchmark::State& state)
{
    HostDraws(state, Job{Copies()});
}
void BM_Pixman(benchmark::State& state)
{
    PixmanDraws(state, Job{Copies()});
}
void BM_TransformWorld16(benchmark::State& state)
{
    HostDraws(state, Job{Copies(), false, false, BitDepth::Sixteen});
}
void BM_TransformWorldMotionBlur8(benchmark::State& state)
{
    HostDraws(state, Job{Copies(), true});
}
void BM_PixmanMotionBlur(benchmark::State& state)
{
    PixmanDraws(state, Job{Copies(), true});
}
void BM_TransformWorldMotionBlurPadded8(benchmark::State& state)
{
    HostDraws(state, Job{Copies(), true, true});
}
void BM_PixmanMotionBlurPadded(benchmark::State& state)
{
    PixmanDraws(state, Job{Copies(), true, true});
}
void BM_TransformWorldMoved8(benchmark::State& state)
{
    HostDraws(state, Job{MovedCopies()});
}
void BM_PixmanMoved(benchmark::State& state)
{
    PixmanDraws(state, Job{MovedCopies()});
}

// The machine is shared: every figure is the fastest of several runs, the
// one least disturbed by other work.
double Fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void Register(int repetitions)
{
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"BM_TransformWorld8", BM_TransformWorld8},
        {"BM_Pixman", BM_Pixman},
        {"BM_TransformWorld16", BM_TransformWorld16},
        {"BM_TransformWorldMotionBlur8", BM_TransformWorldMotionBlur8},
        {"BM_PixmanMotionBlur", BM_PixmanMotionBlur},
        {"BM_TransformWorldMotionBlurPadded8", BM_TransformWorldMotionBlurPadded8},
        {"BM_PixmanMotionBlurPadded", BM_PixmanMotionBlurPadded},
        {"BM_TransformWorldMoved8", BM_TransformWorldMoved8},
        {"BM_PixmanMoved", BM_PixmanMoved},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", Fastest);
    }
}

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

    void PrintRatio(const char* label, const std::string& ours, const std::string& reference) const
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

// Usage: quillet-bench [--quick] [Google Benchmark's options]
//   --quick: 2 repetitions of each instead of 5.
int main(int argc, char** argv)
{
    int repetitions = 5;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick") {
            repetitions = 2;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    Register(repetitions);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    reporter.PrintRatio("transform_world16", "BM_TransformWorld16", "BM_Pixman");
    reporter.PrintRatio("transform_world_mb", "BM_TransformWorldMotionBlur8", "BM_PixmanMotionBlur");
    reporter.PrintRatio("transform_world_mb_padded", "BM_TransformWorldMotionBlurPadded8",
                        "BM_PixmanMotionBlurPadded");
    reporter.PrintRatio("transform_world_moved", "BM_TransformWorldMoved8", "BM_PixmanMoved");
    reporter.PrintRatio("transform_world", "BM_TransformWorld8", "BM_Pixman");
    benchmark::Shutdown();
    return 0;
}
