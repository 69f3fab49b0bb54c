#include "tools/quillet-render/StandardStreams.h"

#if !defined(_WIN32)
#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillet::cli {

#if defined(_WIN32)

// Nothing to do: the C runtime marks descriptors 0 to 2 as taken at start-up
// even when the process was given no standard handle, and the files it opens
// are handles that never take a standard handle's place.
void ReserveClosedStandardStreams() {}

#else

namespace {

bool IsClosed(int descriptor)
{
    return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void ReserveClosedStandardStreams()
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!IsClosed(descriptor)) {
            continue;
        }
        // The access mode opposite to the stream's use: a write to a
        // read-only descriptor fails with EBADF, exactly as a write to a
        // closed one, so a closed stdout or stderr is still reported as a
        // write error; and a read from stdin fails as it did.
        const int access = descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        const int held = open("/dev/null", access);
        if (held < 0) {
            // Without /dev/null (a bare chroot) there is nothing to hold the
            // slot with; the render runs as it would have.
            continue;
        }
        // The lower descriptors are taken by now, so open() gave this one;
        // moved only should that ever not hold.
        if (held != descriptor) {
            dup2(held, descriptor);
            close(held);
        }
    }
}

#endif

}  // namespace quillet::cli
