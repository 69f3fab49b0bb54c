// Keeping descriptors 0, 1 and 2 taken for the whole run.
//
// quillet-render may be started with a standard stream closed (`2>&-`, or a
// parent that closed its own). A POSIX open() returns the lowest free
// descriptor, so the first file the render opened would become that stream:
// the trace file or a frame's temporary PNG would then receive every message
// meant for stderr. Holding the closed ones on /dev/null from the start keeps
// every file the render opens off them.
#pragma once

namespace quillet::cli {

/// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, opened so
/// that using it fails as the closed descriptor did: read-only for stdout and
/// stderr (every write fails with EBADF, so std::cout and std::cerr still
/// fail and the render still ends with a write error), write-only for stdin.
/// Streams that are open are left as they are. Call it first in main, before
/// anything opens a file.
void ReserveClosedStandardStreams();

}  // namespace quillet::cli
