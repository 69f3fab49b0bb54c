#include "tools/quillet-render/CommandLine.h"
#include "tools/quillet-render/RenderCommand.h"

#include "host/image/Image.h"
#include "host/image/PngIO.h"
#include "host/scene/SceneLoader.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"
#include "tools/quillet-render/FramePipeline.h"
#include "tools/quillet-render/MemoryBudget.h"
#include "tools/quillet-render/ModuleResolver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace quillet::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quillet::testing::TempFolder;

// Five frames of a small stroke whose brush is a numbered sequence; the
// numbers in `missing` are not on disk, so those frames fail as bad input.
std::string SceneWithBrushSequence(const TempFolder& folder, const std::vector<int>& missing)
{
    host::Image picture(8, 8, host::BitDepth::Eight);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            picture.Row8(y)[x] =
                PF_Pixel{255, static_cast<A_u_char>(30 * x), 40, static_cast<A_u_char>(30 * y)};
        }
    }
    for (int n = 0; n < 5; ++n) {
        if (std::find(missing.begin(), missing.end(), n) == missing.end()) {
            host::WritePng(picture, folder.File("seq_" + std::to_string(n) + ".png"));
        }
    }
    json scene = json::parse(R"({
      "composition": {"width": 32, "height": 24, "frame_rate": 25, "duration": 0.2},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}},
                 {"id": 2, "source": {"type": "sequence", "pattern": "seq_%d.png", "count": 5}}],
      "masks": [{"closed": false, "shape": [[2, 20], [30, 4]]}],
      "effect": {"module": "Quillet", "layer": 1, "params": [{"index": 2, "value": 2}, {"index": 5, "value": 2}]},
      "render": {"frames": [0, 4]}
    })");
    return folder.Write("s.json", scene.dump());
}

struct Render {
    int code = -1;
    std::string out, err;
};

Render RunWith(RenderOptions options)
{
    std::ostringstream out, err;
    Render render;
    render.code = RunRender(options, DefaultModuleSearch(), out, err);
    render.out = out.str();
    render.err = err.str();
    return render;
}

// Guards against frames written by several workers at once differing from
// frames written one at a time, and against their messages coming in the
// order the frames happened to finish rather than in frame order.
TEST(RenderPipeline, FramesAndMessagesMatchWhateverFramesRunAtOnce)
{
    TempFolder folder;
    RenderOptions options;
    options.scene_path = SceneWithBrushSequence(folder, {1, 3});
    std::vector<Render> renders;
    for (int threads : {1, 4}) {
        options.threads = threads;
        options.output_folder = folder.File("out" + std::to_string(threads));
        renders.push_back(RunWith(options));
        EXPECT_EQ(renders.back().code, kExitBadInput) << renders.back().err;
    }
    EXPECT_EQ(renders[0].err, renders[1].err);
    EXPECT_LT(renders[1].err.find("seq_1.png"), renders[1].err.find("seq_3.png")) << renders[1].err;
    for (const Render& render : renders) {
        EXPECT_NE(render.out.find("wrote 3 frames"), std::string::npos) << render.out;
    }
    for (const char* frame : {"s_00000.png", "s_00002.png", "s_00004.png"}) {
        const std::string one = ReadFile(folder.File(std::string("out1/") + frame));
        EXPECT_FALSE(one.empty()) << frame;
        EXPECT_EQ(one, ReadFile(folder.File(std::string("out4/") + frame))) << frame;
    }
}

// Guards against a memory budget that does not limit the frames rendered at
// once (or does so without saying), and against one that changes a picture.
TEST(RenderPipeline, MemoryBudgetLimitsFramesAtOnceAndSaysSo)
{
    TempFolder folder;
    RenderOptions options;
    options.scene_path = SceneWithBrushSequence(folder, {});
    options.threads = 4;
    options.progress = true;

    options.output_folder = folder.File("roomy");
    const Render roomy = RunWith(options);
    ASSERT_EQ(roomy.code, kExitOk) << roomy.err;
    EXPECT_EQ(roomy.err.find("at once"), std::string::npos) << roomy.err;

    options.output_folder = folder.File("tight");
    // Room for one frame's estimate (the brush is layer 2), not for two; the
    // estimate is generous, so the frames themselves fit.
    options.memory_budget = EstimatedFrameBytes(scene::LoadScene(options.scene_path), {2});
    const Render tight = RunWith(options);
    ASSERT_EQ(tight.code, kExitOk) << tight.err;
    EXPECT_NE(tight.err.find("5/5 frames, 1 at once (memory budget)"), std::string::npos) << tight.err;
    for (int frame = 0; frame < 5; ++frame) {
        const std::string name = "/s_0000" + std::to_string(frame) + ".png";
        EXPECT_EQ(ReadFile(folder.File("roomy") + name), ReadFile(folder.File("tight") + name)) << name;
    }

    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine({"render", options.scene_path, "--memory-budget", "lots"}, out, err),
              kExitBadInput);
    EXPECT_NE(err.str().find("--memory-budget"), std::string::npos) << err.str();
}

// Guards against a frame that cannot be written being reported as success,
// against further frames written after it, and against its temporary file
// being left behind. (The command refuses a folder at a frame's name before
// it renders; here the pipeline meets one as it would meet any file that
// cannot be moved into place.)
TEST(RenderPipeline, UnwritableFrameStopsTheRenderAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const scene::Scene scene = scene::LoadScene(SceneWithBrushSequence(folder, {}));
    auto module = host::LoadedModule::Load(ResolveModule(scene.effect.module, DefaultModuleSearch()));
    const std::string out = folder.File("out");
    std::vector<PlannedFrame> plan;
    for (int frame = 0; frame < 5; ++frame) {
        plan.push_back(PlannedFrame{frame, out + "/s_0000" + std::to_string(frame) + ".png"});
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        fs::remove_all(out);
        // A folder where frame 2 should go: the finished file cannot take its place.
        fs::create_directories(out + "/s_00002.png/in-the-way");
        host::Session session(module, scene);
        session.Start();
        const PipelineOutcome outcome = RenderAndWrite(
            session, plan, PipelineSettings{threads, host::PngCompression::Fast, host::ExistingFile::Replace},
            [](const host::FrameResult&) { return true; }, [] { return true; });
        EXPECT_NE(outcome.write_failure.find("s_00002.png: cannot move the finished file into place"),
                  std::string::npos)
            << outcome.write_failure;
        EXPECT_FALSE(outcome.frame_existed);
        EXPECT_EQ(std::count(outcome.written.begin(), outcome.written.end(), 2u), 0);
        if (threads == 1) {
            EXPECT_EQ(outcome.written, (std::vector<std::size_t>{0, 1})) << "no frame after the failure";
        }
        EXPECT_EQ(HiddenFiles(out), std::vector<std::string>{});
        EXPECT_EQ(session.Finish(), PF_Err_NONE);
    }
}

}  // namespace
}  // namespace quillet::cli
