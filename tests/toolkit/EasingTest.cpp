// The easing curves and numeric text.
#include "toolkit/Easing.h"
#include "toolkit/NumericText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// Guards against a wrong polynomial: end points, the straight line, the
// ease-in, and t used directly as the curve parameter.
TEST(Easing, BezierKnownValues)
{
    struct Case {
        double t, p1, p2, expected, tolerance;
    };
    const Case cases[] = {
        {0, 0.3, 0.9, 0, 0},          {0, -5, 12, 0, 0},
        {1, 0.3, 0.9, 1, 1e-15},      {1, -5, 12, 1, 1e-14},
        {0.25, 1.0 / 3, 2.0 / 3, 0.25, 1e-15}, {0.7, 1.0 / 3, 2.0 / 3, 0.7, 1e-15},
        {0.5, 0, 1, 0.5, 0},          {0.5, 0, 0, 0.125, 0},
        {0.5, 1, 1, 0.875, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.expected, Bezier(c.t, c.p1, c.p2), c.tolerance)
            << "t " << c.t << " p1 " << c.p1 << " p2 " << c.p2;
    }
    EXPECT_EQ(0.125, BezierIn(0.5));
    EXPECT_EQ(0.875, BezierOut(0.5));
    EXPECT_EQ(1, BezierOut(1));
}

// Guards against the blend's ends not being exact (placements compare bit for
// bit) or the cosine being misscaled.
TEST(Easing, CosineInterpolateEndsExactlyAndEasesBetween)
{
    EXPECT_EQ(3.25, Cosine_Interpolate(3.25, -8, 0));
    EXPECT_EQ(-8, Cosine_Interpolate(3.25, -8, 1));
    EXPECT_NEAR((3.25 - 8) / 2, Cosine_Interpolate(3.25, -8, 0.5), 1e-15);
    EXPECT_LT(Cosine_Interpolate(0, 1, 0.25), 0.25) << "eases in, slower than linear at first";
    // Not clamped: mu = 2 has gone round to the start again.
    EXPECT_NEAR(10, Cosine_Interpolate(10, 20, 2), 1e-12);
}

// Guards against labels written with grouping, padding or a wrong sign.
TEST(NumericText, DecimalTextOfIntegers)
{
    EXPECT_EQ("0", numConvert(0));
    EXPECT_EQ("100", numConvert(100));
    EXPECT_EQ("-7", numConvert(-7));
    EXPECT_EQ("2147483647", numConvert(INT_MAX));
    EXPECT_EQ("-2147483648", numConvert(INT_MIN));
}

}  // namespace
