#include "host/image/Prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillet::host {

namespace {

// Below this a buffer has too few pages for the call to pay.
constexpr std::size_t kSmallestPrefaulted = std::size_t{64} << 10;

}  // namespace

void PrefaultPages(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (data == nullptr || size < kSmallestPrefaulted) {
        return;
    }
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + size) & ~(page - 1);
    if (end > begin) {
        // A kernel without the advice refuses it; the pages then fault in
        // one by one as before.
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace quillet::host
