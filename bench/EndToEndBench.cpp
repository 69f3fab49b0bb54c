// End-to-end cost of a frame against pixman drawing the very transform_world
// calls that frame made (read back from the host's trace), and the speed-up
// of a render on 8 threads. For each scene of bench/scenes, at frame 0 and,
// for the motion-blurred stroke, at frame 12 too (at frame 0 its copies do
// not move yet, so no sub-steps are drawn; at frame 12 half of them move),
// it prints
//   check <scene> frame N: ...                        the fairness checks below
//   ratio frame/pixman <scene> frame N: X             warm: the frame rendered again and again
//                                                     in one session (as in a long render) and
//                                                     written as PNG, CPU time
//   ratio transform_world/pixman <scene> frame N: X   the host's transform alone on the same calls
//   ratio process/pixman <scene> frame N: X           quillet-render run on that one frame on one
//                                                     thread as a whole process (loading, rendering
//                                                     and writing the PNG), its CPU time
//   png <scene> frame N: ...                          both PNG encodings' time and size
// and for a 24-frame render of the 8-bit stroke by quillet-render
//   speedup 8 threads: X (ceiling C ...)             wall time on 1 thread over on 8, whole process
// 24 frames divide evenly among 8 workers, so the ceiling is 8.00.
//
// pixman works as a pixman program would at its best (PixmanCopies.h): the
// source cropped to its visible box, each call clipped to its footprint,
// every sub-step of a motion-blurred call drawn with the host's own sub-step
// matrices and weights, opacity by a mask. For the 16-bit scene pixman draws
// 8-bit, having no 16-bit pipeline.
//
// How the comparison is kept fair, checked on every run before anything is
// timed (the "check" lines; a failed check stops the benchmark):
// - the host's transform replaying the traced calls from the scene's own
//   brush (SceneCopyWorlds.h), with the effect layer put behind them, gives
//   the frame quillet-render rendered, byte for byte: the calls and the copy
//   worlds are the frame's own;
// - pixman's picture of the same calls is compared with the host's: the
//   pixels each covers, and how far their premultiplied channels differ.
//   pixman covers 0.6 % fewer pixels of the stroke (1.3 % at frame 12; its
//   7-bit bilinear weights round the faintest edge to nothing) and 0.04 %
//   fewer of the fill. A traced call drawn alone came within 2 levels of 255
//   of the host's, 4 with motion sub-steps (ReplayTest.cpp holds a call to
//   5); over a frame, where dozens of copies overlap and every composite
//   rounds again, the channels are 0.6 (fill) to 1.7 levels apart on average
//   and at most 14; at frame 12 of the motion blur 2.6 on average, 27 for
//   99.9 % of the pixels and 36 at most, in the faint tails of overlapping
//   streaks;
// - the number of sub-steps: the host's count and pixman's (9091 for the
//   1000 calls at frame 12);
// - and, outside this program: pixman clipped row by row to the very spans
//   the host visits (17.6 instead of 29.0 Mpixels on the 8-bit stroke) was
//   no faster than clipped to the footprint, so the footprint is its best;
//   the one-frame process times agree with an outside timer's (CPU, median
//   of 5, within 1 %).
// Runs are interleaved (the frame, pixman, the host's transform, again...;
// the process, pixman, again...) and each figure is the median, so that a
// busy machine slows every side alike; pixman's samples from both loops are
// pooled into the one figure both ratios divide by. Each part prints the
// load average it ran under.
//
// Usage: quillet-e2e-bench [--rounds N] [--process-rounds N] [--speedup-rounds N]
//                          [--scene NAME[:FRAME]]... [--quick]
//   --rounds 0, --process-rounds 0 or --speedup-rounds 0 skips that part;
//   --quick is --rounds 3 --process-rounds 3 --speedup-rounds 1.
#include "bench/FrameCheck.h"
#include "bench/PixmanCopies.h"
#include "bench/ProcessTimer.h"
#include "bench/SceneCopyWorlds.h"
#include "bench/TraceReplay.h"
#include "host/image/PngWrite.h"
#include "host/imaging/MotionBlur.h"
#include "host/runtime/Host.h"
#include "host/scene/SceneLoader.h"
#include "tools/quillet-render/HeapSettings.h"
#include "tools/quillet-render/ModuleResolver.h"
#include "tools/quillet-render/RenderCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quillet;

