// Asking for destination rows before they are drawn.
//
// A copy draws short pieces of many rows, a frame's row apart: the processor
// fetches ahead along a row but not to the next one, so each row's first
// read of the backdrop waited for memory. Asking for a row a little ahead
// while the current one is drawn hides that wait.
#pragma once

#include <cstddef>

namespace quillet::host {

/// Asks for the cache lines of bytes [begin, begin + size) to be fetched
/// for writing. A hint: it changes nothing else.
inline void PrefetchForWriting(const void* begin, std::size_t size)
{
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::size_t kLine = 64;
    const char* at = static_cast<const char*>(begin);
    for (std::size_t offset = 0; offset < size; offset += kLine) {
        __builtin_prefetch(at + offset, 1);
    }
#else
    (void)begin;
    (void)size;
#endif
}

}  // namespace quillet::host
