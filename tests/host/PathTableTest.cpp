#include "host/runtime/suites/HostObjects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillet::host {
namespace {

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Guards against a shared arc-length table that is not the one the segment
// and frequency would make (one segment's or frequency's table served for
// another), or that is made again for every preparation.
TEST(PathTables, SharedTablesMeasureExactlyAsFreshOnes)
{
    PathOutlineObject outline;
    outline.path.closed = true;
    outline.path.vertices = {BezierVertex{0, 0, 0, 0, 40, -10}, BezierVertex{100, 20, -30, -25, 0, 0},
                             BezierVertex{60, 90, 20, 0, -20, 0}};
    struct Case {
        int segment, frequency;
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case c : {Case{0, 100}, Case{1, 100}, Case{2, 100}, Case{0, 3}, Case{1, 10000}}) {
            SCOPED_TRACE("segment " + std::to_string(c.segment) + " frequency " +
                         std::to_string(c.frequency));
            const auto shared = outline.LengthTable(c.segment, c.frequency);
            EXPECT_EQ(shared, outline.LengthTable(c.segment, c.frequency)) << "made twice";
            const SegmentLengthTable fresh(outline.path, c.segment, c.frequency);
            EXPECT_TRUE(SameBits(shared->Length(), fresh.Length()));
            for (const double fraction : {-0.1, 0.0, 0.37, 0.5, 1.0, 1.2}) {
                double a[4], b[4];
                shared->Evaluate(fraction * fresh.Length(), &a[0], &a[1], &a[2], &a[3]);
                fresh.Evaluate(fraction * fresh.Length(), &b[0], &b[1], &b[2], &b[3]);
                for (int i = 0; i < 4; ++i) {
                    EXPECT_TRUE(SameBits(a[i], b[i])) << "at " << fraction << ", value " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillet::host
