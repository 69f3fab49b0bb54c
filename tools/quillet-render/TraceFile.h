// The file --trace writes: created before the render starts, so that a trace
// that cannot be written costs no render, and never a file that is there
// already unless --force. (That it is none of the render's inputs nor one of
// its frames is checked with the frames: RenderOutputs.h.)
#pragma once

#include <stdexcept>
#include <string>

namespace quillet::cli {

/// The trace file may not be written (bad input); what() is the message.
class TraceFileRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The trace file could not be created (a write failure); what() is the
/// message.
class TraceFileUnwritable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Creates the trace file. Without `replace`, in the one step that also finds
/// anything at its name (a file, a folder, a symbolic link even if it leads
/// nowhere): throws TraceFileRefused when something is there. With `replace`
/// an existing file is kept for the host to empty when it opens it. Throws
/// TraceFileUnwritable when the file cannot be created or opened for writing.
void CreateTraceFile(const std::string& trace_path, bool replace);

}  // namespace quillet::cli
