// The fill module's linear three-key blend (kept with the module, unused by
// its renderers).
#include "fill/Skeleton.h"

#include <gtest/gtest.h>

namespace {

// Guards against keys swapped or the halves split anywhere but 0.5.
TEST(FillMixThree, BlendsLinearlyWithinEachHalf)
{
    struct Case {
        double t, expected;
    };
    for (const Case& c : {Case{0, 10}, Case{0.25, 15}, Case{0.5, 20}, Case{0.75, 40}, Case{1, 60}}) {
        EXPECT_DOUBLE_EQ(mixThree(10, 20, 60, c.t), c.expected) << "t = " << c.t;
    }
}

}  // namespace
