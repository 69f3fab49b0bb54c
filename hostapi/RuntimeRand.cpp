// The effects' random generator is the Windows C runtime's: a per-thread
// linear congruential generator, next = state * 214013 + 2531011 (mod 2^32),
// result (next >> 16) & 0x7fff. Placement and time sampling depend on its exact
// sequence, so on other platforms the modules link these definitions instead
// of the C library's generator (which is a different one). Modules are built
// with hidden visibility, so these stay private to each module.
#include <cstdlib>

namespace {
thread_local unsigned int g_rand_state = 1;
}

extern "C" void srand(unsigned int seed) noexcept
{
    g_rand_state = seed;
}

extern "C" int rand(void) noexcept
{
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return static_cast<int>((g_rand_state >> 16) & 0x7fffu);
}
