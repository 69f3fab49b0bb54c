// Renders on several threads at once: the generator and every value of a
// render belong to its own call.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillet::fill_test {
namespace {

bool SamePixels(const host::Image& a, const host::Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(a.width()) * (a.deep() ? 8 : 4);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.deep() ? static_cast<const void*>(a.Row16(y)) : a.Row8(y),
                        b.deep() ? static_cast<const void*>(b.Row16(y)) : b.Row8(y), bytes) != 0) {
            return false;
        }
    }
    return true;
}

// Guards against state shared between renders (the random generator, a
// module-wide value) or a thread-dependent alpha boost: frames rendered four
// at a time, with every random amount, "Full random" brushes, alpha boost and
// motion blur on, equal the same frames rendered one by one.
TEST(FillThreads, FramesRenderedAtOnceEqualFramesRenderedAlone)
{
    scene::Scene scene = GridScene(60, 40, 10, 6);
    AddBox(scene, -10, -10, 70, 50);
    Set(scene, FILL_REPEAT_IN_PLACE, 2);
    Set(scene, FILL_SCALE_RANDOM, 40);
    Set(scene, FILL_ROTATION_RANDOM, 40);
    Set(scene, FILL_OPACITY_RANDOM, 40);
    Set(scene, FILL_POSITION_RANDOM, 40);
    Set(scene, FILL_TIME_SAMPLING, 6);
    Set(scene, FILL_FRAME_SELECTOR, 2);
    Set(scene, FILL_ALPHA_BOOST, 60);
    Set(scene, FILL_MOTION_BLUR, true);
    SetKeyed(scene, FILL_GRID_ANGLE, {{0.0, 0}, {2.0, 90}});
    const std::vector<int> frames = {0, 3, 6, 9, 12, 15, 18, 21};

    std::vector<host::FrameResult> alone;
    {
        host::HostOptions options;
        options.threads = 1;
        host::Session session(FillModule(), scene, options);
        session.Start();
        alone = session.RenderFrames(frames);
    }
    host::HostOptions options;
    options.threads = 4;
    host::Session session(FillModule(), scene, options);
    session.Start();
    const std::vector<host::FrameResult> together = session.RenderFrames(frames);

    ASSERT_EQ(together.size(), alone.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i]);
        ASSERT_EQ(alone[i].result, PF_Err_NONE);
        ASSERT_EQ(together[i].result, PF_Err_NONE);
        EXPECT_TRUE(together[i].report.outstanding.empty()) << together[i].report.Summary();
        EXPECT_TRUE(alone[i].report.outstanding.empty()) << alone[i].report.Summary();
        EXPECT_TRUE(SamePixels(alone[i].image, together[i].image));
        int drawn = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                drawn += PixelAt(together[i].image, x, y).alpha > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 100);
    }
}

}  // namespace
}  // namespace quillet::fill_test
