// The 32-bit arithmetic the copies are placed with: the x86 answers, and no
// undefined behaviour (this file runs under UBSan in the sanitizer build).
#include "toolkit/Int32Arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr A_long kMin = std::numeric_limits<A_long>::min();
constexpr A_long kMax = std::numeric_limits<A_long>::max();

// Guards against a conversion that traps or differs from x86 for values out
// of range, NaN, infinities and the edges of the int range.
TEST(Int32Arithmetic, TruncToIntGivesTheX86Answer)
{
    struct Case {
        double in;
        A_long out;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {2147483647.9, kMax},
        {-2147483648.9, kMin},
        {2147483648.0, kMin},
        {-2147483649.0, kMin},
        {1e308, kMin},
        {std::nan(""), kMin},
        {INFINITY, kMin},
        {static_cast<double>(-2147483904.0f), kMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt(c.in), c.out) << c.in;
    }
}

// Guards against signed overflow (UB) in the seeds and times, and against a
// division by 0 or INT_MIN / -1 trapping.
TEST(Int32Arithmetic, WrapsAndNeverTraps)
{
    EXPECT_EQ(WrapMul(kMin, 25), kMin);  // 25 * -2^31 = -2^31 mod 2^32
    EXPECT_EQ(WrapMul(65536, 65536), 0);
    EXPECT_EQ(WrapMul(12236864, 99), 1211449536);
    EXPECT_EQ(WrapAdd(kMax, 1), kMin);
    EXPECT_EQ(WrapSub(kMin, 1), kMax);
    EXPECT_EQ(IntDiv(7, 0), 0);
    EXPECT_EQ(IntDiv(kMin, -1), kMin);
    EXPECT_EQ(IntDiv(-7, 2), -3);  // toward zero
    EXPECT_EQ(IntMod(-7, 2), -1);
    EXPECT_EQ(IntMod(7, 0), 0);
    EXPECT_EQ(IntMod(kMin, -1), 0);
    EXPECT_EQ(SaturatingSub(kMin + 5, 10), kMin);
    EXPECT_EQ(SaturatingAdd(kMax - 5, 10), kMax);
    EXPECT_EQ(SaturatingSub(100, 30), 70);
}

// Guards against the copy rect's 16-bit cut keeping the wrong bits or sign.
TEST(Int32Arithmetic, Cut16KeepsTheLowBitsSigned)
{
    EXPECT_EQ(Cut16(0x12345), 0x2345);
    EXPECT_EQ(Cut16(0x8000), -32768);
    EXPECT_EQ(Cut16(-1), -1);
    EXPECT_EQ(Cut16(kMin), 0);
}

// Guards against a NaN sample time from a brush of duration 0.
TEST(Int32Arithmetic, DurationRemainderOfZeroIsZero)
{
    EXPECT_EQ(DurationRemainder(250.0, 0), 0.0);
    EXPECT_EQ(DurationRemainder(250.0, 100), 50.0);
    EXPECT_EQ(DurationRemainder(-250.0, 100), -50.0);
}

}  // namespace
