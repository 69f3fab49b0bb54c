/*
 * Creates the trace file and closes it at once, so a trace that cannot be written is found before
 * anything renders; without replace, the exclusive flag makes the existence check and the creation
 * one step.
 */
#include "tools/quillet-render/TraceFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillet::cli {

void CreateTraceFile(const std::string& trace_path, bool replace)
{
#if defined(_WIN32)
    const int flags = _O_CREAT | _O_WRONLY | _O_BINARY | (replace ? 0 : _O_EXCL);
    const int file = _open(trace_path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    const int flags = O_CREAT | O_WRONLY | O_CLOEXEC | (replace ? 0 : O_EXCL);
    const int file = open(trace_path.c_str(), flags, 0666);
#endif
    if (file < 0) {
        // errno is saved first, so building the message cannot change the error that is reported.
        const int error = errno;
        if (error == EEXIST && !replace) {
            throw TraceFileRefused(trace_path + " exists already; use --force to overwrite it");
        }
        throw TraceFileUnwritable(trace_path + ": cannot create the trace file: " + std::strerror(error));
    }
#if defined(_WIN32)
    _close(file);
#else
    close(file);
#endif
}

}  // namespace quillet::cli
