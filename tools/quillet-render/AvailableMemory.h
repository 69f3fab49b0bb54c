// What memory this process may use, read from where the system says it: the
// machine's available memory, the room the limits of its memory cgroup leave
// (in a container that limit binds long before the machine runs out, and
// passing it gets the process killed without a word), and the process's own
// resource limits. A file that is missing or holds anything but what the
// kernel writes there gives no reading, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

/// What memory this process may use, in bytes; empty where it cannot be told.
struct MemoryReadings {
    /// The machine's MemAvailable: its free memory and the cache it would
    /// give back.
    std::optional<std::uint64_t> available;
    /// The tightest room under the memory cgroup's limit and its ancestors'
    /// limits: each limit less what that cgroup holds and cannot give back
    /// (its usage less its inactive file cache, which the kernel reclaims
    /// before it kills); 0 when a cgroup holds more than its limit already.
    std::optional<std::uint64_t> cgroup_room;
    /// The smaller of RLIMIT_AS and RLIMIT_DATA, where either is set.
    std::optional<std::uint64_t> process_limit;
};

/// Where a process's memory cgroup lives in one mounted cgroup hierarchy.
struct MemoryCgroup {
    enum class Version { V1, V2 };
    Version version;
    /// The folder the hierarchy is mounted at ("/sys/fs/cgroup/memory").
    std::string hierarchy_root;
    /// The cgroup inside it, "/" for the hierarchy's root ("/user.slice/job").
    std::string path;
};

/// The places of the memory cgroup named in `<proc_root>/self/cgroup`: the v1
/// memory hierarchy at `<cgroup_root>/memory` (the line whose controllers
/// include "memory"), and for the v2 line ("0::PATH") both `<cgroup_root>`
/// (a v2-only machine mounts it there) and `<cgroup_root>/unified` (a hybrid
/// machine does). Whether their folders exist is not checked.
std::vector<MemoryCgroup> MemoryCgroupsOf(const std::string& proc_root, const std::string& cgroup_root);

/// `available` from `<proc_root>/meminfo` and `cgroup_room` from the cgroup
/// files under `cgroup_root`; `process_limit` is no file and stays empty.
MemoryReadings ReadMemoryFiles(const std::string& proc_root, const std::string& cgroup_root);

/// Everything for this process now: the files under /proc and
/// /sys/fs/cgroup, the operating system's own count of available memory
/// where /proc/meminfo gives none (Windows, a Linux without /proc), and the
/// resource limits (POSIX).
MemoryReadings ReadMemoryReadings();

}  // namespace quillet::cli
