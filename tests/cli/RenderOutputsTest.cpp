// What a render writes (frames, the trace) against what it reads, and what
// its exit status and summary say about them.
#include "host/image/Image.h"
#include "host/image/PngIO.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"
#include "tools/quillet-render/OutputFrames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace quillet::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quillet::testing::TempFolder;

// Every regular file under `folder`, with its bytes.
std::map<std::string, std::string> FilesUnder(const TempFolder& folder)
{
    // Keyed by full path, so comparing two snapshots catches any regular file that was added,
    // removed or had its bytes changed anywhere in the tree.
    std::map<std::string, std::string> files;
    // Without follow_directory_symlink the walk does not descend into the "again" link that points
    // back at the folder, so it ends and sees each file once.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        // is_regular_file follows links, so the second check keeps a link to Mine.so or to a
        // sequence file from being read again under the link's own name.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[entry.path().string()] = ReadFile(entry.path().string());
        }
    }
    return files;
}

// Writes a 6×6 8-bit PNG that serves both as the image layer and as each existing sequence file;
// two channels step by 10 per column and per row, so they stay at most 50 and fit an A_u_char.
void WriteBrush(const std::string& path)
{
    host::Image picture(6, 6, host::BitDepth::Eight);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            picture.Row8(y)[x] =
                PF_Pixel{255, 40, static_cast<A_u_char>(10 * x), static_cast<A_u_char>(10 * y)};
        }
    }
    host::WritePng(picture, path);
}

// Guards against --trace or a frame (with or without --force) replacing a
// file the render reads, under any name that reaches it, or the trace and a
// frame being one file; and against a refusal that leaves anything changed
// or does not name both files.
TEST(RenderOutputs, NeverReplaceTheRendersInputs)
{
#if defined(_WIN32)
    GTEST_SKIP() << "links";
#else
    // With no stroke module path there is nothing to copy into Mine.so, so no case can be set up.
    if (std::string(QUILLET_STROKE_MODULE).empty()) {
        GTEST_SKIP() << "the stroke module is not built";
    }
    // The scene "shot.json" beside its module file Mine.so, an image layer
    // brush.png and a sequence shot_%05d.png of three frames, one missing.
    struct Case {
        const char* what;
        // Makes what the case needs and gives the arguments after the scene.
        std::function<std::vector<std::string>(const TempFolder&)> args;
        // Each text must appear as a substring of the single stderr line.
        std::vector<std::string> named;  // what the one line must name
    };
    const Case cases[] = {
        {"--trace the module",
         [](const TempFolder& f) {
             return std::vector<std::string>{"--trace", f.File("Mine.so")};
         },
         {"Mine.so: --trace names the module file ", "Mine.so, which the render loads"}},
        {"--trace the image",
         [](const TempFolder& f) {
             return std::vector<std::string>{"--trace", f.File("brush.png")};
         },
         {"brush.png: --trace names the image of layer 2 (", "brush.png), which the render reads"}},
        {"--trace a hard link to the image",
         [](const TempFolder& f) {
             fs::create_hard_link(f.File("brush.png"), f.File("hard.png"));
             return std::vector<std::string>{"--trace", f.File("hard.png")};
         },
         {"hard.png: --trace names the image of layer 2"}},
        {"--trace a sequence file through a linked folder",
         [](const TempFolder& f) {
             // "again" is a link to the folder itself, so again/shot_00001.png reaches the same
             // sequence file by another path.
             fs::create_directory_symlink(f.path(), f.File("again"));
             return std::vector<std::string>{"--trace", f.File("again/shot_00001.png")};
         },
         {"again/shot_00001.png: --trace names ", "shot_00001.png, a file of layer 3's image sequence"}},
        {"--trace the missing sequence file",
         [](const TempFolder& f) {
             // shot_00002.png is never written (only 0 and 1 are), yet the sequence count of 3
             // still makes it a name the render reads.
             return std::vector<std::string>{"--trace", f.File("shot_00002.png")};
         },
         {"shot_00002.png, a file of layer 3's image sequence"}},
        {"--trace one of the frames",
         [](const TempFolder& f) {
             return std::vector<std::string>{"--trace", f.File("out/shot_00002.png")};
         },
         {"out/shot_00002.png: --trace names frame 2 of this render"}},
        {"--trace a dangling link to one of the frames",
         [](const TempFolder& f) {
             // The link's target does not exist yet, so the link dangles; writing the trace
             // through it would create frame 1.
             fs::create_symlink(f.File("out/shot_00001.png"), f.File("t.jsonl"));
             return std::vector<std::string>{"--trace", f.File("t.jsonl")};
         },
         {"t.jsonl: --trace names frame 1 of this render"}},
        {"--trace the frames' folder, not made yet",
         [](const TempFolder& f) {
             return std::vector<std::string>{"--trace", f.File("out")};
         },
         {"out: --trace names the folder the frames are written in"}},
        {"frames over the sequence",
         [](const TempFolder& f) {
             // Writing frames into the scene's own folder gives frame 0 the name shot_00000.png,
             // the first file of the sequence, because frames take the stem of shot.json.
             return std::vector<std::string>{"-o", f.path().string()};
         },
         {"shot_00000.png: frame 0 would be written over ",
          "shot_00000.png, a file of layer 3's image sequence"}},
        {"frames over the sequence through a linked folder",
         [](const TempFolder& f) {
             fs::create_directory_symlink(f.path(), f.File("again"));
             return std::vector<std::string>{"-o", f.File("again")};
         },
         {"again/shot_00000.png: frame 0 would be written over "}},
        {"a frame linked to the module",
         [](const TempFolder& f) {
             // A frame name made a link to the module, so writing frame 1 through it would replace
             // Mine.so.
             fs::create_directories(f.File("out"));
             fs::create_symlink(f.File("Mine.so"), f.File("out/shot_00001.png"));
             return std::vector<std::string>{};
         },
         {"out/shot_00001.png: frame 1 would be written over the module file "}},
    };
    for (const Case& c : cases) {
        // Each case runs with and without --force, because --force must not lift any of these
        // refusals.
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (force ? ", --force" : ""));
            // A fresh folder per run keeps one case's links and files from reaching another.
            TempFolder folder;
            fs::copy_file(QUILLET_STROKE_MODULE, folder.File("Mine.so"));
            WriteBrush(folder.File("brush.png"));
            // Only files 0 and 1 of the three-file sequence exist, leaving shot_00002.png missing.
            for (int n : {0, 1}) {
                WriteBrush(folder.File("shot_0000" + std::to_string(n) + ".png"));
            }
            // The second layer becomes the image brush.png and a third layer, id 3, reads the
            // sequence, which gives the render image, sequence and module inputs.
            json scene = SmallScene("Mine.so");
            scene["layers"][1]["source"] = {{"type", "image"}, {"path", "brush.png"}};
            scene["layers"].push_back(
                {{"id", 3}, {"source", {{"type", "sequence"}, {"pattern", "shot_%05d.png"}, {"count", 3}}}});
            const std::string path = folder.Write("shot.json", scene.dump());
            std::vector<std::string> args{"render", path};
            const std::vector<std::string> given = c.args(folder);
            args.insert(args.end(), given.begin(), given.end());
            // The default output folder is added only when the case gave no -o, so the
            // frames-over-the-sequence cases keep their own.
            if (std::find(given.begin(), given.end(), "-o") == given.end()) {
                args.insert(args.end(), {"-o", folder.File("out")});
            }
            if (force) {
                args.push_back("--force");
            }
            // Taken after the case's links are made, so only what the render itself does can
            // change the snapshot.
            const auto before = FilesUnder(folder);

            const Outcome outcome = RunTool(args);
            // Each refusal is bad input and says so in exactly one line that starts with the
            // tool's name.
            EXPECT_EQ(outcome.code, kExitBadInput) << outcome.err;
            EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
            EXPECT_EQ(outcome.err.rfind("quillet-render: ", 0), 0u) << outcome.err;
            for (const std::string& text : c.named) {
                EXPECT_NE(outcome.err.find(text), std::string::npos)
                    << "names " << text << ": " << outcome.err;
            }
            // A frame or trace file left behind, or any input whose bytes changed, makes the two
            // maps differ.
            EXPECT_EQ(FilesUnder(folder), before) << "nothing written, nothing changed";
        }
    }
