// quillet-render started in an unusual environment: a standard stream
// closed, a limit on the size of the files it writes, frame names as long as
// the file system takes. Each runs the real executable, since what is tested
// is what the process inherits.
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::cli {
namespace {

#if !defined(_WIN32)

namespace fs = std::filesystem;
using quillet::testing::TempFolder;

const std::string kExample = std::string(QUILLET_EXAMPLES_DIR) + "/example.json";

// The lines of `text` that are not JSON.
std::vector<std::string> LinesThatAreNotJson(const std::string& text)
{
    std::vector<std::string> bad;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!nlohmann::json::accept(line)) {
            bad.push_back(line);
        }
    }
    return bad;
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Guards against a closed standard stream being handed to the next file the
// render opens: the trace file then takes the "frame N needs more memory"
// lines meant for stderr, or the final "wrote" line meant for stdout, and a
// frame's temporary PNG takes whatever is written while it is open. A closed
// stdout or stderr must still be a write error (exit 4) once something is
// written to it, and a closed stdin nothing at all.
TEST(RunEnvironment, ClosedStandardStreamReceivesNoFile)
{
    struct Case {
        const char* what;
        int closed;
        const char* memory_budget;  // nullptr: the default
        int exit;
        bool frames_written;
    };
    // 700K fails every frame of the example, each with a line on stderr.
    const Case cases[] = {
        {"stdin closed", 0, nullptr, kExitOk, true},
        {"stdout closed", 1, nullptr, kExitCannotWrite, true},
        {"stderr closed", 2, nullptr, kExitOk, true},
        {"stderr closed, every frame over the budget", 2, "700K", kExitCannotWrite, false},
    };
    TempFolder folder;
    const std::vector<std::string> frames_arg{"--frames", "0:2"};
    std::vector<std::string> reference_args{kExample, "-o", "reference"};
    reference_args.insert(reference_args.end(), frames_arg.begin(), frames_arg.end());
    ASSERT_EQ(RunExecutable(folder, reference_args).code, kExitOk);
    const std::vector<std::string> frames{"example_00000.png", "example_00001.png", "example_00002.png"};

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string output = "out" + std::to_string(i);
        const std::string trace = "trace" + std::to_string(i) + ".jsonl";
        std::vector<std::string> args{kExample, "-o", output, "--trace", trace};
        args.insert(args.end(), frames_arg.begin(), frames_arg.end());
        if (c.memory_budget != nullptr) {
            args.insert(args.end(), {"--memory-budget", c.memory_budget});
        }

        const Outcome outcome = RunExecutableWithClosedStream(folder, args, c.closed);
        EXPECT_EQ(outcome.code, c.exit) << outcome.err;
        const std::string traced = ReadFile(folder.File(trace));
        EXPECT_GT(Lines(traced), 0);
        EXPECT_EQ(LinesThatAreNotJson(traced), std::vector<std::string>{});
        if (c.frames_written) {
            for (const std::string& frame : frames) {
                EXPECT_EQ(ReadFile(folder.File(output + "/" + frame)), ReadFile(folder.File("reference/" + frame)))
                    << frame << " differs from the frame rendered with every stream open";
            }
        } else {
            EXPECT_EQ(NamesIn(folder.path() / output), std::vector<std::string>{});
        }
        EXPECT_EQ(HiddenFiles(folder.File(output)), std::vector<std::string>{});
    }
}

// Guards against a file-size limit (ulimit -f) killing the process with
// SIGXFSZ halfway through a frame, which leaves its temporary file behind
// and says nothing: it must be a write error naming the frame, with neither
// the temporary file nor a partial frame left.
TEST(RunEnvironment, FileSizeLimitIsAWriteError)
{
    TempFolder folder;
    // The example's frames are about 15 KB each: none fits.
    const Outcome outcome =
        RunExecutableWithFileSizeLimit(folder, {kExample, "-o", "out", "--threads", "1"}, 8 * 1024);
    EXPECT_EQ(outcome.code, kExitCannotWrite) << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("out/example_00000.png"), std::string::npos) << outcome.err;
    EXPECT_EQ(NamesIn(folder.path() / "out"), std::vector<std::string>{}) << "no frame, whole or partial, "
                                                                              "and no temporary file";
}

// Guards against a frame whose name the file system takes failing on its
// longer temporary name ("File name too long"): with a 228-character scene
// stem the frame names are 238 bytes, and the temporary name around one
// would pass 255.
TEST(RunEnvironment, FramesWithLongNamesAreWritten)
{
    TempFolder folder;
    const std::string stem(228, 's');
    folder.Write(stem + ".json", SmallScene().dump());

    const Outcome outcome = RunExecutable(folder, {stem + ".json", "-o", "out"});
    ASSERT_EQ(outcome.code, kExitOk) << outcome.err;
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_TRUE(fs::is_regular_file(folder.path() / "out" / (stem + "_0000" + std::to_string(frame) + ".png")))
            << "frame " << frame;
    }
    EXPECT_EQ(HiddenFiles(folder.File("out")), std::vector<std::string>{});
}

#endif

}  // namespace
}  // namespace quillet::cli
