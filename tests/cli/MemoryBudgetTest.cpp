#include "tools/quillet-render/MemoryBudget.h"

#include "host/scene/SceneLoader.h"
#include "tests/cli/CliTestSupport.h"
#include "tools/quillet-render/ExitCodes.h"
#include "tools/quillet-render/ModuleResolver.h"
#include "tools/quillet-render/RenderCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::cli {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

scene::Scene SceneFrom(const nlohmann::json& scene)
{
    return scene::ParseScene(scene.dump(), "s.json", ".");
}

nlohmann::json FullHdStroke()
{
    return nlohmann::json::parse(R"({
      "composition": {"width": 1920, "height": 1080, "frame_rate": 25, "duration": 1},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}},
                 {"id": 2, "source": {"type": "generated", "generator": "disc", "width": 128, "height": 128}}],
      "masks": [{"closed": false, "shape": [[2, 20], [300, 400]]}],
      "effect": {"module": "Quillet", "layer": 1,
                 "params": [{"name": "Brush", "value": 2}, {"name": "Repetition", "value": 1000}]}
    })");
}

// Guards against sizes that are misread (a suffix ignored, a fraction lost)
// and against nonsense taken for a budget.
TEST(MemoryBudget, ParsesSizesWithSuffixes)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"65536", 65536},      {"512K", 512 * 1024},    {"512M", 512 * kMiB},
        {"4G", 4096 * kMiB},   {"1.5g", 1536 * kMiB},   {"2T", 2 * 1024 * 1024 * kMiB},
        {"0", std::nullopt},   {"-1G", std::nullopt},   {"", std::nullopt},
        {"G", std::nullopt},   {"4X", std::nullopt},    {"4GB", std::nullopt},
        {"nan", std::nullopt}, {"1e30T", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
    }
}

// Guards against a budget that lets more frames run than fit, or that stops
// the render altogether when not even one frame fits.
TEST(MemoryBudget, FramesInFlightFitTheBudgetButNeverDropToZero)
{
    struct Case {
        int threads;
        std::uint64_t frame_bytes, budget;
        int expected;
    };
    const Case cases[] = {
        {8, 100, 10000, 8},  // the threads are the limit
        {8, 100, 350, 3},    // the budget is
        {8, 100, 50, 1},     // not even one fits: one at a time
        {0, 100, 10000, 1},  // threads are counted from one
        {4, 0, 1, 4},        // nothing to hold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramesInFlight(c.threads, c.frame_bytes, c.budget), c.expected)
            << c.threads << " threads, frame " << c.frame_bytes << ", budget " << c.budget;
    }
}

// Guards against a default budget that passes the tightest of what the
// process may use (a container's limit under a roomy machine, a machine
// short of memory inside a roomy container, a resource limit), that drops to
// zero when a cgroup is already full, or that has no value when nothing can
// be told.
TEST(MemoryBudget, DefaultIsHalfTheSmallestReading)
{
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    struct Case {
        MemoryReadings readings;
        std::uint64_t budget;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt}, 4 * kGiB},
        {{8 * kGiB, std::nullopt, std::nullopt}, 4 * kGiB},
        {{8 * kGiB, 700 * kMiB, std::nullopt}, 350 * kMiB},
        {{600 * kMiB, 700 * kMiB, std::nullopt}, 300 * kMiB},
        {{8 * kGiB, 2 * kGiB, kGiB}, 512 * kMiB},
        {{std::nullopt, std::nullopt, 3 * kGiB}, 1536 * kMiB},
        {{8 * kGiB, 0, std::nullopt}, 1},
        {{8 * kGiB, 1, std::nullopt}, 1},
    };
    for (const Case& c : cases) {
        const MemoryReadings& r = c.readings;
        EXPECT_EQ(DefaultMemoryBudget(r), c.budget)
            << "available " << r.available.value_or(0) << ", cgroup room " << r.cgroup_room.value_or(0)
            << ", process limit " << r.process_limit.value_or(0);
    }
}

