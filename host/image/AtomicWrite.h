// Writing a whole file so that nobody sees half of it.
//
// The bytes go to a hidden temporary name in the same folder
// (".<name>.<pid>-<n>-<ticks>.tmp", so the final rename stays on one file
// system) and are renamed into place once complete. A final name too long to
// carry that much around it is shortened in the temporary name, so any name
// the folder accepts can be written. Every temporary name that exists is
// listed in a process-wide table that a signal handler can empty:
// RemoveTemporaryFiles, called when the process is interrupted, deletes them
// all and makes sure no new one is created afterwards, so an interrupted
// process leaves no hidden file behind.
//
// A file that must not replace another is moved into place by a rename that
// fails when anything is at the final name (a file, a folder, a symbolic link
// even if it leads nowhere), so the check and the move are one step that no
// other process can come between.
#pragma once

#include <csignal>
#include <cstddef>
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

/// Something was at the final path already and was left as it is; what() is
/// the final path.
class FileExistsError : public FileWriteError {
public:
    using FileWriteError::FileWriteError;
};

/// What WriteFileAtomically does about an entry already at the final path.
enum class ExistingFile {
    /// Replace a file or a symbolic link (a folder still fails).
    Replace,
    /// Leave it and throw FileExistsError, decided at the moment of the move.
    Refuse,
};

/// Writes `bytes` to `path` through a temporary file (see above). Throws
/// FileWriteError (FileExistsError when `existing` refuses what is there); on
/// failure no file is left under `path` that was not there before, and no
/// temporary file remains.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         ExistingFile existing = ExistingFile::Replace);

/// The hidden name a file called `final_name` is written under first:
/// "." + final_name + "." + unique + ".tmp", where `unique` tells apart the
/// writers (process, count, time). When that would pass `name_max` bytes,
/// final_name is cut short, on a UTF-8 character boundary, so the whole fits;
/// `unique` is always kept whole.
std::string TemporaryFileName(const std::string& final_name, const std::string& unique,
                              std::size_t name_max);

/// The signals that end a process which writes files: their handlers call
/// RemoveTemporaryFiles, and a thread creating a temporary file holds them
/// off meanwhile.
#if defined(_WIN32)
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};
#else
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

/// Deletes every temporary file WriteFileAtomically has open, and makes every
/// later attempt to create one fail. Async-signal-safe: meant for the handler
/// of one of kInterruptSignals, right before the process ends.
void RemoveTemporaryFiles();

}  // namespace quillet::host
