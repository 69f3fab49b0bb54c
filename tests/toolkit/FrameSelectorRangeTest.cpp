// The Frame selector maximum both the UI handler and the renderers hand on.
#include "toolkit/FrameSelectorRange.h"

#include <gtest/gtest.h>

namespace {

// Guards against the two places disagreeing on degenerate brushes: a brush
// shorter than one frame gave -1, and a duration without a scale a value
// from INT_MIN (about 858992 at 25 fps); neither is a range.
TEST(FrameSelectorRange, LastFrameOrNoRange)
{
    struct Case {
        const char* name;
        A_Time duration;
        A_FpLong fps;
        A_u_long time_scale;
        bool has;
        A_long maximum;
    };
    const Case cases[] = {
        {"2 s at 25 fps", {2, 1}, 25.0, 2500, true, 49},
        {"one frame", {1, 25}, 25.0, 2500, true, 0},
        {"29.97 fps counts whole frames", {1, 1}, 29.97, 2997, true, 28},
        {"shorter than a frame", {1, 50}, 25.0, 2500, false, 0},
        {"no duration", {0, 1}, 25.0, 2500, false, 0},
        {"a duration without a scale", {2, 0}, 25.0, 2500, false, 0},
        {"a time scale of 0", {2, 1}, 25.0, 0, false, 0},
    };
    for (const Case& c : cases) {
        A_long maximum = -7;
        EXPECT_EQ(FrameSelectorMaximum(c.duration, c.fps, c.time_scale, &maximum), c.has) << c.name;
        EXPECT_EQ(maximum, c.has ? c.maximum : -7) << c.name;
    }
}

// Guards against the placement's duration drifting from the single-precision
// value the copies have always been timed with.
TEST(FrameSelectorRange, DurationUnitsInSinglePrecision)
{
    EXPECT_EQ(BrushDurationUnits({2, 1}, 2500), 5000);
    EXPECT_EQ(BrushDurationUnits({1, 3}, 2997), 999);
    EXPECT_EQ(BrushDurationUnits({2, 0}, 2500), -2147483647 - 1);
}

}  // namespace