struct BenchScene {
    const char* name;
    const char* file;  // in QUILLET_BENCH_SCENES
    std::vector<int> frames;
};

const std::vector<BenchScene>& Scenes()
{
    static const std::vector<BenchScene> scenes = {
        {"stroke-8bit", "stroke-8bit.json", {0}},
        {"stroke-motion-blur", "stroke-motion-blur.json", {0, 12}},
        {"fill-8bit", "fill-8bit.json", {0}},
        {"stroke-16bit", "stroke-16bit.json", {0}},
    };
    return scenes;
}

constexpr int kSpeedupFrames = 24;
constexpr int kSpeedupThreads = 8;

struct Settings {
    int rounds = 5;
    int process_rounds = 5;
    int speedup_rounds = 3;
    std::vector<std::string> only;  // NAME or NAME:FRAME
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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen)) {
        return "unknown";
    }
    return one + " " + five + " " + fifteen;
}

void PrintLoad(const char* when)
{
    std::printf("load average %s: %s (1, 5, 15 min; %u processors)\n", when, LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);
}

std::shared_ptr<host::LoadedModule> ModuleFor(const scene::Scene& scene)
{
    return host::LoadedModule::Load(cli::ResolveModule(scene.effect.module, BuiltModules()));
}

bool Selected(const Settings& settings, const BenchScene& scene, int frame)
{
    if (settings.only.empty()) {
        return true;
    }
    for (const std::string& wanted : settings.only) {
        if (wanted == scene.name || wanted == std::string(scene.name) + ":" + std::to_string(frame)) {
            return true;
        }
    }
    return false;
}

/// One frame of one scene, with what its RENDER command drew.
struct BenchFrame {
    std::string name;  // "<scene> frame N"
    std::string scene_path;
    int frame = 0;
    scene::Scene scene;
    bench::FrameTrace trace;
    host::Image rendered;
    bench::CopyWorlds worlds;
};

BenchFrame TraceFrame(const BenchScene& bench_scene, int frame)
{
    BenchFrame out;
    out.name = std::string(bench_scene.name) + " frame " + std::to_string(frame);
    out.scene_path = ScenePath(bench_scene.file);
    out.frame = frame;
    out.scene = scene::LoadScene(out.scene_path);
    std::ostringstream trace;
    host::HostOptions options;
    options.threads = 1;
    options.trace_stream = &trace;
    host::Session session(ModuleFor(out.scene), out.scene, options);
    session.Start();
    if (session.RenderFrame(frame, &out.rendered) != PF_Err_NONE) {
        throw std::runtime_error(out.name + ": the render failed");
    }
    session.Finish();
    out.trace = bench::ReadFrameTrace(trace.str());
    out.worlds = bench::SceneCopyWorlds(out.scene, frame);
    return out;
}

bool Deep(const BenchFrame& frame)
{
    return frame.rendered.deep();
}

