#include "tools/quillet-render/AvailableMemory.h"

#include "tests/cli/CliTestSupport.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillet::cli {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string MiB(std::uint64_t count)
{
    return std::to_string(count * kMiB) + "\n";
}

struct FakeFile {
    std::string path;  // under the fake tree: "proc/..." or "cgroup/..."
    std::string text;
};

/// Reads the fake /proc and /sys/fs/cgroup made of `files`.
MemoryReadings ReadFakeTree(const std::vector<FakeFile>& files)
{
    quillet::testing::TempFolder tree;
    for (const FakeFile& file : files) {
        tree.Write(file.path, file.text);
    }
    return ReadMemoryFiles(tree.File("proc"), tree.File("cgroup"));
}

// Guards against a default budget blind to a container's memory limit (the
// kernel then kills the render without a word): the limit not found where
// each cgroup layout keeps it, a parent's tighter limit missed, reclaimable
// cache counted as held, an "unlimited" value taken for a limit, and garbage
// taken for a number.
TEST(AvailableMemory, CgroupRoomIsTheTightestLimitLessWhatCannotBeReclaimed)
{
    const std::string v2_stat = "anon 5\ninactive_anon 7\ninactive_file " + MiB(100) + "active_file 9\n";
    struct Case {
        const char* what;
        std::vector<FakeFile> files;
        std::optional<std::uint64_t> room;
    };
    std::vector<Case> cases = {
        {"v2: limit less usage, inactive file cache not counted",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", MiB(1000)},
          {"cgroup/app/memory.current", MiB(300)},
          {"cgroup/app/memory.stat", v2_stat}},
         800 * kMiB},
        {"v2: max is no limit",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", "max\n"},
          {"cgroup/app/memory.current", MiB(300)}},
         std::nullopt},
        {"v1: total_inactive_file counts the descendants' cache as usage does",
         {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/job\n0::/\n"},
          {"cgroup/memory/job/memory.limit_in_bytes", MiB(700)},
          {"cgroup/memory/job/memory.usage_in_bytes", MiB(200)},
          {"cgroup/memory/job/memory.stat",
           "cache 1\ninactive_file " + MiB(10) + "total_inactive_file " + MiB(50)}},
         550 * kMiB},
        {"v1: inactive_file where there is no total",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"cgroup/memory/job/memory.limit_in_bytes", MiB(700)},
          {"cgroup/memory/job/memory.usage_in_bytes", MiB(200)},
          {"cgroup/memory/job/memory.stat", "inactive_file " + MiB(10)}},
         510 * kMiB},
        {"v1: the unlimited value of 4 KiB pages",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n"}},
         std::nullopt},
        {"v1: the unlimited value of 64 KiB pages",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"cgroup/memory/job/memory.limit_in_bytes", "9223372036854710272\n"}},
         std::nullopt},
        {"hybrid: v1 memory listed with another controller, and a tighter v2 limit",
         {{"proc/self/cgroup", "5:memory,foo:/job\n0::/job\n"},
          {"cgroup/memory/job/memory.limit_in_bytes", MiB(700)},
          {"cgroup/unified/job/memory.max", MiB(500)}},
         500 * kMiB},
        {"an ancestor's limit is tighter",
         {{"proc/self/cgroup", "0::/a/b/c\n"},
          {"cgroup/a/b/c/memory.max", MiB(2000)},
          {"cgroup/a/b/c/memory.current", MiB(100)},
          {"cgroup/a/memory.max", MiB(1000)},
          {"cgroup/a/memory.current", MiB(600)},
          {"cgroup/a/memory.stat", v2_stat}},
         500 * kMiB},
        {"the cgroup's folder is missing but the root's limit binds (a container's own mount)",
         {{"proc/self/cgroup", "4:memory:/docker/abc/\n"},
          {"cgroup/memory/memory.limit_in_bytes", MiB(700)},
          {"cgroup/memory/memory.usage_in_bytes", MiB(100)}},
         600 * kMiB},
        {"usage past the limit leaves no room",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", MiB(100)},
          {"cgroup/app/memory.current", MiB(300)},
          {"cgroup/app/memory.stat", "inactive_file " + MiB(10)}},
         0},
        {"cache read larger than usage (they move between reads)",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", MiB(100)},
          {"cgroup/app/memory.current", MiB(10)},
          {"cgroup/app/memory.stat", "inactive_file " + MiB(20)}},
         100 * kMiB},
        {"usage unreadable: the limit alone",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", MiB(100)},
          {"cgroup/app/memory.current", "lots\n"}},
         100 * kMiB},
        {"cache unreadable: all the usage is held",
         {{"proc/self/cgroup", "0::/app\n"},
          {"cgroup/app/memory.max", MiB(100)},
          {"cgroup/app/memory.current", MiB(30)},
          {"cgroup/app/memory.stat", "inactive_file -3\n"}},
         70 * kMiB},
        {"no cgroup membership file",
         {{"cgroup/memory/memory.limit_in_bytes", MiB(700)}, {"cgroup/memory.max", MiB(700)}},
         std::nullopt},
        {"membership lines that name no memory cgroup",
         {{"proc/self/cgroup", "nonsense\n4:memory\n4:memory:relative\n3:memoryx:/\n1::/\n::\n"},
          {"cgroup/memory/memory.limit_in_bytes", MiB(700)},
          {"cgroup/memory/relative/memory.limit_in_bytes", MiB(700)},
          {"cgroup/memory.max", MiB(700)}},
         std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const char* garbage :
         {"", "\n", "-5\n", "12abc\n", "1.5\n", "+7\n", "99999999999999999999999\n", "ma"}) {
        cases.push_back({"garbage limit",
                         {{"proc/self/cgroup", "0::/app\n4:memory:/app\n"},
                          {"cgroup/app/memory.max", garbage},
                          {"cgroup/memory/app/memory.limit_in_bytes", garbage}},
                         std::nullopt});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(ReadFakeTree(c.files).cgroup_room, c.room) << c.what;
    }
}

