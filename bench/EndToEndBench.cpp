// End-to-end cost of a frame, measured against pixman drawing the very
// transform_world calls the frame made (read back from the host's trace) in
// the same process. For each scene of bench/scenes it prints
//   ratio frame/pixman <scene>: X            render + PNG encoding, one thread
//   ratio transform_world/pixman <scene>: X  the host's transform on the same calls
//   png <scene>: ...                         both PNG encodings' time and size
// and for a 25-frame render of the 8-bit stroke through quillet-render's own
// command
//   speedup 8 threads: X                     wall time on 1 thread / on 8
// Runs are interleaved (ours, pixman's, ours, ...) and each figure is the
// median, so that a busy machine slows both sides alike. CPU time is the
// process's, so helper threads count.
//
// Usage: quillet-e2e-bench [--rounds N] [--speedup-rounds N] [--scene NAME]
//   --rounds 0 or --speedup-rounds 0 skips that part.
#include "bench/BrushJob.h"
#include "bench/TraceReplay.h"
#include "host/image/PngWrite.h"
#include "host/runtime/Host.h"
#include "host/scene/SceneLoader.h"
#include "tools/quillet-render/HeapSettings.h"
#include "tools/quillet-render/ModuleResolver.h"
#include "tools/quillet-render/RenderCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillet;

struct BenchScene {
    const char* name;
    const char* file;  // in QUILLET_BENCH_SCENES
};

constexpr BenchScene kScenes[] = {
    {"stroke-8bit", "stroke-8bit.json"},
    {"stroke-motion-blur", "stroke-motion-blur.json"},
    {"fill-8bit", "fill-8bit.json"},
    {"stroke-16bit", "stroke-16bit.json"},
};

std::string ScenePath(const char* file)
{
    return (fs::path(QUILLET_BENCH_SCENES) / file).string();
}

cli::ModuleSearch BuiltModules()
{
    cli::ModuleSearch search;
    search.built_in = {fs::path(QUILLET_STROKE_MODULE).parent_path().string(),
                       fs::path(QUILLET_FILL_MODULE).parent_path().string()};
    return search;
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

double CpuSecondsOf(const std::function<void()>& work)
{
    const double start = ProcessCpuSeconds();
    work();
    return ProcessCpuSeconds() - start;
}

double WallSecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::shared_ptr<host::LoadedModule> ModuleFor(const scene::Scene& scene)
{
    return host::LoadedModule::Load(cli::ResolveModule(scene.effect.module, BuiltModules()));
}

/// The transform_world calls of the scene's first frame.
std::vector<bench::DrawCall> TracedCalls(const scene::Scene& scene)
{
    std::ostringstream trace;
    host::HostOptions options;
    options.threads = 1;
    options.trace_stream = &trace;
    host::Session session(ModuleFor(scene), scene, options);
    session.Start();
    session.RenderFrame(scene.render.first_frame, nullptr);
    session.Finish();
    return bench::DrawCallsInTrace(trace.str());
}

void MeasurePng(const BenchScene& bench_scene, const host::Image& picture, int rounds)
{
    std::vector<double> smallest_times, fast_times;
    std::size_t smallest_bytes = 0, fast_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        smallest_times.push_back(CpuSecondsOf(
            [&] { smallest_bytes = host::EncodePng(picture, host::PngCompression::Smallest).size(); }));
        fast_times.push_back(
            CpuSecondsOf([&] { fast_bytes = host::EncodePng(picture, host::PngCompression::Fast).size(); }));
    }
    std::printf("png %s: smallest %.1f ms %zu bytes, fast %.1f ms %zu bytes (%+.0f %%)\n", bench_scene.name,
                Median(smallest_times) * 1e3, smallest_bytes, Median(fast_times) * 1e3, fast_bytes,
                100.0 * (static_cast<double>(fast_bytes) / static_cast<double>(smallest_bytes) - 1.0));
}

