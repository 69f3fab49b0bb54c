// A command run as a whole process and timed as a user timing it would see
// it: wall time from start to exit, and the CPU time the kernel accounted
// to it (user + system, all its threads).
#pragma once

#include <string>
#include <vector>

namespace quillet::bench {

struct ProcessTimes {
    double wall_seconds = 0;
    double cpu_seconds = 0;
    int exit_code = -1;  // -1: it did not exit normally
};

/// Runs `argv` (argv[0] a path) with standard input from /dev/null and its
/// output and errors appended to `log_path`, and waits for it. Throws
/// std::runtime_error when it cannot be started.
ProcessTimes RunProcess(const std::vector<std::string>& argv, const std::string& log_path);

}  // namespace quillet::bench
