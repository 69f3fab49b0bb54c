#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using namespace testing;

std::string CheckedOutAt(Session& session, PF_ParamIndex index, int frame)
{
    EXPECT_EQ(session.UserChangedParam(index, frame), PF_Err_NONE);
    return session.LastReport().return_msg;
}

// Guards against keys read in the wrong time base or blended the wrong way:
// keys are comp seconds while the effect asks in its own (offset) time;
// sliders and points move linearly, popups hold until the next key.
TEST(Checkout, KeyframedValuesAtAnyTime)
{
    scene::Scene scene = ProbeScene();
    scene.layers[0].offset = 0.4;  // the effect's time 0 is comp time 0.4 s
    scene.effect.params = {
        KeyedSetting("Count", {{0.0, 0}, {1.0, 100}}),
        KeyedSetting("Choice", {{0.0, 1}, {0.5, 3}}),
        KeyedSetting("Centre",
                     {{0.2, nlohmann::json::array({0, 0})}, {0.6, nlohmann::json::array({40, 20})}}),
    };
    Session session(ProbeModule(), scene);
    session.Start();

    EXPECT_EQ(CheckedOutAt(session, kCount, 15), "slider 60");  // comp 0.6 s
    EXPECT_EQ(CheckedOutAt(session, kCount, 0), "slider 0");
    EXPECT_EQ(CheckedOutAt(session, kCount, 40), "slider 100");  // after the last key: held
    EXPECT_EQ(CheckedOutAt(session, kCount, 3), "slider 12");    // 0.12 s: 12, rounded from 12.000...
    EXPECT_EQ(CheckedOutAt(session, kChoice, 12), "popup 1");    // 0.48 s: held at the first key
    EXPECT_EQ(CheckedOutAt(session, kChoice, 13), "popup 3");
    EXPECT_EQ(CheckedOutAt(session, kCentre, 13), "point 32.0000 16.0000");  // 0.52 s: 80 % of the way
}

// Guards against the layer checkout's time conversion: the clock layer starts
// 0.2 s into the comp, so at comp frame f it shows its frame f - 5; the
// probe asks "Time offset" frames later in its own time, and the effect
// layer's own offset must not leak into the brush layer's time.
TEST(Checkout, LayerCheckoutFollowsBothLayersOffsets)
{
    for (const double effect_offset : {0.0, 0.4}) {
        for (const int ahead : {0, 3}) {
            scene::Scene scene = ProbeScene();
            scene.layers[0].offset = effect_offset;
            scene.effect.params = {Setting("Source", "Clock"), Setting("Time offset", ahead),
                                   Setting("Action", kCopySource)};
            Session session(ProbeModule(), scene);
            session.Start();
            for (const int frame : {5, 8, 17}) {
                SCOPED_TRACE("effect offset " + std::to_string(effect_offset) + ", ahead " +
                             std::to_string(ahead) + ", frame " + std::to_string(frame));
                Image output;
                ASSERT_EQ(session.RenderFrame(frame, &output), PF_Err_NONE);
                EXPECT_EQ(ReadClockFrame(output), frame + ahead - 5);
            }
        }
    }
}

// Guards against a layer drawn outside its active span: before its start and
// after its end the checkout is a transparent world of the layer's size.
TEST(Checkout, LayerIsTransparentOutsideItsActiveSpan)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Source", "Clock"), Setting("Action", kCopySource)};
    Session session(ProbeModule(), scene);
    session.Start();
    for (const int frame : {0, 4, 30, 40}) {  // active from 5 up to 29
        Image output;
        ASSERT_EQ(session.RenderFrame(frame, &output), PF_Err_NONE);
        EXPECT_EQ(ReadClockFrame(output), -1) << "frame " << frame;
        EXPECT_EQ(output.Row8(20)[60].alpha, 0) << "frame " << frame;
    }
    EXPECT_EQ(CheckedOutAt(session, kSource, 0), "layer 120x40");
}

// Guards against layer worlds at full size in a reduced render, and against
// parameter 0 being anything but the effect layer's own pixels.
TEST(Checkout, LayerWorldsAreAtTheRendersResolutionAndParameterZeroIsTheEffectLayer)
{
    scene::Scene scene = ProbeScene();
    scene.render.downsample = 2;
    scene.effect.params = {Setting("Source", "Clock"), Setting("Action", kCopyInput)};
    Session session(ProbeModule(), scene);
    session.Start();
    EXPECT_EQ(CheckedOutAt(session, kSource, 10), "layer 60x20");
    Image output;
    ASSERT_EQ(session.RenderFrame(0, &output), PF_Err_NONE);
    ASSERT_EQ(output.width(), 60);
    const PF_Pixel& pixel = output.Row8(10)[30];
    EXPECT_EQ(pixel.alpha, 255);
    EXPECT_EQ(pixel.red, 255);
    EXPECT_EQ(pixel.blue, 255);
}

// Guards against paths served at full resolution or with the wrong segment
// count: the open three-vertex line has 2 segments of 53.85 pixels, the
// closed box 4 making 120 pixels; half that at half resolution.
TEST(Checkout, PathsHaveTheSegmentsAndLengthsOfTheirMasks)
{
    struct Case {
        const char* mask;
        int downsample;
        const char* expected;
    };
    const Case cases[] = {
        {"Line", 1, "segments 2 length 107.703"},
        {"Box", 1, "segments 4 length 120.000"},
        {"Box", 2, "segments 4 length 60.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        scene::Scene scene = ProbeScene();
        scene.render.downsample = c.downsample;
        scene.effect.params = {Setting("Path", c.mask), Setting("Action", kDrawAlongPath)};
        Session session(ProbeModule(), scene);
        session.Start();
        ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
        EXPECT_EQ(session.LastReport().return_msg, c.expected);
        EXPECT_FALSE(session.LastReport().Leaked());
    }
}

}  // namespace
}  // namespace quillet::host
