// The 32-bit arithmetic of the fill's placement, with every case the
// language leaves undefined given the answer the placement has always had.
#include "RenderStages.h"

#include <cmath>
#include <cstdint>

namespace fill_render {

// (int) of a double the way the x86 conversion answers it: a value that does
// not fit (or NaN) becomes INT_MIN instead of undefined behaviour. The copy
// rect's 16-bit cut relies on that answer (its low 16 bits are 0).
A_long TruncToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<A_long>(v);
}

// 32-bit products and sums that wrap, as the seeds are defined.
A_long WrapMul(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) * static_cast<A_u_long>(b));
}
A_long WrapAdd(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) + static_cast<A_u_long>(b));
}
A_long WrapSub(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) - static_cast<A_u_long>(b));
}

// Integer division toward zero that never traps: a zero divisor (a host that
// sends a local time step of 0) gives 0, and INT_MIN / -1 wraps.
A_long IntDiv(A_long a, A_long b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return static_cast<A_long>(0u - static_cast<A_u_long>(a));
    }
    return a / b;
}

// The low 16 bits of an int, read as signed.
A_short Cut16(A_long v)
{
    return static_cast<A_short>(static_cast<std::uint16_t>(static_cast<A_u_long>(v) & 0xFFFFu));
}

// A remainder by the brush's duration. A duration of 0 (a brush shorter than
// one unit of the time scale) has no remainder; the time is then taken as 0,
// the start of the brush layer's own time.
double DurationRemainder(double t, A_long duration)
{
    return duration != 0 ? std::fmod(t, static_cast<double>(duration)) : 0.0;
}

}  // namespace fill_render
