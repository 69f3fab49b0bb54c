// The file --trace writes: never the scene being rendered, whatever name it
// is reached by, and never a file that is there already unless --force.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet::cli {

/// The trace file may not be written; what() is the message for the user.
class TraceFileRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Throws TraceFileRefused when `trace_path` is the file at `scene_path`
/// (the same file, also through a link or another spelling of its path).
void CheckTraceIsNotTheScene(const std::string& trace_path, const std::string& scene_path);

/// Creates the trace file, empty, in the one step that also finds anything
/// at its name (a file, a folder, a symbolic link even if it leads nowhere):
/// throws TraceFileRefused when something is there. A file that cannot be
/// created for another reason is left for the host to report when it opens
/// the trace.
void CreateNewTraceFile(const std::string& trace_path);

}  // namespace quillet::cli