// Guards against an estimate below what a frame really takes (the full-HD
// stroke of 1000 brush copies peaks near 100 MiB at 8 bits, 190 MiB at 16 and
// 310 MiB with motion blur), and against one that ignores depth, resolution
// or motion blur.
TEST(MemoryBudget, EstimateCoversWhatFramesTake)
{
    const std::uint64_t eight = EstimatedFrameBytes(SceneFrom(FullHdStroke()));
    EXPECT_GE(eight, 100 * kMiB);

    nlohmann::json deep = FullHdStroke();
    deep["composition"]["bit_depth"] = 16;
    EXPECT_GT(EstimatedFrameBytes(SceneFrom(deep)), eight + eight / 2);

    nlohmann::json blurred = FullHdStroke();
    blurred["effect"]["params"].push_back({{"name", "Motion Blur"}, {"keys", {{0, false}, {0.5, true}}}});
    EXPECT_EQ(EstimatedFrameBytes(SceneFrom(blurred)), 4 * eight);

    nlohmann::json half = FullHdStroke();
    half["render"] = {{"downsample", 2}};
    EXPECT_LT(EstimatedFrameBytes(SceneFrom(half)), eight / 3);

    nlohmann::json few = FullHdStroke();
    few["effect"]["params"][1]["value"] = 10;
    EXPECT_LT(EstimatedFrameBytes(SceneFrom(few)), eight);
}