#endif
}

// Guards against a folder at a frame's or the trace's name being reported as
// a file that exists (or, with --force, failing only after the other frames
// were written), and against a trace that cannot be created being reported
// as the module's failure (3) rather than a failed write (4).
TEST(RenderOutputs, FoldersAndUnwritableTracesAreSaidForWhatTheyAre)
{
#if defined(_WIN32)
    GTEST_SKIP() << "links";
#else
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const TempFolder&)> args;
        bool force;
        int code;
        std::string message;  // the one line, after "quillet-render: " and the folder's path
    };
    // A folder stands where frame 2 would be written, so the render must refuse rather than write
    // frames 0 and 1 first.
    const auto frame_folder = [](const TempFolder& f) {
        fs::create_directories(f.File("out/s_00002.png"));
        return std::vector<std::string>{};
    };
    const auto trace_folder = [](const TempFolder& f) {
        fs::create_directories(f.File("t.jsonl"));
        return std::vector<std::string>{"--trace", f.File("t.jsonl")};
    };
    // The link to a folder checks that the trace path is followed before the render decides what
    // it names.
    const auto trace_link_to_folder = [](const TempFolder& f) {
        fs::create_directories(f.File("sub"));
        fs::create_symlink(f.File("sub"), f.File("t.jsonl"));
        return std::vector<std::string>{"--trace", f.File("t.jsonl")};
    };
    // The trace's parent folder does not exist, so creating it fails with the system's ENOENT text
    // and the write-failure status.
    const auto trace_nowhere = [](const TempFolder& f) {
        return std::vector<std::string>{"--trace", f.File("nowhere/t.jsonl")};
    };
    // A dangling link whose target lies in a missing folder fails like trace_nowhere, but the
    // message names the link itself.
    const auto trace_dangling = [](const TempFolder& f) {
        fs::create_symlink(f.File("nowhere/t.jsonl"), f.File("t.jsonl"));
        return std::vector<std::string>{"--trace", f.File("t.jsonl")};
    };
    const std::string is_frame_folder = "out/s_00002.png is a folder; frame 2 cannot be written there";
    const std::string is_trace_folder = "t.jsonl is a folder; --trace needs a file";
    const std::string cannot_create = "t.jsonl: cannot create the trace file: No such file or directory";
    // Each case's message follows the folder's path, which is why every file here lives in the
    // temp folder.
    const Case cases[] = {
        {"a folder at a frame's name", frame_folder, false, kExitBadInput, is_frame_folder},
        {"a folder at a frame's name", frame_folder, true, kExitBadInput, is_frame_folder},
        {"a folder at the trace's name", trace_folder, false, kExitBadInput, is_trace_folder},
        {"a folder at the trace's name", trace_folder, true, kExitBadInput, is_trace_folder},
        {"a link to a folder at the trace's name", trace_link_to_folder, true, kExitBadInput,
         is_trace_folder},
        {"a trace in a folder that does not exist", trace_nowhere, false, kExitCannotWrite,
         "nowhere/" + cannot_create},
        {"a trace in a folder that does not exist", trace_nowhere, true, kExitCannotWrite,
         "nowhere/" + cannot_create},
        {"a link to nowhere at the trace's name", trace_dangling, true, kExitCannotWrite, cannot_create},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.force ? ", --force" : ""));
        TempFolder folder;
        const std::string path = folder.Write("s.json", SmallScene().dump());
        std::vector<std::string> args{"render", path, "-o", folder.File("out")};
        for (const std::string& arg : c.args(folder)) {
            args.push_back(arg);
        }
        if (c.force) {
            args.push_back("--force");
        }
        const Outcome outcome = RunTool(args);
        EXPECT_EQ(outcome.code, c.code) << outcome.err;
        // The whole of stderr is compared, so any extra line or a different prefix fails the case.
        EXPECT_EQ(outcome.err, "quillet-render: " + folder.path().string() + "/" + c.message + "\n");
        // Nothing on stdout, so no summary of written frames is printed on a refusal.
        EXPECT_EQ(outcome.out, "");
        // No frame 0 shows the check runs before rendering; with --force the frame-folder case
        // would otherwise write frames before reaching frame 2.
        EXPECT_FALSE(fs::exists(folder.File("out/s_00000.png"))) << "refused before anything renders";
    }
