/*
 * Each helper gets its wrapped or bounded answer by moving the operation into unsigned or 64-bit
 * arithmetic, where it is defined, then converting back.
 */
#include "toolkit/Int32Arithmetic.h"

#include <cmath>
#include <cstdint>
#include <limits>

A_long TruncToInt(double v)
{
    // The bounds are the nearest whole doubles outside the int range, so -2147483648.9 still
    // truncates to INT_MIN in range; the negated test also sends NaN to INT_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return std::numeric_limits<A_long>::min();
    }
    return static_cast<A_long>(v);
}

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

A_long IntDiv(A_long a, A_long b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        // Negating in unsigned turns INT_MIN into 2^31, which reads back as INT_MIN, the one case
        // where a / -1 would trap.
        return static_cast<A_long>(0u - static_cast<A_u_long>(a));
    }
    return a / b;
}

A_long IntMod(A_long a, A_long b)
{
    // Any a % -1 is 0, and answering it here avoids INT_MIN % -1, which traps like the division.
    if (b == 0 || b == -1) {
        return 0;
    }
    return a % b;
}

A_short Cut16(A_long v)
{
    return static_cast<A_short>(static_cast<std::uint16_t>(static_cast<A_u_long>(v) & 0xFFFFu));
}

double DurationRemainder(double t, A_long duration)
{
    return duration != 0 ? std::fmod(t, static_cast<double>(duration)) : 0.0;
}

namespace {

A_long Clamp64(std::int64_t v)
{
    if (v > std::numeric_limits<A_long>::max()) {
        return std::numeric_limits<A_long>::max();
    }
    if (v < std::numeric_limits<A_long>::min()) {
        return std::numeric_limits<A_long>::min();
    }
    return static_cast<A_long>(v);
}

}  // namespace

A_long SaturatingAdd(A_long x, A_long y)
{
    // A 64-bit sum of two 32-bit values cannot overflow, so Clamp64 sees the exact result.
    return Clamp64(static_cast<std::int64_t>(x) + y);
}

A_long SaturatingSub(A_long x, A_long y)
{
    return Clamp64(static_cast<std::int64_t>(x) - y);
}
