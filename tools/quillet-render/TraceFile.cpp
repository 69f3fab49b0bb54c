#include "tools/quillet-render/TraceFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillet::cli {

namespace fs = std::filesystem;

void CheckTraceIsNotTheScene(const std::string& trace_path, const std::string& scene_path)
{
    std::error_code ec;
    if (fs::equivalent(trace_path, scene_path, ec) && !ec) {
        throw TraceFileRefused(trace_path + ": --trace names the scene file being rendered");
    }
}

void CreateNewTraceFile(const std::string& trace_path)
{
#if defined(_WIN32)
    const int file =
        _open(trace_path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int file = open(trace_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (file < 0) {
        if (errno == EEXIST) {
            throw TraceFileRefused(trace_path + " exists already; use --force to overwrite it");
        }
        // Any other failure is the host's to report when it opens the file
        // for writing, as for a trace written with --force.
        return;
    }
#if defined(_WIN32)
    _close(file);
#else
    close(file);
#endif
}

}  // namespace quillet::cli
