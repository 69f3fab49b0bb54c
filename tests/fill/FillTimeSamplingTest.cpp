// The brush layer time each "Time sampling: " mode picks, seen in the time
// the brush is checked out at.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillet::fill_test {
namespace {

// The Windows runtime's generator, which the module's draws follow.
struct Lcg {
    std::uint32_t state;
    int Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
};

// Frame 10 at 25 fps: current time 1000 (1/2500 s), local time step 100,
// index 10. The brush starts at 0.02 s (offset 50) and lasts 0.2 s (500).
constexpr int kCurrent = 1000;
constexpr int kBrushOffset = 50;
constexpr int kBrushDuration = 500;
constexpr int kFrameSelector = 10;

int RandomStill()
{
    Lcg lcg{kFrameSelector};
    return (lcg.Next() * 100) % kBrushDuration;
}

int RandomAnimated()
{
    Lcg lcg{kCurrent / 100};  // the time-step index
    for (int i = 0; i < 10; ++i) {
        lcg.Next();
    }
    return (lcg.Next() * 100) % kBrushDuration;
}

// Guards against a mode reading the wrong time, offsets taken with the wrong
// sign, a remainder by the wrong length, or a draw taken from the wrong place
// in the sequence: each mode checks the brush out at its own time.
TEST(FillTimeSampling, EachModePicksItsBrushTime)
{
    struct Case {
        int mode;
        const char* name;
        int time;
    };
    const int t0 = kFrameSelector * 100 - 0 + kBrushOffset;
    for (const Case& c :
         {Case{1, "still frame", t0}, Case{2, "play once", t0 + kCurrent},
          Case{3, "loop", kCurrent % kBrushDuration}, Case{4, "random still frame", RandomStill()},
          Case{5, "random animated", RandomAnimated()}}) {
        SCOPED_TRACE(c.name);
        scene::Scene scene = GridScene(30, 20, 10);
        AddBox(scene, -10, -10, 40, 30);
        scene.layers[1].offset = 0.02;
        scene.layers[1].duration = 0.2;
        Set(scene, FILL_TIME_SAMPLING, c.mode);
        Set(scene, FILL_FRAME_SELECTOR, kFrameSelector);
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        std::vector<int> times;
        for (const auto& call : CallsNamed(r.calls, "checkout_param")) {
            times.push_back(call["args"]["time"]);
        }
        EXPECT_EQ(times, std::vector<int>{c.time});
    }
}

// Guards against "Full random" sharing one brush, or its checkouts not given
// back: every drawn copy checks the brush out on its own, at a time within
// the brush's length less the offsets, and checks it in again.
TEST(FillTimeSampling, FullRandomChecksOutABrushPerCopy)
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    scene.layers[1].offset = 0.02;
    scene.layers[1].duration = 0.2;
    Set(scene, FILL_TIME_SAMPLING, 6);
    Set(scene, FILL_FRAME_SELECTOR, kFrameSelector);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    const auto checkouts = CallsNamed(r.calls, "checkout_param");
    const auto draws = CallsNamed(r.calls, "transform_world");
    ASSERT_EQ(draws.size(), 6u);
    ASSERT_EQ(checkouts.size(), 1u + draws.size());
    EXPECT_EQ(CallsNamed(r.calls, "checkin_param").size(), checkouts.size());
    bool differ = false;
    for (std::size_t i = 1; i < checkouts.size(); ++i) {
        const int t = checkouts[i]["args"]["time"];
        EXPECT_GE(t, kBrushOffset);
        EXPECT_LT(t, kBrushDuration + kBrushOffset);
        differ = differ || t != checkouts[1]["args"]["time"].get<int>();
    }
    EXPECT_TRUE(differ);
}

bool SameImage(const host::Image& a, const host::Image& b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const Px p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            if (p.alpha != q.alpha || p.red != q.red) {
                return false;
            }
        }
    }
    return true;
}

// Guards against the time-step index being taken from the wrong time or
// divided wrongly, and against the wide-time flag not following "Time step":
// with "Time step" 3 the random placement holds over frames 9 to 11 (index 3)
// and changes at frame 12; with 0 it never changes and the flag is cleared.
// A seed above 175 also drives the wrapping seed product.
TEST(FillTimeSampling, TimeStepHoldsTheRandomPlacement)
{
    struct Case {
        int time_step;
        bool changes_at_12;
        bool wide_time;
    };
    for (const Case& c : {Case{3, true, true}, Case{0, false, false}}) {
        SCOPED_TRACE(c.time_step);
        scene::Scene scene = GridScene(60, 40, 20, 6);
        AddBox(scene, -10, -10, 70, 50);
        Set(scene, FILL_RANDOM_SEED, 100000);
        Set(scene, FILL_POSITION_RANDOM, 100);
        Set(scene, FILL_ROTATION_RANDOM, 100);
        Set(scene, FILL_TIME_STEP, c.time_step);
        host::Session session(FillModule(), scene);
        session.Start();
        std::vector<host::Image> images;
        for (const int frame : {9, 10, 11, 12}) {
            host::Image image;
            ASSERT_EQ(session.RenderFrame(frame, &image), PF_Err_NONE);
            const host::CommandReport report = session.LastReport();
            EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
            EXPECT_EQ((report.out_flags & PF_OutFlag_WIDE_TIME_INPUT) != 0, c.wide_time);
            images.push_back(std::move(image));
        }
        EXPECT_TRUE(SameImage(images[0], images[1]));
        EXPECT_TRUE(SameImage(images[0], images[2]));
        EXPECT_EQ(!SameImage(images[0], images[3]), c.changes_at_12);
    }
}

}  // namespace
}  // namespace quillet::fill_test
