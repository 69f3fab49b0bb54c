// Per-pixel helpers are small functions for readability and testing, but
// they must melt into the loops that call them: left as calls (as GCC's -O2
// heuristics do with several of them) they cost a third of a transform.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QUILLET_FORCE_INLINE inline __attribute__((always_inline))
// The same for a lambda, written after its parameter list.
#define QUILLET_FORCE_INLINE_LAMBDA __attribute__((always_inline))
#else
#define QUILLET_FORCE_INLINE inline
#define QUILLET_FORCE_INLINE_LAMBDA
#endif
