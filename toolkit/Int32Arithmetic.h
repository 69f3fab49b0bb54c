// The 32-bit integer arithmetic both renderers place their copies with.
//
// Seeds, times and the copy rects are defined on 32-bit ints the way the
// x86 instructions compute them: products and sums wrap, a double that does
// not fit converts to INT_MIN, a rect keeps only 16 bits. C++ leaves each of
// those cases undefined, so every such operation goes through one of these
// functions, which give the x86 answer without undefined behaviour.
#pragma once

#include "hostapi/HostTypes.h"

/// (int) of a double as the x86 conversion answers it: toward zero, and
/// INT_MIN for a value that does not fit or NaN. A float converts exactly to
/// double, so this serves floats too.
A_long TruncToInt(double v);

/// a * b, a + b and a - b modulo 2^32.
A_long WrapMul(A_long a, A_long b);
A_long WrapAdd(A_long a, A_long b);
A_long WrapSub(A_long a, A_long b);

/// a / b toward zero that never traps: 0 for b = 0 (a host that sends a time
/// step of 0), and INT_MIN / -1 wraps to INT_MIN.
A_long IntDiv(A_long a, A_long b);

/// a % b with the sign of a; 0 for b = 0 and b = -1.
A_long IntMod(A_long a, A_long b);

/// The low 16 bits of v, read as signed.
A_short Cut16(A_long v);

/// fmod(t, duration), and 0 for a duration of 0 (a brush shorter than one
/// unit of the time scale has no remainder: its own time 0 is taken).
double DurationRemainder(double t, A_long duration);

/// x - y, x + y with their 32-bit result, or the INT_MIN/INT_MAX bound when the
/// exact sum leaves 32 bits. For rect edges, where a wrapped edge would put
/// a far-away copy on the picture.
A_long SaturatingAdd(A_long x, A_long y);
A_long SaturatingSub(A_long x, A_long y);
