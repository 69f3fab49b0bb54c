#include "tools/quillet-render/CommandLine.h"

#include "host/image/Image.h"
#include "host/image/PngIO.h"
#include "host/scene/SceneLoader.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>

namespace quillet::cli {
namespace {

using nlohmann::json;
using quillet::testing::TempFolder;

// Guards against bad input that is not reported as such (exit 2), or reported
// on several lines or without the file and the place.
TEST(CommandLine, BadSceneExitsTwoWithOneLineNamingThePlace)
{
    TempFolder folder;
    json scene = SmallScene();
    scene["composition"]["width"] = -4;
    const std::string path = folder.Write("bad.json", scene.dump());
    const Outcome bad = RunTool({"render", path, "-o", folder.File("out")});
    EXPECT_EQ(bad.code, kExitBadInput);
    EXPECT_EQ(bad.err, "quillet-render: " + path +
                           ": /composition/width: expected an integer from 1 to 30000, found -4\n");
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder.File("out"))) << "nothing is created for bad input";

    const std::string broken = folder.Write("broken.json", "{\n  \"composition\": [1,\n");
    const Outcome malformed = RunTool({broken});
    EXPECT_EQ(malformed.code, kExitBadInput);
    EXPECT_EQ(malformed.err.rfind("quillet-render: " + broken + ": line 3, column 1: malformed JSON: ", 0),
              0u)
        << malformed.err;
    EXPECT_EQ(Lines(malformed.err), 1);

    const Outcome missing = RunTool({folder.File("none.json")});
    EXPECT_EQ(missing.code, kExitBadInput);
    EXPECT_EQ(missing.err,
              "quillet-render: " + folder.File("none.json") + ": cannot open the scene file: no such file\n");
}

// Guards against a missing sequence frame losing the frames that did render,
// or being reported as a module failure rather than bad input naming its place.
TEST(CommandLine, MissingSequenceFrameLosesOnlyItsOwnFrame)
{
    struct Case {
        const char* what;
        bool effect_layer_is_sequence;  // else the brush is
    };
    for (const Case& c : {Case{"brush", false}, Case{"effect layer", true}}) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        host::Image picture(8, 8, host::BitDepth::Eight);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                picture.Row8(y)[x] = PF_Pixel{255, 200, 40, 40};
            }
        }
        for (int n : {0, 1, 3, 4}) {  // number 2 is missing
            host::WritePng(picture, folder.File("seq_" + std::to_string(n) + ".png"));
        }
        json scene = SmallScene();
        scene["composition"]["duration"] = 0.2;  // frames 0 to 4
        const json sequence = {{"type", "sequence"}, {"pattern", "seq_%d.png"}, {"count", 5}};
        if (c.effect_layer_is_sequence) {
            scene["layers"][0]["source"] = sequence;
        } else {
            scene["layers"][1]["source"] = sequence;
            // "Play once": the brush is sampled at the frame being rendered.
            scene["effect"]["params"].push_back({{"index", 5}, {"value", 2}});
        }
        const std::string path = folder.Write("s.json", scene.dump());
        const Outcome outcome = RunTool({"render", path, "-o", folder.File("out"), "--threads", "2"});

        EXPECT_EQ(outcome.code, kExitBadInput) << outcome.err;
        EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("seq_2.png"), std::string::npos) << outcome.err;
        for (int frame : {0, 1, 3, 4}) {
            EXPECT_TRUE(std::filesystem::exists(folder.File("out/s_0000" + std::to_string(frame) + ".png")))
                << "frame " << frame;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.File("out/s_00002.png")));
        EXPECT_EQ(outcome.out, "quillet-render: wrote 4 frames to " + folder.File("out") +
                                   " (s_00000.png to s_00001.png, s_00003.png to s_00004.png)\n")
            << "the summary names only the frames written";
    }
}

