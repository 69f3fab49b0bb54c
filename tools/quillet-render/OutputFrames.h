// Where rendered frames go: DIR/<scene file's stem>_<frame>.png, the comp
// frame number written with at least 5 digits ("out/example_00012.png"), so
// that the files sort in frame order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

std::string FramePath(const std::string& folder, const std::string& scene_path, int frame);

/// The first of `paths` at which anything exists already (a file, a folder,
/// a symbolic link even if it leads nowhere), if any.
std::optional<std::string> FirstExisting(const std::vector<std::string>& paths);

/// The file names of the frames written, for the closing summary: runs of
/// frames written one after the other in `paths` as "first to last", the runs
/// separated by commas ("s_00000.png to s_00003.png, s_00007.png").
/// `written` holds indexes into `paths`, in increasing order.
std::string WrittenFramesText(const std::vector<std::string>& paths, const std::vector<std::size_t>& written);

}  // namespace quillet::cli
