#include "tools/quillet-render/OutputFrames.h"
#include "tools/quillet-render/Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillet::cli {
namespace {

// Guards against names that do not sort in frame order or that lose the
// scene's name.
TEST(OutputFrames, NamesCarryTheSceneStemAndAPaddedFrame)
{
    EXPECT_EQ(FramePath("out", "examples/example.json", 12), "out/example_00012.png");
    EXPECT_EQ(FramePath("a/b", "/x/y/my.scene.json", 0), "a/b/my.scene_00000.png");
    EXPECT_EQ(FramePath("out", "s.json", 123456), "out/s_123456.png");
}

// Guards against a progress bar that writes into pipes and logs, or draws the
// wrong share.
TEST(Progress, DrawsOnlyWhenEnabled)
{
    EXPECT_EQ(ProgressLine(5, 10, 10), "[#####.....] 5/10 frames");
    EXPECT_EQ(ProgressLine(0, 3, 4), "[....] 0/3 frames");
    std::ostringstream quiet;
    ProgressBar off(3, quiet, false);
    off.Advance();
    off.Advance();
    off.Advance();
    off.Finish();
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(off.done(), 3);

    std::ostringstream shown;
    ProgressBar on(2, shown, true);
    on.Advance();
    on.Advance();
    EXPECT_NE(shown.str().find("[##############################] 2/2 frames"), std::string::npos)
        << shown.str();
    on.Finish();
    EXPECT_EQ(shown.str().back(), '\r');
}

}  // namespace
}  // namespace quillet::cli