// Guards against a module name that resolves nowhere being reported without
// the scene place that names it.
TEST(CommandLine, UnknownModuleNamesTheSceneMember)
{
    TempFolder folder;
    const std::string path = folder.Write("s.json", SmallScene("NoSuchModule").dump());
    const Outcome outcome = RunTool({path, "-o", folder.File("out")});
    EXPECT_EQ(outcome.code, kExitBadInput);
    EXPECT_EQ(outcome.err.rfind(
                  "quillet-render: " + path + ": /effect/module: module \"NoSuchModule\" not found", 0),
              0u)
        << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1);
}

// Guards against existing frames being overwritten without --force (a
// symbolic link that leads nowhere is there too), and against a refusal that
// does not say which file.
TEST(CommandLine, RefusesToOverwriteFramesWithoutForce)
{
    for (const bool dangling_link : {false, true}) {
        SCOPED_TRACE(dangling_link ? "a dangling link" : "a file");
        TempFolder folder;
        const std::string path = folder.Write("shot.json", SmallScene().dump());
        const std::string existing = folder.File("out/shot_00003.png");
        if (dangling_link) {
            std::filesystem::create_directories(folder.File("out"));
            std::filesystem::create_symlink(folder.File("nowhere.png"), existing);
        } else {
            folder.Write("out/shot_00003.png", "keep me");
        }
        const Outcome outcome = RunTool({"render", path, "-o", folder.File("out")});
        EXPECT_EQ(outcome.code, kExitBadInput);
        EXPECT_EQ(outcome.err,
                  "quillet-render: " + existing + " exists already; use --force to overwrite it\n");
        if (dangling_link) {
            EXPECT_TRUE(std::filesystem::is_symlink(existing));
            EXPECT_FALSE(std::filesystem::exists(folder.File("nowhere.png")));
        } else {
            EXPECT_EQ(ReadFile(existing), "keep me");
        }

        const Outcome outside = RunTool({"render", path, "-o", folder.File("out"), "--frames", "0:2"});
        EXPECT_NE(outside.err.find("exists already"), 0u)
            << "frames outside --frames do not block: " << outside.err;
    }
}

// Guards against two renders into one folder at once both reporting success
// while the later silently replaces the earlier's frames (the frames must be
// checked when each is moved into place, not only when the render starts),
// and against --force no longer letting both write.
TEST(CommandLine, RendersIntoOneFolderAtOnceNeverReplaceEachOthersFrames)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX processes";
#else
    TempFolder folder;
    json scene = SmallScene();
    scene["composition"]["duration"] = 2;  // 50 frames
    const std::string path = folder.Write("s.json", scene.dump());
    ASSERT_EQ(RunTool({path, "-o", folder.File("alone")}).code, kExitOk);

    for (const bool force : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(force ? "--force" : "no --force") + ", round " + std::to_string(round));
            std::filesystem::remove_all(folder.File("same"));
            std::vector<std::string> args{path, "-o", "same", "--threads", "2"};
            if (force) {
                args.push_back("--force");
            }
            const std::vector<Outcome> runs = RunExecutablesAtOnce(folder, {args, args});
            int succeeded = 0;
            for (const Outcome& run : runs) {
                if (run.code == kExitOk) {
                    ++succeeded;
                    EXPECT_NE(run.out.find("wrote 50 frames"), std::string::npos) << run.out;
                    continue;
                }
                EXPECT_EQ(run.code, kExitBadInput) << run.err;
                EXPECT_EQ(Lines(run.err), 1) << run.err;
                EXPECT_NE(run.err.find("/s_000"), std::string::npos) << run.err;
                EXPECT_NE(run.err.find(".png exists already; use --force to overwrite it"), std::string::npos)
                    << run.err;
            }
            // Without --force one render may fail at the start, or both midway;
            // never may both write every frame.
            EXPECT_EQ(succeeded > 1, force);
            EXPECT_EQ(HiddenFiles(folder.File("same")), std::vector<std::string>{});
            for (const auto& entry : std::filesystem::directory_iterator(folder.File("same"))) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(folder.File("alone/" + name))) << name;
            }
        }
    }