// Guards against MemAvailable misread: another line taken for it, a sign or
// a truncated line read as a number, a size that overflows when made bytes.
TEST(AvailableMemory, MemAvailableIsReadInBytesOrNotAtAll)
{
    struct Case {
        std::optional<std::string> meminfo;
        std::optional<std::uint64_t> available;
    };
    const Case cases[] = {
        {"MemTotal:        4096 kB\nMemFree:    1024 kB\nMemAvailable:    2048 kB\nBuffers: 1 kB\n",
         2 * kMiB},
        {"MemAvailable: 2048 kB", 2 * kMiB},
        {"MemFree:    1024 kB\n", std::nullopt},
        {"MemAvailable: -5 kB\n", std::nullopt},
        {"MemAvailable: 2048\n", std::nullopt},
        {"MemAvailable: kB\n", std::nullopt},
        {"MemAvailable: abc kB\n", std::nullopt},
        {"MemAvailable: 18014398509481984 kB\n", std::nullopt},  // 2^64 bytes
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<FakeFile> files;
        if (c.meminfo) {
            files.push_back({"proc/meminfo", *c.meminfo});
        }
        EXPECT_EQ(ReadFakeTree(files).available, c.available) << c.meminfo.value_or("(no file)");
    }
}

#if !defined(_WIN32)

/// A memory cgroup of the test's own under this process's, with a limit,
/// removed at the end; none when this machine does not let us make one (not
/// root, no memory controller in reach, a read-only cgroup file system).
class LimitedCgroup {
public:
    explicit LimitedCgroup(std::uint64_t limit)
    {
        for (const MemoryCgroup& own : MemoryCgroupsOf("/proc", "/sys/fs/cgroup")) {
            const std::string folder = own.hierarchy_root + (own.path == "/" ? "" : own.path) +
                                       "/quillet-test-" + std::to_string(getpid());
            if (mkdir(folder.c_str(), 0755) != 0) {
                continue;
            }
            // A v2 cgroup has no memory.max unless its parent hands it the
            // memory controller; writing then fails.
            const bool v1 = own.version == MemoryCgroup::Version::V1;
            std::ofstream limit_file(folder + (v1 ? "/memory.limit_in_bytes" : "/memory.max"));
            limit_file << limit << std::flush;
            if (limit_file) {
                folder_ = folder;
                return;
            }
            rmdir(folder.c_str());
        }
    }
    ~LimitedCgroup()
    {
        if (!folder_.empty()) {
            rmdir(folder_.c_str());
        }
    }
    LimitedCgroup(const LimitedCgroup&) = delete;
    LimitedCgroup& operator=(const LimitedCgroup&) = delete;

    /// Its folder, "" when it could not be made.
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// Guards against the default budget not following a real container limit:
// in a cgroup of 256 MiB, a render of a frame that needs about 500 MiB must
// fail on a budget of about half that limit (less what the process holds when
// it reads it: more under the sanitizers) rather than on half the machine's
// memory, which lets it grow until the kernel kills it.
TEST(AvailableMemory, DefaultBudgetFollowsARealCgroupLimit)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a memory cgroup needs root";
    }
    constexpr std::uint64_t kLimit = 256 * kMiB;
    const LimitedCgroup cgroup(kLimit);
    if (cgroup.folder().empty()) {
        GTEST_SKIP() << "no writable memory cgroup here";
    }
    quillet::testing::TempFolder folder;
    nlohmann::json scene = LargeBrushScene();
    scene["effect"]["params"].push_back({{"name", "Repetition"}, {"value", 200}});
    folder.Write("large.json", scene.dump());
    // The shell joins the cgroup, then becomes the render.
    folder.Write("run.sh", "echo $$ > '" + cgroup.folder() + "/cgroup.procs' || exit 99\nexec '" +
                               QUILLET_RENDER_EXE + "' render large.json -o out\n");
    // exec, so that a render the kernel kills shows as killed, not as a
    // shell's exit code.
    const std::string command =
        "cd '" + folder.path().string() + "' && exec sh run.sh > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed: the render passed the limit";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "this machine does not let a process join " << cgroup.folder();
    }
    EXPECT_EQ(WEXITSTATUS(status), kExitRenderFailed);

    const std::string err = ReadFile(folder.File("stderr.txt"));
    double budget_mib = 0;
    char rest[64] = {};
    ASSERT_EQ(std::sscanf(err.c_str(),
                          "quillet-render: frame 0 needs more memory than the budget of %lf MiB %63[^\n]",
                          &budget_mib, rest),
              2)
        << err;
    EXPECT_STREQ(rest, "(--memory-budget)");
    EXPECT_EQ(Lines(err), 1) << err;
    const double half_limit_mib = static_cast<double>(kLimit / 2 / kMiB);
    EXPECT_LE(budget_mib, half_limit_mib);
    EXPECT_GE(budget_mib, half_limit_mib - 32) << "the process held more than 64 MiB when it read the limit";
}

#endif

}  // namespace
}  // namespace quillet::cli
