#include "tools/quillet-render/AvailableMemory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quillet::cli {
namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// v1 writes "no limit" as its page counter's maximum rounded down to a page
// (9223372036854771712 with 4 KiB pages, a little less with larger ones): no
// real limit comes near.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

/// What each cgroup version calls the files read here.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    // The inactive file cache in memory.stat, the first key present: v1's
    // "total_" key counts the cgroup's descendants too, as its usage does.
    std::vector<std::string_view> cache_keys;
};

const CgroupFiles& FilesOf(MemoryCgroup::Version version)
{
    static const CgroupFiles v1{
        "/memory.limit_in_bytes", "/memory.usage_in_bytes", {"total_inactive_file", "inactive_file"}};
    static const CgroupFiles v2{"/memory.max", "/memory.current", {"inactive_file"}};
    return version == MemoryCgroup::Version::V1 ? v1 : v2;
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/// A count written in decimal digits and nothing else, blanks around it
/// aside; nothing for a sign, a fraction, a word or a count past 2^64.
std::optional<std::uint64_t> ParseCount(std::string_view text)
{
    text = Trimmed(text);
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return count;
}

/// The whole of a small file, or nothing when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> ReadCount(const std::string& path)
{
    const std::optional<std::string> text = ReadSmallFile(path);
    return text ? ParseCount(*text) : std::nullopt;
}

/// The value of `key` in a "key value" per line file such as memory.stat.
std::optional<std::uint64_t> KeyedCount(const std::string& text, std::string_view key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view view(line);
        if (view.size() > key.size() && view.substr(0, key.size()) == key && view[key.size()] == ' ') {
            return ParseCount(view.substr(key.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

/// What the cgroup in `folder` holds that the kernel cannot give back before
/// it kills: its usage less its inactive file cache. 0 when its usage cannot
/// be read; all of its usage when its cache cannot.
std::uint64_t HeldForGood(const std::string& folder, const CgroupFiles& files)
{
    const std::optional<std::uint64_t> usage = ReadCount(folder + files.usage);
    if (!usage) {
        return 0;
    }
    std::optional<std::uint64_t> cache;
    if (const std::optional<std::string> stat = ReadSmallFile(folder + "/memory.stat")) {
        for (const std::string_view key : files.cache_keys) {
            cache = KeyedCount(*stat, key);
            if (cache) {
                break;
            }
        }
    }
    // Usage and cache are read one after the other and move in between.
    return *usage - std::min(*usage, cache.value_or(0));
}

/// The room under the limit of the cgroup in `folder` alone; nothing when it
/// has none. v2 writes "max" for none, which is no count.
std::optional<std::uint64_t> RoomInCgroup(const std::string& folder, MemoryCgroup::Version version)
{
    const CgroupFiles& files = FilesOf(version);
    const std::optional<std::uint64_t> limit = ReadCount(folder + files.limit);
    if (!limit || *limit >= kNoLimitFrom) {
        return std::nullopt;
    }
    return *limit - std::min(*limit, HeldForGood(folder, files));
}

/// The tightest room under the cgroup's limit and its ancestors': a parent's
/// limit binds its children together. A container that mounts its own cgroup
/// as the hierarchy's root shows no folder for the path the kernel names, but
/// walking up reaches that root.
std::optional<std::uint64_t> RoomUnderCgroup(const MemoryCgroup& cgroup)
{
    std::optional<std::uint64_t> tightest;
    std::string path = cgroup.path;
    for (;;) {
        const std::string folder = cgroup.hierarchy_root + (path == "/" ? "" : path);
        tightest = Smaller(tightest, RoomInCgroup(folder, cgroup.version));
        if (path == "/") {
            return tightest;
        }
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

/// MemAvailable from a meminfo file ("MemAvailable:   22157328 kB").
std::optional<std::uint64_t> MemAvailableIn(const std::string& meminfo_path)
{
    constexpr std::string_view kKey = "MemAvailable:";
    constexpr std::string_view kUnit = "kB";
    std::ifstream meminfo(meminfo_path);
    std::string line;
    while (std::getline(meminfo, line)) {
        std::string_view view(line);
        if (view.substr(0, kKey.size()) != kKey) {
            continue;
        }
        view = Trimmed(view.substr(kKey.size()));
        if (view.size() <= kUnit.size() || view.substr(view.size() - kUnit.size()) != kUnit) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> kib = ParseCount(view.substr(0, view.size() - kUnit.size()));
        if (!kib || *kib > kMaxCount / 1024) {
            return std::nullopt;
        }
        return *kib * 1024;
    }
    return std::nullopt;
}

/// The operating system's own count of the memory available, for where no
/// meminfo tells it.
std::optional<std::uint64_t> AvailableFromOperatingSystem()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) != 0) {
        return static_cast<std::uint64_t>(status.ullAvailPhys);
    }
    return std::nullopt;
#else
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    return std::nullopt;
#endif
}

/// The smaller of the address space and data segment limits, where set.
std::optional<std::uint64_t> ProcessLimit()
{
#if defined(_WIN32)
    return std::nullopt;
#else
    std::optional<std::uint64_t> smallest;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            smallest = Smaller(smallest, static_cast<std::uint64_t>(limit.rlim_cur));
        }
    }
    return smallest;
#endif
}

bool ListsController(std::string_view controllers, std::string_view wanted)
{
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == wanted) {
            return true;
        }
        controllers = comma == std::string_view::npos ? std::string_view() : controllers.substr(comma + 1);
    }
    return false;
}

}  // namespace

std::vector<MemoryCgroup> MemoryCgroupsOf(const std::string& proc_root, const std::string& cgroup_root)
{
    // Each line is "hierarchy id:controllers:path"; the path may hold colons.
    std::vector<MemoryCgroup> cgroups;
    std::ifstream membership(proc_root + "/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || second + 1 >= line.size() || line[second + 1] != '/') {
            continue;
        }
        const std::string_view id = std::string_view(line).substr(0, first);
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (id == "0" && controllers.empty()) {
            cgroups.push_back({MemoryCgroup::Version::V2, cgroup_root, path});
            cgroups.push_back({MemoryCgroup::Version::V2, cgroup_root + "/unified", path});
        } else if (ListsController(controllers, "memory")) {
            cgroups.push_back({MemoryCgroup::Version::V1, cgroup_root + "/memory", path});
        }
    }
    return cgroups;
}

MemoryReadings ReadMemoryFiles(const std::string& proc_root, const std::string& cgroup_root)
{
    MemoryReadings readings;
    readings.available = MemAvailableIn(proc_root + "/meminfo");
    for (const MemoryCgroup& cgroup : MemoryCgroupsOf(proc_root, cgroup_root)) {
        readings.cgroup_room = Smaller(readings.cgroup_room, RoomUnderCgroup(cgroup));
    }
    return readings;
}

MemoryReadings ReadMemoryReadings()
{
    MemoryReadings readings = ReadMemoryFiles("/proc", "/sys/fs/cgroup");
    if (!readings.available) {
        readings.available = AvailableFromOperatingSystem();
    }
    readings.process_limit = ProcessLimit();
    return readings;
}

}  // namespace quillet::cli