#endif
}

// Guards against --trace replacing the scene being rendered (under any name
// that reaches the same file, even with --force), or a file already there
// without --force (a link that leads nowhere counts), and against a refusal
// that leaves anything written.
TEST(CommandLine, TraceNeverReplacesTheSceneNorAnExistingFileWithoutForce)
{
#if defined(_WIN32)
    GTEST_SKIP() << "links";
#else
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Makes what the case needs and gives the --trace argument.
        std::function<std::string(const TempFolder&, const std::string& scene)> trace;
        bool force;
        std::string refusal;  // "" when the trace is written
    };
    const std::string not_the_scene = ": --trace names the scene file being rendered";
    const std::string exists = " exists already; use --force to overwrite it";
    const Case cases[] = {
        {"the scene", [](const TempFolder&, const std::string& scene) { return scene; }, false,
         not_the_scene},
        {"the scene, --force", [](const TempFolder&, const std::string& scene) { return scene; }, true,
         not_the_scene},
        {"the scene by another path, --force",
         [](const TempFolder& f, const std::string&) {
             fs::create_directories(f.File("sub"));
             return f.File("sub/../s.json");
         },
         true, not_the_scene},
        {"a hard link to the scene, --force",
         [](const TempFolder& f, const std::string& scene) {
             fs::create_hard_link(scene, f.File("hard.json"));
             return f.File("hard.json");
         },
         true, not_the_scene},
        {"a symbolic link to the scene, --force",
         [](const TempFolder& f, const std::string& scene) {
             fs::create_symlink(scene, f.File("soft.json"));
             return f.File("soft.json");
         },
         true, not_the_scene},
        {"an existing file",
         [](const TempFolder& f, const std::string&) { return f.Write("t.jsonl", "old"); }, false, exists},
        {"a dangling link",
         [](const TempFolder& f, const std::string&) {
             fs::create_symlink(f.File("nowhere.jsonl"), f.File("t.jsonl"));
             return f.File("t.jsonl");
         },
         false, exists},
        {"an existing file, --force",
         [](const TempFolder& f, const std::string&) { return f.Write("t.jsonl", "old"); }, true, ""},
        {"a new file", [](const TempFolder& f, const std::string&) { return f.File("t.jsonl"); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string scene_text = SmallScene().dump();
        const std::string scene = folder.Write("s.json", scene_text);
        const std::string trace = c.trace(folder, scene);
        std::vector<std::string> args{"render",   scene, "-o",      folder.File("out"),
                                      "--frames", "0",   "--trace", trace};
        if (c.force) {
            args.push_back("--force");
        }
        const Outcome outcome = RunTool(args);
        EXPECT_EQ(ReadFile(scene), scene_text);
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome.code, kExitOk) << outcome.err;
            EXPECT_EQ(ReadFile(trace).rfind("{", 0), 0u) << "a trace of JSON lines";
            continue;
        }
        EXPECT_EQ(outcome.code, kExitBadInput);
        EXPECT_EQ(outcome.err, "quillet-render: " + trace + c.refusal + "\n");
        EXPECT_FALSE(fs::exists(folder.File("out"))) << "nothing is made for bad input";
        if (c.refusal == exists) {
            EXPECT_TRUE(fs::is_symlink(trace) || ReadFile(trace) == "old");
        }
    }
#endif
}

