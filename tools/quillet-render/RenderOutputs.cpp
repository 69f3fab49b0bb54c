#include "tools/quillet-render/RenderOutputs.h"

#include <filesystem>
#include <system_error>

namespace quillet::cli {

namespace fs = std::filesystem;

namespace {

// A frame is moved into place by a rename, which replaces a link but not a
// folder: the entry itself counts.
bool FolderAt(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// The trace is opened through a link: what the name leads to counts.
bool LeadsToFolder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

}  // namespace

std::optional<std::string> RefusedOutputs(const std::vector<std::pair<int, std::string>>& frames,
                                          const std::string& trace_path, const RenderInputs& inputs)
{
    if (!trace_path.empty()) {
        if (const auto input = inputs.Replaced(trace_path)) {
            return trace_path + ": --trace names " + *input;
        }
        if (LeadsToFolder(trace_path)) {
            return trace_path + " is a folder; --trace needs a file";
        }
    }
    const std::optional<FileIdentity> trace_identity =
        trace_path.empty() ? std::nullopt : IdentityOf(trace_path);
    const std::string trace_name = trace_path.empty() ? std::string() : ResolvedName(trace_path);
    if (!trace_path.empty() && !frames.empty()) {
        // The frames' folder, or one above it, not made yet: the trace would
        // take its place and no frame could be written.
        const fs::path frame_name(ResolvedName(frames.front().second));
        for (fs::path folder = frame_name.parent_path(); !folder.empty() && folder != folder.parent_path();
             folder = folder.parent_path()) {
            if (folder.string() == trace_name) {
                return trace_path + ": --trace names the folder the frames are written in";
            }
        }
    }
    for (const auto& [frame, path] : frames) {
        if (const auto input = inputs.Replaced(path)) {
            return path + ": frame " + std::to_string(frame) + " would be written over " + *input;
        }
        if (FolderAt(path)) {
            return path + " is a folder; frame " + std::to_string(frame) + " cannot be written there";
        }
        if (!trace_path.empty() &&
            (ResolvedName(path) == trace_name || (trace_identity && IdentityOf(path) == trace_identity))) {
            return trace_path + ": --trace names frame " + std::to_string(frame) + " of this render" +
                   (path == trace_path ? std::string() : " (" + path + ")");
        }
    }
    return std::nullopt;
}

}  // namespace quillet::cli
