#include "tools/quillet-render/InterruptCleanup.h"

#include "host/image/AtomicWrite.h"
#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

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
// without the cleanup installed; it is interrupted once a temporary file is
// there. Returns whether a temporary file is left once the child has ended
// (nothing when no temporary file ever appeared).
std::optional<bool> InterruptWhileWriting(const fs::path& folder, bool with_cleanup)
{
    const pid_t child = fork();
    if (child == 0) {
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
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "child status " << status;
    if (!seen) {
        return std::nullopt;
    }
    return HasTemporaryFile(folder);
}

// Guards against an interrupted render leaving a hidden temporary file of a
// half-written frame behind (the case without the cleanup shows the test can
// see one), and against the interrupt no longer ending the process.
TEST(InterruptCleanup, InterruptedWriteLeavesNoTemporaryFile)
{
    struct Case {
        bool with_cleanup;
        bool left_behind;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.with_cleanup ? "with the cleanup" : "without");
        TempFolder folder;
        const std::optional<bool> left = InterruptWhileWriting(folder.path(), c.with_cleanup);
        ASSERT_TRUE(left.has_value()) << "no temporary file appeared";
        EXPECT_EQ(*left, c.left_behind);
    }
}

#endif

}  // namespace
}  // namespace quillet::cli