// Guards against a scene file missing for several comp frames giving the
// same line for each, with nothing to tell which frames it stopped.
TEST(CommandLine, MissingSequenceFrameNamesTheCompFrame)
{
    TempFolder folder;
    host::Image picture(32, 24, host::BitDepth::Eight);
    for (int n : {0, 1}) {  // number 2, the last, is missing
        host::WritePng(picture, folder.File("seq_" + std::to_string(n) + ".png"));
    }
    json scene = SmallScene();
    // The effect layer starts 10 s before the comp: every comp frame shows
    // the sequence's last file, the missing one.
    scene["layers"][0] = {{"id", 1},
                          {"offset", -10},
                          {"duration", 100},
                          {"source", {{"type", "sequence"}, {"pattern", "seq_%d.png"}, {"count", 3}}}};
    const std::string path = folder.Write("s.json", scene.dump());
    const Outcome outcome = RunTool({path, "-o", folder.File("out"), "--frames", "1:3", "--threads", "2"});
    EXPECT_EQ(outcome.code, kExitBadInput);
    std::string expected;
    for (int frame = 1; frame <= 3; ++frame) {
        expected += "quillet-render: " + path +
                    ": /layers/0/source/pattern: frame 2 of the sequence: " + folder.File("seq_2.png") +
                    ": cannot open: No such file or directory (comp frame " + std::to_string(frame) + ")\n";
    }
    EXPECT_EQ(outcome.err, expected);
}

// Guards against --frames values that are accepted although malformed or
// past the composition's end.
TEST(CommandLine, FramesOptionIsChecked)
{
    TempFolder folder;
    const std::string path = folder.Write("s.json", SmallScene().dump());
    const Outcome malformed = RunTool({path, "--frames", "3-1"});
    EXPECT_EQ(malformed.code, kExitBadInput);
    EXPECT_EQ(malformed.err,
              "quillet-render: --frames \"3-1\": expected A:B or A, with frame numbers from 0 and A <= B\n");
    const Outcome past = RunTool({path, "--frames", "2:5"});
    EXPECT_EQ(past.code, kExitBadInput);
    EXPECT_EQ(past.err, "quillet-render: --frames 2:5: the composition has 5 frames (0 to 4)\n");
}

// Guards against usage errors that exit 0 or an unrelated code.
TEST(CommandLine, UsageErrorsExitTwoAndHelpExitsZero)
{
    EXPECT_EQ(RunTool({"render", "--no-such-option"}).code, kExitBadInput);
    EXPECT_EQ(RunTool({"describe"}).code, kExitBadInput);
    EXPECT_EQ(RunTool({"render", "x.json", "--fail-code", "3"}).code, kExitBadInput)
        << "--fail-code needs --fail-call";
    EXPECT_EQ(RunTool({"render", "x.json", "--threads", "-1"}).code, kExitBadInput);
    const Outcome help = RunTool({"--help"});
    EXPECT_EQ(help.code, kExitOk);
    EXPECT_NE(help.out.find("describe"), std::string::npos) << help.out;
}

// Guards against the executable's exit status differing from the command's
// (the status is what scripts see).
TEST(CommandLine, ExecutableReturnsTheExitCode)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX process status";
#else
    TempFolder folder;
    json scene = SmallScene();
    scene["layers"][1]["id"] = 1;
    const std::string path = folder.Write("dup.json", scene.dump());
    const Outcome outcome = RunExecutable(folder, {path, "-o", folder.File("o")});
    EXPECT_EQ(outcome.code, kExitBadInput);
    EXPECT_EQ(outcome.err,
              "quillet-render: " + path + ": /layers/1/id: duplicate layer id 1 (also at /layers/0/id)\n");
    EXPECT_EQ(outcome.out, "");
#endif
}

// Guards against the shipped examples going stale as the scene format moves.
TEST(CommandLine, ExamplesLoad)
{
    for (const char* name : {"example.json", "fill.json"}) {
        const std::string path = std::string(QUILLET_EXAMPLES_DIR) + "/" + name;
        EXPECT_NO_THROW(scene::LoadScene(path)) << path;
    }
    EXPECT_EQ(BuiltInExampleScene(), std::string(QUILLET_EXAMPLES_DIR) + "/example.json");
}

}  // namespace
}  // namespace quillet::cli
