// Careless and hostile input to quillet-render: each case must end quickly
// with bad input (exit 2) and one line naming the file and the place, or
// render where the input is valid, without taking memory for what is never
// drawn. (Time and memory are not measured here: a case that hangs or
// allocates gigabytes shows as a test that times out or dies.)
#include "tools/quillet-render/CommandLine.h"

#include "host/image/PngIO.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace quillet::cli {
namespace {

using nlohmann::json;
using quillet::testing::DeclaredPng;
using quillet::testing::TempFolder;

// A fill of a closed mask with a disc brush: small, quick, and it runs the
// host's mask feather.
json FillScene()
{
    // A duration of 0.04 s at 25 frames per second is one frame, so a good render leaves only
    // out/s_00000.png. The second parameter's value 2 names the disc layer's id.
    return json::parse(R"({
      "composition": {"width": 40, "height": 30, "frame_rate": 25, "duration": 0.04},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}},
                 {"id": 2, "source": {"type": "generated", "generator": "disc", "width": 6, "height": 6}}],
      "masks": [{"closed": true, "feather": [2, 2], "shape": [[5, 5], [35, 5], [35, 25], [5, 25]]}],
      "effect": {"module": "Quillet_Fill", "layer": 1, "params": [
        {"name": "Mask Path 1", "value": 1}, {"name": "Quillet_Fill", "value": 2},
        {"name": "Distance", "value": 10}]}
    })");
}

// Wraps inner in depth brackets on each side, so Nested(3, "1") gives "[[[1]]]".
std::string Nested(int depth, const std::string& inner)
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// One hostile input, what it should exit with, and the text its error line must contain.
struct Case {
    const char* what;
    // Writes what the case needs into the folder and gives the arguments.
    std::function<std::vector<std::string>(const TempFolder&)> setup;
    // Expected exit code of the tool.
    int code;
    // Expected in the one line of stderr (after the file, for bad input).
    std::string place;
};

