/*
 * Runs a command as a child process through posix_spawn, with its output appended to a log. It
 * measures wall time across spawn and wait, and takes the child's user plus system CPU time from
 * wait4's resource usage. FileActions owns the spawn's file actions for the scope, so they are
 * destroyed on every way out, the throws included.
 */
#include "bench/ProcessTimer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

// The child receives the parent's environment unchanged.
extern char** environ;

namespace quillet::bench {
namespace {

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// posix_spawn's file actions, released however the spawn ends.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ProcessTimes RunProcess(const std::vector<std::string>& argv, const std::string& log_path)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // These are pointers into argv's own strings and stay valid while argv lives, which covers
        // the spawn. The const_cast is there because posix_spawn takes char* const[].
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The log is opened for appending and created with mode 0644 when it is missing.
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // This comes after the open, so stderr duplicates the already redirected stdout.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);

    // The clock starts before the spawn, so process start-up counts in the wall time.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a path. It returns
    // an error number instead of setting errno.
    const int spawned = posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    int status = 0;
    rusage usage{};
    // The wait is retried on EINTR, and usage receives this child's accounting only.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waiting for " + argv[0] + ": " + std::strerror(errno));
        }
    }
    ProcessTimes times;
    times.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // The exit code is -1 when the child did not exit normally, for example when a signal ended
    // it.
    times.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return times;
}

}  // namespace quillet::bench