#endif
}

// Guards against a summary that names frames that were never written.
TEST(RenderOutputs, SummaryNamesOnlyTheFramesWritten)
{
    // Five frames, 3 to 7; each case's written list holds indexes into these paths, not frame
    // numbers.
    const std::vector<std::string> paths{"o/s_00003.png", "o/s_00004.png", "o/s_00005.png", "o/s_00006.png",
                                         "o/s_00007.png"};
    // Runs of consecutive indexes become "first to last" and are joined by commas, even a run of
    // two as in {0, 1, 3, 4}; only file names appear, without the o/ folder.
    const struct {
        std::vector<std::size_t> written;
        std::string text;
    } cases[] = {
        {{0}, "s_00003.png"},
        {{4}, "s_00007.png"},
        {{0, 1, 2, 3, 4}, "s_00003.png to s_00007.png"},
        {{0, 2, 4}, "s_00003.png, s_00005.png, s_00007.png"},
        {{0, 1, 3, 4}, "s_00003.png to s_00004.png, s_00006.png to s_00007.png"},
        {{1, 2, 3}, "s_00004.png to s_00006.png"},
    };
    // Example: {0, 2, 4} has no neighbours, so the three names are listed one by one.
    for (const auto& c : cases) {
        EXPECT_EQ(WrittenFramesText(paths, c.written), c.text);
    }
}

// Guards against a module path that is there, but not a file, being reported
// as missing.
TEST(RenderOutputs, AModulePathThatIsNoFileSaysWhatItIs)
{
#if defined(_WIN32)
    GTEST_SKIP() << "FIFOs";
#else
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string said;
    } cases[] = {
        {"a folder", [](const std::string& p) { fs::create_directories(p); },
         "is a folder, not a module file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "is a FIFO, not a module file"},
        {"a dangling link", [](const std::string& p) { fs::create_symlink(p + ".none", p); },
         "is a symbolic link that leads nowhere"},
        {"nothing", [](const std::string&) {}, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // Made before the scene is written; the scene names Mine.so, so the module file is looked
        // for beside the scene.
        c.make(folder.File("Mine.so"));
        const std::string path = folder.Write("s.json", SmallScene("Mine.so").dump());
        const Outcome outcome = RunTool({"render", path, "-o", folder.File("out")});
        EXPECT_EQ(outcome.code, kExitBadInput);
        // The line names the scene, the JSON pointer /effect/module and the module file's full
        // path before saying what the path is.
        EXPECT_EQ(outcome.err, "quillet-render: " + path + ": /effect/module: module file " +
                                   folder.File("Mine.so") + " " + c.said + "\n");
    }
#endif
}

}  // namespace
}  // namespace quillet::cli
