// Writing a whole file so that nobody sees half of it.
//
// The bytes go to a hidden temporary name in the same folder
// (".<name>.<pid>-<n>-<ticks>.tmp", so the final rename stays on one file
// system) and are renamed into place once complete. Every temporary name that
// exists is listed in a process-wide table that a signal handler can empty:
// RemoveTemporaryFiles, called when the process is interrupted, deletes them
// all and makes sure no new one is created afterwards, so an interrupted
// process leaves no hidden file behind.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::host {

/// A file that could not be written; what() starts with the final path.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes `bytes` to `path` through a temporary file (see above), replacing
/// any file already there. Throws FileWriteError; on failure no file is left
/// under `path` that was not there before, and no temporary file remains.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

/// Deletes every temporary file WriteFileAtomically has open, and makes every
/// later attempt to create one fail. Async-signal-safe: meant for a SIGINT or
/// SIGTERM handler, right before the process ends.
void RemoveTemporaryFiles();

}  // namespace quillet::host