// Guards against an estimate that counts every copy at the size of the largest
// layer (here the full-HD paper) when the brush is known: 8 GB a frame for the
// full-HD stroke whose frames peak near 100 MiB, so that an 8-core machine
// rendered two frames at a time.
TEST(MemoryBudget, CopiesAreCountedAtTheBrushesSize)
{
    const scene::Scene scene = SceneFrom(FullHdStroke());
    const std::uint64_t brush_known = EstimatedFrameBytes(scene, {2});
    EXPECT_GE(brush_known, 100 * kMiB);
    EXPECT_LE(brush_known, 400 * kMiB);
    // A brush chosen at some time counts as much as one chosen all along.
    EXPECT_EQ(EstimatedFrameBytes(scene, {0, 2}), brush_known);
    // The paper as brush, or no brush known: copies of the largest layer.
    EXPECT_EQ(EstimatedFrameBytes(scene, {1, 2}), EstimatedFrameBytes(scene));
    EXPECT_GT(EstimatedFrameBytes(scene), 1000 * 1920 * 1080 * std::uint64_t{4});
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Guards against a frame that needs more than the budget growing until the
// kernel kills the render (its 20 brush copies of 2.5 MiB pass 8 MiB), and
// against its failure said in more than one line or without the frame and
// the budget.
TEST(MemoryBudget, AFrameOverTheBudgetEndsTheRenderWithOneLine)
{
    quillet::testing::TempFolder folder;
    const std::string scene = folder.Write("large.json", LargeBrushScene().dump());
    const std::string out = folder.File("out");
    const Outcome render = RunTool({"render", scene, "-o", out, "--memory-budget", "8M"});
    EXPECT_EQ(render.code, kExitRenderFailed);
    EXPECT_EQ(render.err,
              "quillet-render: frame 0 needs more memory than the budget of 8.0 MiB (--memory-budget)\n");
    EXPECT_TRUE(FilesIn(out).empty());

    // With room for its copies the same frame is drawn.
    const Outcome roomy = RunTool({"render", scene, "-o", out, "--memory-budget", "128M"});
    EXPECT_EQ(roomy.code, kExitOk) << roomy.err;
    EXPECT_EQ(FilesIn(out).size(), 1u);
}

// Guards against the frames that fail, the lines said about them and the
// frames written depending on --threads: frames 0 and 1 draw one copy and
// fit, frames 2 and 3 draw twenty and do not.
TEST(MemoryBudget, WhatFailsAndWhatIsWrittenDoesNotDependOnThreads)
{
    quillet::testing::TempFolder folder;
    nlohmann::json scene = LargeBrushScene();
    scene["effect"]["params"].push_back({{"name", "Repetition"}, {"keys", {{0, 1}, {0.04, 1}, {0.08, 20}}}});
    scene["render"]["frames"] = {0, 3};
    const std::string path = folder.Write("growing.json", scene.dump());

    std::vector<Outcome> outcomes;
    std::vector<std::vector<std::string>> written;
    for (const char* threads : {"1", "4"}) {
        const std::string out = folder.File(std::string("out") + threads);
        outcomes.push_back(
            RunTool({"render", path, "-o", out, "--memory-budget", "8M", "--threads", threads}));
        std::vector<std::string> files = FilesIn(out);
        for (const std::string& name : FilesIn(out)) {
            files.push_back(ReadFile(out + "/" + name));
        }
        written.push_back(files);
    }
    EXPECT_EQ(outcomes[0].code, kExitRenderFailed);
    EXPECT_EQ(outcomes[0].err,
              "quillet-render: frame 2 needs more memory than the budget of 8.0 MiB (--memory-budget)\n"
              "quillet-render: frame 3 needs more memory than the budget of 8.0 MiB (--memory-budget)\n");
    EXPECT_EQ(outcomes[1].code, outcomes[0].code);
    EXPECT_EQ(outcomes[1].err, outcomes[0].err);
    EXPECT_EQ(written[0].size(), 4u) << "two frames and their bytes";
    EXPECT_EQ(written[1], written[0]);
}

// Guards against settings given by index (as a scene may name any
// parameter) being missed by the estimate: the motion-blurred stroke's
// frames were estimated at a sixth of their size and started eight at once
// where three fitted.
TEST(MemoryBudget, SettingsCountWhicheverWayTheSceneNamesThem)
{
    std::vector<std::string> labels(600);
    labels[4] = "Repetition";
    labels[560] = "Motion Blur";
    const auto named = [](nlohmann::json scene, bool by_index) {
        scene["effect"]["params"][1] = by_index ? nlohmann::json{{"index", 4}, {"value", 1000}}
                                                : nlohmann::json{{"name", "Repetition"}, {"value", 1000}};
        scene["effect"]["params"].push_back(by_index ? nlohmann::json{{"index", 560}, {"value", true}}
                                                     : nlohmann::json{{"name", "Motion Blur"}, {"value", true}});
        return SceneFrom(scene);
    };
    const std::uint64_t by_label = EstimatedFrameBytes(named(FullHdStroke(), false), {2}, labels);
    EXPECT_EQ(EstimatedFrameBytes(named(FullHdStroke(), true), {2}, labels), by_label);
    EXPECT_EQ(EstimatedFrameBytes(named(FullHdStroke(), false), {2}), by_label) << "labels need no list";
    EXPECT_LT(EstimatedFrameBytes(named(FullHdStroke(), true), {2}), by_label / 4) << "unknown indexes";

    // The command reads the labels from the module.
    quillet::testing::TempFolder folder;
    std::vector<std::string> notes;
    for (const bool by_index : {false, true}) {
        nlohmann::json scene = LargeBrushScene();
        scene["effect"]["params"][2] = by_index ? nlohmann::json{{"index", 560}, {"value", true}}
                                                : nlohmann::json{{"name", "Motion Blur"}, {"value", true}};
        scene["effect"]["params"].push_back({{"index", 4}, {"value", 1}});
        scene["render"]["frames"] = {0, 3};
        RenderOptions options;
        options.scene_path = folder.Write(by_index ? "by_index.json" : "by_label.json", scene.dump());
        options.output_folder = folder.File("out");
        options.threads = 4;
        options.progress = true;
        options.memory_budget = 2 * EstimatedFrameBytes(SceneFrom(scene), {2}, labels);
        std::ostringstream out, err;
        EXPECT_EQ(RunRender(options, DefaultModuleSearch(), out, err), kExitOk) << err.str();
        notes.push_back(err.str().find("2 at once (memory budget)") != std::string::npos ? "2 at once"
                                                                                         : err.str());
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"2 at once", "2 at once"}));
}

}  // namespace
}  // namespace quillet::cli