void MeasureScene(const BenchScene& bench_scene, int rounds)
{
    const scene::Scene scene = scene::LoadScene(ScenePath(bench_scene.file));
    const std::vector<bench::DrawCall> calls = TracedCalls(scene);
    const host::BitDepth depth =
        scene.render.bit_depth == 16 ? host::BitDepth::Sixteen : host::BitDepth::Eight;
    const host::Image brush = bench::MakeBrush(depth);

    host::HostOptions options;
    options.threads = 1;
    host::Session session(ModuleFor(scene), scene, options);
    session.Start();
    bench::HostReplay ours(brush, session.OutputWidth(), session.OutputHeight());
    bench::PixmanReplay pixman(brush, session.OutputWidth(), session.OutputHeight());
    const fs::path png =
        fs::temp_directory_path() / ("quillet-e2e-bench-" + std::string(bench_scene.name) + ".png");

    std::vector<double> frame_times, transform_times, pixman_times;
    for (int round = 0; round < rounds; ++round) {
        frame_times.push_back(CpuSecondsOf([&] {
            host::Image picture;
            session.RenderFrame(scene.render.first_frame, &picture);
            host::WritePng(picture, png.string(), cli::RenderOptions{}.png_compression);
        }));
        pixman_times.push_back(CpuSecondsOf([&] { pixman.Draw(calls); }));
        transform_times.push_back(CpuSecondsOf([&] { ours.Draw(calls); }));
    }
    host::Image picture;
    session.RenderFrame(scene.render.first_frame, &picture);
    session.Finish();
    std::error_code ignored;
    fs::remove(png, ignored);

    const double pixman_time = Median(pixman_times);
    std::printf(
        "%s: %zu copies, frame %.1f ms, transform_world %.1f ms, pixman %.1f ms (CPU, median of %d)\n",
        bench_scene.name, calls.size(), Median(frame_times) * 1e3, Median(transform_times) * 1e3,
        pixman_time * 1e3, rounds);
    std::printf("ratio frame/pixman %s: %.2f\n", bench_scene.name, Median(frame_times) / pixman_time);
    std::printf("ratio transform_world/pixman %s: %.2f\n", bench_scene.name,
                Median(transform_times) / pixman_time);
    MeasurePng(bench_scene, picture, rounds);
    std::fflush(stdout);
}

/// Wall time of quillet-render rendering 25 frames of the 8-bit stroke into
/// an empty folder (replacing the last run's files would time the file
/// system's freeing of them too).
double RenderSeconds(int threads, const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    cli::RenderOptions options;
    options.scene_path = ScenePath("stroke-8bit.json");
    options.output_folder = folder.string();
    options.frames = "0:24";
    options.threads = threads;
    std::ostringstream out, err;
    const double seconds = WallSecondsOf([&] {
        if (cli::RunRender(options, BuiltModules(), out, err) != 0) {
            std::cerr << err.str();
            std::exit(1);
        }
    });
    return seconds;
}

void MeasureSpeedup(int rounds)
{
    const fs::path folder = fs::temp_directory_path() / "quillet-e2e-bench-frames";
    std::vector<double> one, eight;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(RenderSeconds(1, folder));
        eight.push_back(RenderSeconds(8, folder));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::printf("25 frames of stroke-8bit: %.2f s on 1 thread, %.2f s on 8 (wall, median of %d)\n",
                Median(one), Median(eight), rounds);
    std::printf("speedup 8 threads: %.2f\n", Median(one) / Median(eight));
}

int Count(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000) {
        std::fprintf(stderr, "quillet-e2e-bench: %s: expected a count from 0 to 1000\n", text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int speedup_rounds = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--rounds") {
            rounds = Count(argv[++i]);
        } else if (i + 1 < argc && arg == "--speedup-rounds") {
            speedup_rounds = Count(argv[++i]);
        } else if (i + 1 < argc && arg == "--scene") {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: quillet-e2e-bench [--rounds N] [--speedup-rounds N] [--scene NAME]\n");
            return 2;
        }
    }
    // Frames are timed with the heap set up as quillet-render sets it.
    cli::KeepFreedMemoryForReuse();
    try {
        if (rounds > 0) {
            for (const BenchScene& scene : kScenes) {
                if (only.empty() || only == scene.name) {
                    MeasureScene(scene, rounds);
                }
            }
        }
        if (speedup_rounds > 0) {
            MeasureSpeedup(speedup_rounds);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillet-e2e-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
