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
    for (const Case& c : {Case{1, "still frame", t0}, Case{2, "play once", t0 + kCurrent},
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

}  // namespace
}  // namespace quillet::fill_test
