#include "tools/quillet-render/CommandLine.h"

#include "host/image/PngIO.h"
#include "host/scene/GeneratedSources.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

// The command line with the real modules behind it.
namespace quillet::cli {
namespace {

using nlohmann::json;
using quillet::testing::TempFolder;

const std::set<std::string> kParameterKeys = {"index",         "label",       "type",       "id",
                                              "flags",         "ui_flags",    "default",    "valid_min",
                                              "valid_max",     "slider_min",  "slider_max", "precision",
                                              "display_flags", "num_choices", "choices"};

// Guards against describe --json output that other tools cannot rely on: one
// header line, then exactly one line per parameter with known keys only.
TEST(CommandLine, DescribeJsonForBothModules)
{
    struct Case {
        const char* module;
        std::size_t parameters;
        const char* name;
    };
    for (const Case& c : {Case{"Quillet", 566, "Quillet"}, Case{"Quillet_Fill", 44, "Quillet_Fill"}}) {
        const Outcome outcome = RunTool({"describe", c.module, "--json"});
        ASSERT_EQ(outcome.code, kExitOk) << c.module << ": " << outcome.err;
        std::istringstream lines(outcome.out);
        std::string line;
        std::vector<json> objects;
        while (std::getline(lines, line)) {
            objects.push_back(json::parse(line));
        }
        ASSERT_EQ(objects.size(), c.parameters + 1) << c.module;
        const json& header = objects[0];
        EXPECT_EQ(header["pipl"]["name"], c.name);
        EXPECT_EQ(header["pipl"]["catg"], "Kyv");
        EXPECT_EQ(header["my_version"], 0x80001);
        EXPECT_EQ(header["out_flags"], header["pipl"]["eGLO"]);
        EXPECT_EQ(header["out_flags2"], header["pipl"]["eGL2"]);
        EXPECT_EQ(header["about"].get<std::string>().rfind(std::string("Kyv ") + c.name + ", v1.9.18\r", 0),
                  0u);
        for (std::size_t i = 1; i < objects.size(); ++i) {
            const json& p = objects[i];
            EXPECT_EQ(p["index"], i - 1);
            for (auto it = p.begin(); it != p.end(); ++it) {
                EXPECT_EQ(kParameterKeys.count(it.key()), 1u)
                    << c.module << " parameter " << i - 1 << ": " << it.key();
            }
            for (const char* key : {"index", "label", "type", "id", "flags", "ui_flags"}) {
                EXPECT_TRUE(p.contains(key)) << c.module << " parameter " << i - 1 << " lacks " << key;
            }
        }
        // objects[k + 1] describes parameter k; parameter 2 is the brush layer.
        EXPECT_EQ(objects[3]["label"], std::string(c.module) == "Quillet" ? "Brush" : "Quillet_Fill");
        EXPECT_EQ(objects[3]["type"], "PF_Param_LAYER");
        EXPECT_EQ(objects[2]["type"], "PF_Param_PATH");
    }
}

// Guards against a render that writes nothing, the wrong sizes or names, or
// overwrites on a second run without --force.
TEST(CommandLine, RendersNumberedFramesAndRefusesASecondRunWithoutForce)
{
    TempFolder folder;
    const std::string path = folder.Write("shot.json", SmallScene().dump());
    const std::string out = folder.File("frames");
    const Outcome first = RunTool({path, "-o", out, "--frames", "1:3", "--threads", "2"});
    ASSERT_EQ(first.code, kExitOk) << first.err;
    for (int frame = 1; frame <= 3; ++frame) {
        const host::Image image = host::ReadPng(out + "/shot_0000" + std::to_string(frame) + ".png");
        EXPECT_EQ(image.width(), 32);
        EXPECT_EQ(image.height(), 24);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/shot_00000.png"));
    EXPECT_NE(first.out.find("wrote 3 frames"), std::string::npos) << first.out;

    EXPECT_EQ(RunTool({path, "-o", out, "--frames", "3"}).code, kExitBadInput);
    EXPECT_EQ(RunTool({path, "-o", out, "--frames", "3", "--force"}).code, kExitOk);
}

// --- With the host's probe module --------------------------------------------

json ProbeScene(int action)
{
    json scene = json::parse(R"({
      "composition": {"width": 48, "height": 48, "frame_rate": 25, "duration": 1},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [0, 0, 0]}},
                 {"id": 2, "source": {"type": "generated", "generator": "clock", "width": 48, "height": 48}}],
      "effect": {"module": "", "layer": 1, "params": [{"name": "Source", "value": 2}]}
    })");
    scene["effect"]["module"] = QUILLET_HOST_PROBE;
    scene["effect"]["params"].push_back({{"name", "Action"}, {"value", action}});
    return scene;
}

int ReadClockStrip(const host::Image& image)
{
    const scene::ClockLayout layout = scene::ClockLayoutFor(image.width(), image.height());
    int frame = 0;
    for (int bit = 0; bit < scene::ClockLayout::kBits; ++bit) {
        const PF_Pixel p = image.Row8(
            static_cast<int>(layout.strip_height / 2))[static_cast<int>((bit + 0.5) * layout.cell_width)];
        frame = frame * 2 + (p.alpha > 128 ? 1 : 0);
    }
    return frame;
}

// Guards against frames written out of order or from the wrong time when
// several render at once: each file must show its own frame of the layer.
TEST(CommandLine, EachFileHoldsItsOwnFrameWhateverTheThreads)
{
    TempFolder folder;
    const std::string path = folder.Write("clock.json", ProbeScene(1).dump());
    for (const char* threads : {"1", "4"}) {
        const std::string out = folder.File(std::string("out") + threads);
        const Outcome outcome = RunTool({path, "-o", out, "--frames", "3:11", "--threads", threads});
        ASSERT_EQ(outcome.code, kExitOk) << outcome.err;
        for (int frame = 3; frame <= 11; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "/clock_%05d.png", frame);
            EXPECT_EQ(ReadClockStrip(host::ReadPng(out + name)), frame) << threads << " threads";
        }
    }
}

// Guards against a leaking module passing as a success: the exit status must
// say so and stderr must list what was left outstanding.
TEST(CommandLine, LeaksExitThreeAndAreListed)
{
    TempFolder folder;
    const std::string path = folder.Write("leak.json", ProbeScene(3).dump());
    const Outcome outcome = RunTool({path, "-o", folder.File("out"), "--frames", "0:1"});
    EXPECT_EQ(outcome.code, kExitRenderFailed);
    EXPECT_NE(outcome.err.find("outstanding: "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("RENDER"), std::string::npos) << outcome.err;
}

// Guards against a render error being reported as success, and against a
// failed frame leaving a file behind.
TEST(CommandLine, RenderErrorsExitThreeAndWriteNoFrame)
{
    TempFolder folder;
    const std::string path = folder.Write("fail.json", ProbeScene(1).dump());
    const Outcome outcome = RunTool({path, "-o", folder.File("out"), "--frames", "2", "--fail-call", "1",
                                     "--fail-code", "4", "--fault-command", "RENDER"});
    EXPECT_EQ(outcome.code, kExitRenderFailed) << outcome.err;
    EXPECT_NE(outcome.err.find("RENDER"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder.File("out/fail_00002.png")));
}
}  // namespace
}  // namespace quillet::cli
