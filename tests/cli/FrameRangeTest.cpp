#include "tools/quillet-render/FrameRange.h"

#include <gtest/gtest.h>

namespace quillet::cli {
namespace {

// Guards against --frames texts that parse to something other than what they
// say, and against malformed ones being accepted.
TEST(FrameRange, ParsesRangesAndSingleFrames)
{
    struct Good {
        const char* text;
        int first, last;
    };
    for (const Good& c : {Good{"3:7", 3, 7}, Good{"5", 5, 5}, Good{"0:0", 0, 0}, Good{"007:010", 7, 10}}) {
        const FrameRange range = ParseFrameRange(c.text);
        EXPECT_EQ(range.first, c.first) << c.text;
        EXPECT_EQ(range.last, c.last) << c.text;
    }
    for (const char* bad :
         {"", "a:b", "7:3", "-1:2", "3:", ":3", "1:2:3", "1-3", " 1:3", "9999999999", "+4"}) {
        try {
            ParseFrameRange(bad);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const FrameRangeError& error) {
            EXPECT_EQ(
                std::string(error.what()).rfind(std::string("--frames \"") + bad + "\": expected A:B", 0), 0u)
                << error.what();
        }
    }
}

// Guards against frames past the composition's end being accepted.
TEST(FrameRange, MustLieInsideTheComposition)
{
    EXPECT_NO_THROW(CheckFrameRange(FrameRange{0, 49}, 50));
    try {
        CheckFrameRange(FrameRange{10, 50}, 50);
        ADD_FAILURE();
    } catch (const FrameRangeError& error) {
        EXPECT_STREQ(error.what(), "--frames 10:50: the composition has 50 frames (0 to 49)");
    }
}

}  // namespace
}  // namespace quillet::cli