/// The fairness checks; throws when the replay is not the frame's own work.
void CheckFrame(const BenchFrame& frame)
{
    const int width = frame.rendered.width();
    const int height = frame.rendered.height();
    bench::HostReplay ours(frame.worlds, width, height, frame.rendered.depth());
    ours.Draw(frame.trace.calls);
    const host::Image replayed = bench::FrameOfCopies(
        ours.picture(), bench::EffectLayerPicture(frame.scene, frame.frame), frame.trace.behind_original);
    if (!bench::SamePixels(replayed, frame.rendered)) {
        throw std::runtime_error(
            frame.name +
            ": the host's transform replaying the traced calls from the scene's brush does "
            "not give the rendered frame, so the benchmark would not time the frame's own "
            "work");
    }
    std::int64_t host_steps = 0;
    std::int64_t moving = 0;
    for (const bench::DrawCall& call : frame.trace.calls) {
        if (call.num_matrices == 2) {
            const host::Image& world = frame.worlds.For(call);
            const auto steps =
                host::MotionSubMatrices(call.matrices[0], call.matrices[1], world.width(), world.height());
            host_steps += static_cast<std::int64_t>(steps.size());
            moving += steps.size() > 1;
        } else {
            ++host_steps;
        }
    }
    bench::PixmanReplay pixman(frame.worlds, width, height, Deep(frame));
    pixman.Draw(frame.trace.calls);
    const bench::PixmanWork& work = pixman.canvas().work();
    const bench::PictureDifference d = bench::Compare(ours.picture(), pixman.canvas().bits());
    std::printf(
        "check %s: the host's replay of its %zu calls gives the rendered frame byte for byte; %lld of them "
        "move, %lld sub-steps in all (pixman draws %lld)\n",
        frame.name.c_str(), frame.trace.calls.size(), static_cast<long long>(moving),
        static_cast<long long>(host_steps), static_cast<long long>(work.sub_steps));
    std::printf(
        "check %s: pixman against the host: %lld pixels covered (pixman %lld); premultiplied channels apart "
        "by "
        "%.2f of 255 on average, by at most %d in 99.9 %% of the pixels, %d at most; pixman composites %.1f "
        "Mpixels\n",
        frame.name.c_str(), static_cast<long long>(d.covered_by_host),
        static_cast<long long>(d.covered_by_pixman), d.mean, d.within_999, d.max,
        static_cast<double>(work.pixels) * 1e-6);
    if (work.sub_steps != host_steps) {
        throw std::runtime_error(frame.name + ": pixman does not draw the host's number of sub-steps");
    }
    std::fflush(stdout);
}

void MeasurePng(const BenchFrame& frame, const host::Image& picture, int rounds)
{
    std::vector<double> smallest_times, fast_times;
    std::size_t smallest_bytes = 0, fast_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        smallest_times.push_back(CpuSecondsOf(
            [&] { smallest_bytes = host::EncodePng(picture, host::PngCompression::Smallest).size(); }));
        fast_times.push_back(
            CpuSecondsOf([&] { fast_bytes = host::EncodePng(picture, host::PngCompression::Fast).size(); }));
    }
    std::printf("png %s: smallest %.1f ms %zu bytes, fast %.1f ms %zu bytes (%+.0f %%)\n", frame.name.c_str(),
                Median(smallest_times) * 1e3, smallest_bytes, Median(fast_times) * 1e3, fast_bytes,
                100.0 * (static_cast<double>(fast_bytes) / static_cast<double>(smallest_bytes) - 1.0));
}

/// Times of one frame, and of pixman on its calls: pixman is timed between
/// the frame's runs, warm and as processes alike, and its samples pooled.
struct FrameTimes {
    std::vector<double> warm_frame, transform, process_cpu, process_wall, pixman;
};