// Writes the scene as s.json and renders it into the folder's "out". Extra options go after the
// output argument.
std::vector<std::string> RenderScene(const TempFolder& folder, const json& scene,
                                     std::vector<std::string> extra = {})
{
    std::vector<std::string> args{"render", folder.Write("s.json", scene.dump()), "-o", folder.File("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Like RenderScene but writes raw text, which need not be valid JSON.
std::vector<std::string> RenderText(const TempFolder& folder, const std::string& text)
{
    return {"render", folder.Write("s.json", text), "-o", folder.File("out")};
}

// Works on a copy. The non-const json_pointer access creates any missing path, which the case
// adding "/render" relies on.
json With(json scene, const json::json_pointer& where, const json& value)
{
    scene[where] = value;
    return scene;
}

TEST(HostileInput, EndsWithOneLineOrRenders)
{
    // Fault: hostile or careless input that hangs, takes memory for pixels
    // never drawn, crashes, or fails without naming the file and the place.
    const json fill = FillScene();
    // The feather cases expect a render. Each other case must be refused, at the JSON path or
    // option given in its last field.
    const Case cases[] = {
        {"feather far wider than the picture renders",
         [&](const TempFolder& f) {
             return RenderScene(f, With(fill, "/masks/0/feather"_json_pointer, {1e7, 1e7}));
         },
         kExitOk, ""},
        {"feather whose box radius is past an int renders",
         [&](const TempFolder& f) {
             // 5e9 and 1e300 do not fit an int, so the feather radius must be clamped or handled
             // as a double.
             return RenderScene(f, With(fill, "/masks/0/feather"_json_pointer, {5e9, 1e300}));
         },
         kExitOk, ""},
        {"arrays nested a hundred thousand deep",
         [](const TempFolder& f) { return RenderText(f, Nested(100000, "")); }, kExitBadInput,
         ": /0/0/0/0/0/0/0/0/"},
        {"a parameter value nested a hundred thousand deep",
         [&](const TempFolder& f) {
             std::string text = fill.dump();
             // The compact dump has no spaces, so the 10 characters of "value":10 are exactly the
             // Distance entry's key and value, which are swapped for a deep array. The error path
             // must then descend into that array.
             text.replace(text.find("\"value\":10"), 10, "\"value\":" + Nested(100000, "1"));
             return RenderText(f, text);
         },
         kExitBadInput, ": /effect/params/2/value/0/0/0/"},
        {"a tiny PNG declaring 32768 x 32768 pixels",
         [&](const TempFolder& f) {
             // The PNG is tiny but its header claims the size. The image has to be refused from
             // the declared size, before pixels are allocated.
             f.Write("huge.png", DeclaredPng(32768, 32768, 8));
             return RenderScene(
                 f, With(fill, "/layers/1/source"_json_pointer, {{"type", "image"}, {"path", "huge.png"}}));
         },
         kExitBadInput, ": /layers/1/source/path: "},
        {"a tiny 16-bit PNG declaring 16384 x 16384 pixels",
         [&](const TempFolder& f) {
             // Half the width and height at twice the channel depth.
             f.Write("huge.png", DeclaredPng(16384, 16384, 16));
             return RenderScene(
                 f, With(fill, "/layers/1/source"_json_pointer, {{"type", "image"}, {"path", "huge.png"}}));
         },
         kExitBadInput, ": /layers/1/source/path: "},
        {"a 16-bit composition past the largest world",
         [&](const TempFolder& f) {
             // The size is refused on the composition itself, not on a layer.
             json scene = With(fill, "/composition/width"_json_pointer, 16400);
             scene["composition"]["height"] = 16400;
             scene["composition"]["bit_depth"] = 16;
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /composition: "},
        {"a layer past the largest world at the render's depth",
         [&](const TempFolder& f) {
             // The generated brush is judged at the render's default depth.
             json scene = With(fill, "/layers/1/source/width"_json_pointer, 30000);
             scene["layers"][1]["source"]["height"] = 30000;
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /layers/1/source: "},
        {"a point past 16.16 fixed point",
         [&](const TempFolder& f) {
             json scene = fill;
             // 40000 is past the 32767 that the integer part of a signed 16.16 value holds. The
             // parameter is appended, so its path index is 3.
             scene["effect"]["params"].push_back({{"name", "Anchor"}, {"value", {40000, 40}}});
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /effect/params/3/value: parameter "},
        {"a popup value the menu declares but does not list",
         [&](const TempFolder& f) {
             json scene = fill;
             scene["effect"]["params"].push_back({{"name", "Blending mode: "}, {"value", 31}});
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /effect/params/3/value: parameter "},
        {"more frames than a composition may hold",
         [&](const TempFolder& f) {
             // 999 frames per second for 21000 s would be 20,979,000 frames.
             json scene = With(fill, "/composition/frame_rate"_json_pointer, 999);
             scene["composition"]["duration"] = 21000;
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /composition/duration: "},
        {"a camera without id above the largest layer id",
         [&](const TempFolder& f) {
             // With a layer id of INT_MAX, no id above it fits an int. The parameter is moved to
             // the same id so that the camera is the only error.
             json scene = With(fill, "/layers/1/id"_json_pointer, INT_MAX);
             scene["effect"]["params"][1]["value"] = INT_MAX;
             scene["composition"]["camera"] = json::object();
             return RenderScene(f, scene);
         },
         kExitBadInput, ": /composition/camera: "},
        {"a layer parameter naming an id past an int",
         [&](const TempFolder& f) {
             // 4294967298 is 2^32 + 2. Cut to 32 bits it would silently become 2, the brush
             // layer's id, so it must be refused and not wrapped.
             return RenderScene(f, With(fill, "/effect/params/1/value"_json_pointer, 4294967298LL));
         },
         kExitBadInput, ": /effect/params/1/value: parameter "},
        {"a NUL inside an image path",
         [&](const TempFolder& f) {
             // A real a.png exists, so a path cut at the NUL would load a valid file. Only
             // refusing the whole 10-byte string passes.
             host::WritePng(host::Image(4, 4, host::BitDepth::Eight), f.File("a.png"));
             return RenderScene(f, With(fill, "/layers/1/source"_json_pointer,
                                        {{"type", "image"}, {"path", std::string("a.png\0.txt", 10)}}));
         },
         kExitBadInput, ": /layers/1/source/path: "},
        {"a NUL inside the module name",
         [&](const TempFolder& f) {
             // Cut at the NUL, the name would be the valid module, so the embedded NUL itself must
             // be refused.
             return RenderScene(
                 f, With(fill, "/effect/module"_json_pointer, std::string("Quillet_Fill\0x", 14)));
         },
         kExitBadInput, ": /effect/module: "},
        {"an unknown key of a megabyte",
         [&](const TempFolder& f) {
             // Only the first eight characters of the key are expected, and the message must stay
             // under 1000 characters, so the key has to be shortened.
             return RenderScene(f, With(fill, "/render"_json_pointer, {{std::string(1 << 20, 'k'), 1}}));
         },
         kExitBadInput, ": /render/kkkkkkkk"},
        {"a scene file past 16 MiB",
         [&](const TempFolder& f) {
             // 17 << 20 bytes is one MiB past the 16 MiB limit.
             return RenderText(f, "{\"comment\": \"" + std::string(17 << 20, 'c') + "\"}");
         },
         kExitBadInput, "the scene file is larger than 16 MiB"},
        {"a duplicate key of a megabyte",
         [&](const TempFolder& f) {
             // The duplicate must be reported with its key in the path, shortened like the unknown
             // key.
             const std::string key = "\"" + std::string(1 << 20, 'd') + "\"";
             return RenderText(f, "{" + key + ": 1, " + key + ": 2}");
         },
         kExitBadInput, ": /ddddddddd"},
        {"a trace that cannot be written",
         [&](const TempFolder& f) {
             // Writes to /dev/full fail for lack of space, which must be a write error and not bad
             // input.
             return RenderScene(f, fill, {"--trace", "/dev/full", "--force"});
         },
         kExitCannotWrite, "/dev/full: cannot write the trace file"},
        {"an unknown suite to refuse",
         [&](const TempFolder& f) {
             // This place has no leading ':', so it is an option error and the scene-path check is
             // skipped.
             return RenderScene(f, fill, {"--refuse-suite", "PF No Such Suite"});
         },
         kExitBadInput, "--refuse-suite: "},
        {"a zeroth call to fail",
         [&](const TempFolder& f) {
             return RenderScene(f, fill, {"--fail-call", "0"});
         },
         kExitBadInput, "--fail-call: "},
        {"a failed call that returns no error",
         [&](const TempFolder& f) {
             return RenderScene(f, fill, {"--fail-call", "1", "--fail-code", "0"});
         },
         kExitBadInput, "--fail-code: "},
        {"an option error",
         [&](const TempFolder& f) {
             return RenderScene(f, fill, {"--threads", "many"});
         },
         kExitBadInput, "--threads: "},
    };
    // Each case gets a fresh folder, so an output left by one cannot satisfy another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const Outcome outcome = RunTool(c.setup(folder));
        EXPECT_EQ(outcome.code, c.code) << outcome.err;
        // A render must be silent on stderr and must produce the single frame.
        if (c.code == kExitOk) {
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(std::filesystem::exists(folder.File("out/s_00000.png")));
            continue;
        }
        // Refusals must be one short line starting with the tool's name, whatever the input's
        // size.
        EXPECT_EQ(Lines(outcome.err), 1) << outcome.err.substr(0, 400);
        EXPECT_LT(outcome.err.size(), 1000u) << outcome.err.substr(0, 400);
        EXPECT_EQ(outcome.err.rfind("quillet-render: ", 0), 0u) << outcome.err.substr(0, 400);
        EXPECT_NE(outcome.err.find(c.place), std::string::npos) << outcome.err.substr(0, 400);
        // For scene errors, the scene file's path must come right before the JSON path. The output
        // folder must not have been created.
        if (c.code == kExitBadInput && c.place.front() == ':') {
            EXPECT_NE(outcome.err.find(folder.File("s.json") + c.place), std::string::npos)
                << outcome.err.substr(0, 400);
            EXPECT_FALSE(std::filesystem::exists(folder.File("out"))) << "nothing is made for bad input";
        }
    }
}

TEST(HostileInput, ModuleNamedByARelativePathLoadsThatFile)
{
    // Fault: "./Quillet_Fill.so" normalised to a bare name, which dlopen looks
    // for in the system's library folders instead of the scene's folder.
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX loader";
#else
    TempFolder folder;
    // The built module is copied next to the scene, so loading it is only possible through the
    // relative path.
    std::filesystem::copy_file(QUILLET_FILL_MODULE, folder.File("Quillet_Fill.so"));
    json scene = FillScene();
    scene["effect"]["module"] = "./Quillet_Fill.so";
    folder.Write("s.json", scene.dump());
    // Runs the real executable with relative paths into that folder, so "./" has to be resolved
    // against it and not against the library search folders.
    const Outcome outcome = RunExecutable(folder, {"s.json", "-o", "out"});
    EXPECT_EQ(outcome.code, kExitOk) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(folder.File("out/s_00000.png")));
#endif
}

}  // namespace
}  // namespace quillet::cli
