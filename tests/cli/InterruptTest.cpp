#include "tools/quillet-render/InterruptCleanup.h"

#include "host/image/AtomicWrite.h"
#include "host/image/PngIO.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace quillet::cli {
namespace {

#if !defined(_WIN32)

namespace fs = std::filesystem;
using quillet::testing::TempFolder;

bool HasTemporaryFile(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            return true;
        }
    }
    return false;
}

// A child process that writes big files into `folder` without end, with or
// without the cleanup installed; it is sent `signal_number` once a temporary
// file is there. Returns whether a temporary file is left once the child has
// ended (nothing when no temporary file ever appeared).
std::optional<bool> SignalWhileWriting(const fs::path& folder, bool with_cleanup, int signal_number)
{
    const pid_t child = fork();
    if (child == 0) {
        // SIGQUIT's default action would also write a core file.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::optional<InterruptCleanup> cleanup;
        if (with_cleanup) {
            cleanup.emplace();
        }
        const std::vector<std::uint8_t> bytes(64u << 20, 0xA5);
        try {
            for (;;) {
                host::WriteFileAtomically((folder / "frame.png").string(), bytes);
            }
        } catch (...) {
        }
        _exit(3);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!HasTemporaryFile(folder) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool seen = HasTemporaryFile(folder);
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "child status " << status;
    if (!seen) {
        return std::nullopt;
    }
    return HasTemporaryFile(folder);
}

// Guards against an interrupted render leaving a hidden temporary file of a
// half-written frame behind, whichever signal ends it (INT, TERM, HUP from a
// closed terminal, QUIT; the case without the cleanup shows the test can see
// one), and against the signal no longer ending the process as it would.
TEST(InterruptCleanup, InterruptedWriteLeavesNoTemporaryFile)
{
    struct Case {
        const char* what;
        int signal_number;
        bool with_cleanup;
        bool left_behind;
    };
    const Case cases[] = {
        {"SIGINT without the cleanup", SIGINT, false, true},
        {"SIGINT", SIGINT, true, false},
        {"SIGTERM", SIGTERM, true, false},
        {"SIGHUP", SIGHUP, true, false},
        {"SIGQUIT", SIGQUIT, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::optional<bool> left = SignalWhileWriting(folder.path(), c.with_cleanup, c.signal_number);
        ASSERT_TRUE(left.has_value()) << "no temporary file appeared";
        EXPECT_EQ(*left, c.left_behind);
    }
}

// Guards against a closed pipe on stdout or stderr (the reading program has
// gone) killing the process with SIGPIPE, perhaps in the middle of a frame's
// write, or going unnoticed: it is a write error (exit 4), and no frame is
// started after a message that could not be written.
TEST(InterruptCleanup, ClosedOutputPipeIsAWriteError)
{
    struct Case {
        const char* what;
        int closed_fd;
        bool describe;  // else render frames 0 to 4, where frame 2's brush file is missing
        std::vector<std::string> frames_written;
        std::string other_stream_ends;  // what the stream still open ends with
    };
    const std::string no_stdout = "quillet-render: cannot write to the standard output\n";
    const Case cases[] = {
        {"stdout, after every frame is written",
         1,
         false,
         {"s_00000.png", "s_00001.png", "s_00003.png", "s_00004.png"},
         "No such file or directory (comp frame 2)\n" + no_stdout},
        {"stderr, at frame 2's message", 2, false, {"s_00000.png", "s_00001.png"}, ""},
        {"stdout of describe", 1, true, {}, no_stdout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        host::Image picture(8, 8, host::BitDepth::Eight);
        for (int n : {0, 1, 3, 4}) {
            host::WritePng(picture, folder.File("seq_" + std::to_string(n) + ".png"));
        }
        nlohmann::json scene = SmallScene();
        scene["layers"][1]["source"] = {{"type", "sequence"}, {"pattern", "seq_%d.png"}, {"count", 5}};
        // "Play once": the brush is sampled at the frame being rendered.
        scene["effect"]["params"].push_back({{"index", 5}, {"value", 2}});
        folder.Write("s.json", scene.dump());
        const std::vector<std::string> args =
            c.describe ? std::vector<std::string>{"describe", "Quillet"}
                       : std::vector<std::string>{"s.json", "-o", "out", "--threads", "1"};

        const Outcome outcome = RunExecutableIntoClosedPipe(folder, args, c.closed_fd);
        EXPECT_EQ(outcome.code, kExitCannotWrite) << "-1: ended by a signal";
        const std::string& other_stream = c.closed_fd == 1 ? outcome.err : outcome.out;
        EXPECT_GE(other_stream.size(), c.other_stream_ends.size());
        EXPECT_EQ(other_stream.substr(other_stream.size() -
                                      std::min(other_stream.size(), c.other_stream_ends.size())),
                  c.other_stream_ends)
            << other_stream;
        if (!c.describe) {
            std::vector<std::string> written;
            for (const auto& entry : fs::directory_iterator(folder.File("out"))) {
                written.push_back(entry.path().filename().string());
            }
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, c.frames_written) << "and no temporary file";
        }
    }
}

#endif

}  // namespace
}  // namespace quillet::cli
