/*
 * Builds each frame's output file name, finds the first planned path that is already taken, and
 * describes the written frames as runs for the closing summary.
 */
#include "tools/quillet-render/OutputFrames.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quillet::cli {

namespace fs = std::filesystem;

std::string FramePath(const std::string& folder, const std::string& scene_path, int frame)
{
    char number[16];
    // %05d pads to five digits, and longer numbers keep all their digits: 12 gives 00012, while
    // 123456 stays 123456.
    std::snprintf(number, sizeof number, "%05d", frame);
    // stem drops the folder and the last extension, so "shots/a.scene" at frame 12 gives
    // "a_00012.png".
    const std::string name = fs::path(scene_path).stem().string() + "_" + number + ".png";
    return (fs::path(folder) / name).string();
}

std::optional<std::string> FirstExisting(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // The entry itself: a symbolic link that leads nowhere is there too.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            return path;
        }
    }
    return std::nullopt;
}

std::string WrittenFramesText(const std::vector<std::string>& paths, const std::vector<std::size_t>& written)
{
    const auto name = [&paths](std::size_t index) { return fs::path(paths.at(index)).filename().string(); };
    std::string text;
    for (std::size_t start = 0; start < written.size();) {
        std::size_t end = start;
        // A run grows while each next index is one more than the last: indexes 0, 1, 2, 3, 7 give
        // two runs, 0 to 3 and 7.
        while (end + 1 < written.size() && written[end + 1] == written[end] + 1) {
            ++end;
        }
        text += (text.empty() ? "" : ", ") + name(written[start]);
        if (end > start) {
            text += " to " + name(written[end]);
        }
        start = end + 1;
    }
    return text;
}

}  // namespace quillet::cli