/// The frame rendered again and again in one session, as frames go in a
/// long render, with pixman and the host's transform on its calls between.
void MeasureWarm(const BenchFrame& frame, int rounds, FrameTimes& times)
{
    host::HostOptions options;
    options.threads = 1;
    host::Session session(ModuleFor(frame.scene), frame.scene, options);
    session.Start();
    const int width = session.OutputWidth();
    const int height = session.OutputHeight();
    bench::HostReplay ours(frame.worlds, width, height, frame.rendered.depth());
    bench::PixmanReplay pixman(frame.worlds, width, height, Deep(frame));
    const fs::path png =
        fs::temp_directory_path() / ("quillet-e2e-bench-" + std::to_string(::getpid()) + ".png");

    host::Image picture;
    for (int round = 0; round < rounds; ++round) {
        times.warm_frame.push_back(CpuSecondsOf([&] {
            session.RenderFrame(frame.frame, &picture);
            host::WritePng(picture, png.string(), cli::RenderOptions{}.png_compression);
        }));
        pixman.Clear();
        times.pixman.push_back(CpuSecondsOf([&] { pixman.Draw(frame.trace.calls); }));
        ours.Clear();
        times.transform.push_back(CpuSecondsOf([&] { ours.Draw(frame.trace.calls); }));
    }
    session.Finish();
    std::error_code ignored;
    fs::remove(png, ignored);
    MeasurePng(frame, picture, rounds);
}

void RemoveAll(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
}

/// quillet-render as a whole process, its output into an empty folder (so
/// that replacing the last run's file is not timed), stopping the benchmark
/// when it fails.
bench::ProcessTimes RenderProcess(const std::string& scene_path, const std::string& frames, int threads,
                                  const fs::path& folder)
{
    RemoveAll(folder);
    const fs::path log = folder.string() + ".log";
    fs::remove(log);
    const bench::ProcessTimes times =
        bench::RunProcess({QUILLET_RENDER, scene_path, "--frames", frames, "--threads",
                           std::to_string(threads), "-o", folder.string()},
                          log.string());
    if (times.exit_code != 0) {
        std::ifstream text(log);
        std::stringstream message;
        message << text.rdbuf();
        throw std::runtime_error("quillet-render " + scene_path + " --frames " + frames +
                                 " failed: " + message.str());
    }
    fs::remove(log);
    return times;
}

fs::path WorkFolder(const char* what)
{
    return fs::temp_directory_path() / ("quillet-e2e-bench-" + std::to_string(::getpid()) + "-" + what);
}

