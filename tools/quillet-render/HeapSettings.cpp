#include "tools/quillet-render/HeapSettings.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillet::cli {

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // Every frame takes and frees the same large buffers as the one before
        // it (the output picture, its PNG bytes, layer checkouts). By default
        // glibc maps a buffer over 128 KiB for itself and unmaps it when it is
        // freed, and gives freed memory at the top of a heap back to the
        // kernel; each frame then faults all those pages in again, which on a
        // virtual machine costs as much as drawing the frame. Buffers up to
        // glibc's largest threshold (32 MiB) come from the heap, and up to
        // 64 MiB freed at a heap's top is kept for the next frame.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
#endif
}

}  // namespace quillet::cli