/// The one frame as a user runs it: quillet-render on that frame, one
/// thread, a whole process; with pixman on the frame's calls between.
void MeasureProcess(const BenchFrame& frame, int rounds, FrameTimes& times)
{
    const int width = frame.rendered.width();
    const int height = frame.rendered.height();
    bench::PixmanReplay pixman(frame.worlds, width, height, Deep(frame));
    const fs::path folder = WorkFolder("frame");
    for (int round = 0; round < rounds; ++round) {
        const bench::ProcessTimes run =
            RenderProcess(frame.scene_path, std::to_string(frame.frame), 1, folder);
        times.process_cpu.push_back(run.cpu_seconds);
        times.process_wall.push_back(run.wall_seconds);
        pixman.Clear();
        times.pixman.push_back(CpuSecondsOf([&] { pixman.Draw(frame.trace.calls); }));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void PrintRatios(const BenchFrame& frame, const FrameTimes& times)
{
    const double pixman_time = Median(times.pixman);
    std::printf("%s: %zu calls, pixman %.1f ms on them (CPU, median of %zu runs between the frame's)\n",
                frame.name.c_str(), frame.trace.calls.size(), pixman_time * 1e3, times.pixman.size());
    if (!times.warm_frame.empty()) {
        std::printf(
            "%s warm: frame %.1f ms, transform_world %.1f ms (CPU, one session reused, median of %zu)\n",
            frame.name.c_str(), Median(times.warm_frame) * 1e3, Median(times.transform) * 1e3,
            times.warm_frame.size());
        std::printf("ratio frame/pixman %s: %.2f\n", frame.name.c_str(),
                    Median(times.warm_frame) / pixman_time);
        std::printf("ratio transform_world/pixman %s: %.2f\n", frame.name.c_str(),
                    Median(times.transform) / pixman_time);
    }
    if (!times.process_cpu.empty()) {
        std::printf(
            "%s as a process: quillet-render --frames %d --threads 1, loading, rendering and writing the "
            "PNG: "
            "%.1f ms CPU, %.1f ms wall (median of %zu)\n",
            frame.name.c_str(), frame.frame, Median(times.process_cpu) * 1e3,
            Median(times.process_wall) * 1e3, times.process_cpu.size());
        std::printf("ratio process/pixman %s: %.2f\n", frame.name.c_str(),
                    Median(times.process_cpu) / pixman_time);
    }
    std::fflush(stdout);
}

void MeasureSpeedup(int rounds)
{
    const std::string scene_path = ScenePath("stroke-8bit.json");
    const std::string frames = "0:" + std::to_string(kSpeedupFrames - 1);
    const fs::path folder = WorkFolder("frames");
    std::vector<double> one, many;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(RenderProcess(scene_path, frames, 1, folder).wall_seconds);
        many.push_back(RenderProcess(scene_path, frames, kSpeedupThreads, folder).wall_seconds);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const int per_worker = (kSpeedupFrames + kSpeedupThreads - 1) / kSpeedupThreads;
    const double ceiling = static_cast<double>(kSpeedupFrames) / per_worker;
    std::printf(
        "%d frames of stroke-8bit: %.2f s on 1 thread, %.2f s on %d (wall, whole process, median of %d)\n",
        kSpeedupFrames, Median(one), Median(many), kSpeedupThreads, rounds);
    std::printf("speedup %d threads: %.2f (ceiling %.2f: %d frames, %d per worker)\n", kSpeedupThreads,
                Median(one) / Median(many), ceiling, kSpeedupFrames, per_worker);
    std::fflush(stdout);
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

bool KnownCase(const std::string& wanted)
{
    for (const BenchScene& scene : Scenes()) {
        for (const int frame : scene.frames) {
            if (wanted == scene.name || wanted == std::string(scene.name) + ":" + std::to_string(frame)) {
                return true;
            }
        }
    }
    return false;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: quillet-e2e-bench [--rounds N] [--process-rounds N] [--speedup-rounds N]\n"
                 "                         [--scene NAME[:FRAME]]... [--quick]\n"
                 "scenes:");
    for (const BenchScene& scene : Scenes()) {
        for (const int frame : scene.frames) {
            std::fprintf(stderr, " %s:%d", scene.name, frame);
        }
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--rounds") {
            settings.rounds = Count(argv[++i]);
        } else if (i + 1 < argc && arg == "--process-rounds") {
            settings.process_rounds = Count(argv[++i]);
        } else if (i + 1 < argc && arg == "--speedup-rounds") {
            settings.speedup_rounds = Count(argv[++i]);
        } else if (i + 1 < argc && arg == "--scene" && KnownCase(argv[i + 1])) {
            settings.only.push_back(argv[++i]);
        } else if (arg == "--quick") {
            settings.rounds = 3;
            settings.process_rounds = 3;
            settings.speedup_rounds = 1;
        } else {
            Usage();
            return 2;
        }
    }
    // Warm frames are timed with the heap set up as quillet-render sets it.
    cli::KeepFreedMemoryForReuse();
    try {
        PrintLoad("at the start");
        if (settings.rounds > 0 || settings.process_rounds > 0) {
            for (const BenchScene& scene : Scenes()) {
                for (const int frame : scene.frames) {
                    if (!Selected(settings, scene, frame)) {
                        continue;
                    }
                    const BenchFrame traced = TraceFrame(scene, frame);
                    CheckFrame(traced);
                    FrameTimes times;
                    if (settings.rounds > 0) {
                        MeasureWarm(traced, settings.rounds, times);
                    }
                    if (settings.process_rounds > 0) {
                        MeasureProcess(traced, settings.process_rounds, times);
                    }
                    PrintRatios(traced, times);
                }
            }
        }
        if (settings.speedup_rounds > 0) {
            MeasureSpeedup(settings.speedup_rounds);
        }
        PrintLoad("at the end");
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "quillet-e2e-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
