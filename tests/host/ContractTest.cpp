// One test per rule of HostContract.h, seen where possible from inside the
// probe module (what it reads in in_data and from the suites).
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillet::host {
namespace {

using namespace testing;

// Guards against a time scale that is not frame rate x 100 rounded, which
// would make every A_Time the effects read disagree with their in_data.
TEST(Contract, TimeScaleIsFrameRateTimesHundredRounded)
{
    const std::pair<double, A_u_long> cases[] = {
        {25, 2500}, {29.97, 2997}, {23.976, 2398}, {30, 3000}, {59.94, 5994}};
    for (const auto& [rate, scale] : cases) {
        EXPECT_EQ(contract::TimeScaleForFrameRate(rate), scale) << rate;
    }
    EXPECT_EQ(contract::CompTimeOfFrame(7), 700);
}

// Guards against effect time being comp time (or the offset applied the wrong
// way): at comp frame 12 with the effect layer 0.4 s late, the effect's time
// is 200 and converts back to comp time 1200, all in the comp's time scale.
TEST(Contract, EffectTimeIsTheEffectLayersOwnTime)
{
    scene::Scene scene = ProbeScene();
    scene.layers[0].offset = 0.4;
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.UserChangedParam(kInput, 12), PF_Err_NONE);
    const auto facts = ParseFacts(session.LastReport().return_msg);
    EXPECT_EQ(facts.at("time"), "200");
    EXPECT_EQ(facts.at("step"), "100");
    EXPECT_EQ(facts.at("lstep"), "100");
    EXPECT_EQ(facts.at("scale"), "2500");
    EXPECT_EQ(facts.at("comp"), "1200/2500");
    EXPECT_EQ(facts.at("off"), "1000/2500");
}

// Guards against in_data sizes in the wrong resolution: width and height stay
// full size, downsample is 1/n, extent_hint is the downsampled output.
TEST(Contract, InDataSizesFollowTheDownsample)
{
    scene::Scene scene = ProbeScene();
    scene.render.downsample = 3;
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.UserChangedParam(kInput), PF_Err_NONE);
    const auto facts = ParseFacts(session.LastReport().return_msg);
    EXPECT_EQ(facts.at("w"), "120");
    EXPECT_EQ(facts.at("h"), "40");
    EXPECT_EQ(facts.at("ds"), "1/3");
    EXPECT_EQ(facts.at("ext"), "0,0,40,14");  // 40 / 3 rounds up to 14
    EXPECT_EQ(session.OutputHeight(), contract::DownsampledSize(40, 3));
    EXPECT_EQ(contract::DownsampledSize(5, 2), 3);
}

// Guards against path ids that are the mask's index or number (0 would mean
// "no path"): mask i has id 1001 + i, and the path parameter holds that id.
TEST(Contract, PathIdsAreStableNonZeroAndUnlikeIndices)
{
    EXPECT_EQ(contract::PathIdForMaskIndex(0), 1001u);
    EXPECT_EQ(contract::MaskIndexForPathId(1002, 2), 1);
    EXPECT_EQ(contract::MaskIndexForPathId(1, 2), -1);
    EXPECT_EQ(contract::MaskIndexForPathId(1003, 2), -1);

    scene::Scene scene = ProbeScene();
    scene.effect.params.push_back(Setting("Path", 2));
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.UserChangedParam(kPath), PF_Err_NONE);
    EXPECT_EQ(session.LastReport().return_msg, "path 1002");
    ASSERT_EQ(session.UserChangedParam(kInput), PF_Err_NONE);
    EXPECT_EQ(ParseFacts(session.LastReport().return_msg).at("path0"), "1001");
}

// Guards against the default camera rule: with no camera layer the distance
// is comp width x 50 / 36 and no camera is reported.
TEST(Contract, DefaultCameraDistanceIsWidthTimesFiftyOverThirtySix)
{
    EXPECT_DOUBLE_EQ(contract::DefaultCameraDistance(1920), 1920 * 50.0 / 36.0);
    Session session(ProbeModule(), ProbeScene());
    session.Start();
    ASSERT_EQ(session.UserChangedParam(kInput), PF_Err_NONE);
    const auto facts = ParseFacts(session.LastReport().return_msg);
    EXPECT_NEAR(std::stod(facts.at("cam")), 120 * 50.0 / 36.0, 1e-4);
    EXPECT_EQ(facts.at("camera"), "0");
    EXPECT_EQ(facts.at("fps"), "25.000");
}

// Guards against a camera answered outside its active span: the comp camera
// counts only while its layer is active.
TEST(Contract, TheEffectCameraIsTheCompCameraWhileItIsActive)
{
    scene::Scene scene = ProbeScene();
    scene::CameraLayer camera;
    camera.id = 9;
    camera.name = "Camera";
    camera.offset = 0.2;
    camera.duration = 0.4;
    camera.zoom.value = 500;
    scene.comp.camera = camera;
    Session session(ProbeModule(), scene);
    session.Start();
    for (const auto& [frame, expected] : {std::pair{2, "0"}, {5, "1"}, {14, "1"}, {15, "0"}}) {
        ASSERT_EQ(session.UserChangedParam(kInput, frame), PF_Err_NONE);
        EXPECT_EQ(ParseFacts(session.LastReport().return_msg).at("camera"), expected) << "frame " << frame;
    }
}

// Guards against point defaults passed through as percentages, or point
// values not scaled to the render's resolution: the probe's (50 %, 25 %)
// default is (60, 10) pixels, seen as (30, 5) at half resolution.
TEST(Contract, PointDefaultsArePercentagesAndValuesAreDownsampledPixels)
{
    scene::Scene scene = ProbeScene();
    scene.render.downsample = 2;
    Session session(ProbeModule(), scene);
    session.Start();
    const ParamValue stored = session.Value(kCentre, 0);
    EXPECT_DOUBLE_EQ(stored.x, 60);
    EXPECT_DOUBLE_EQ(stored.y, 10);
    ASSERT_EQ(session.UserChangedParam(kCentre), PF_Err_NONE);
    EXPECT_EQ(session.LastReport().return_msg, "point 30.0000 5.0000");
}

// Guards against worlds whose contents hide a missing clear or whose rows
// hide a width-for-rowbytes mistake, and against a resize that moves the
// handle: a deep world made without clearing holds 0xA5A5 (above the 16-bit
// maximum), also when its pixels are reused from an earlier world and the
// tests ask for the marker, a cleared one zero, rows are padded, a resized
// handle keeps its address and its bytes.
TEST(Contract, FreshWorldsAndHandlesAreAsTheContractSays)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kWorldsAndHandles)};
    HostOptions options;
    options.mark_uncleared_worlds = true;
    Session session(ProbeModule(), scene, options);
    session.Start();
    ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
    ASSERT_EQ(session.RenderFrame(1, nullptr), PF_Err_NONE);
    const auto facts = ParseFacts(session.LastReport().return_msg);
    EXPECT_EQ(facts.at("deep"), std::to_string(contract::kUnclearedWorldByte * 0x101));
    EXPECT_EQ(facts.at("clear"), "0");
    EXPECT_EQ(facts.at("deep_rowbytes"), std::to_string(10 * 8 + contract::kWorldRowPadding));
    EXPECT_EQ(facts.at("clear_rowbytes"), std::to_string(10 * 4 + contract::kWorldRowPadding));
    EXPECT_EQ(facts.at("same"), "1");
    EXPECT_EQ(facts.at("kept"), "1");
    EXPECT_EQ(facts.at("size"), "64");
    EXPECT_TRUE(session.LastReport().outstanding.empty());
}

// Guards against a message longer than return_msg corrupting the host: it is
// cut to the buffer and reported.
TEST(Contract, AnOverlongMessageIsCutAndReported)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kLongMessage)};
    Session session(ProbeModule(), scene);
    session.Start();
    ASSERT_EQ(session.RenderFrame(0, nullptr), PF_Err_NONE);
    const CommandReport report = session.LastReport();
    EXPECT_EQ(report.return_msg, std::string(255, 'x'));
    ASSERT_FALSE(report.problems.empty());
    EXPECT_NE(report.problems[0].find("wrote 300 characters into return_msg, which holds 255"),
              std::string::npos)
        << report.problems[0];
}

// Guards against the host refusing the record of a checkout it failed (an
// effect that gives such records back would see an error, or a problem, for
// following the host's own convention), and against that leniency spreading:
// a record checked in twice, one never handed out, one whose checkout failed
// in an earlier command, or one checked out again since, is still refused.
TEST(Contract, TheRecordOfAFailedCheckoutComesBackOnceInItsCommand)
{
    struct Case {
        int frame;
        const char* choice;
        const char* answers;  // in call order (see the probe's action)
    };
    const Case cases[] = {
        {0, "One", "516 4"},             // a failed checkout left for later
        {10, "Two", "516 4 0 516 516"},  // left by the earlier render; in, again, never
        {20, "Three", "516 4 0 0 516"},  // failed, then checked out, in, again
    };
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kCheckinAfterFailedCheckout),
                           KeyedSetting("Choice", {{0.0, 1}, {0.4, 2}, {0.8, 3}})};
    HostOptions options;
    options.faults.only_command = PF_Cmd_RENDER;
    options.faults.fail_call = 2;  // the first checkout of each render
    options.faults.fail_code = PF_Err_OUT_OF_MEMORY;
    options.keep_trace = true;
    Session session(ProbeModule(), scene, options);
    session.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        ASSERT_EQ(session.RenderFrame(c.frame, nullptr), PF_Err_NONE);
        const CommandReport report = session.LastReport();
        EXPECT_EQ(report.return_msg, c.answers);
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
        EXPECT_TRUE(report.problems.empty()) << report.Summary();
        int taken_back = 0;
        for (const std::string& line : report.trace) {
            const auto json = nlohmann::json::parse(line);
            if (json.value("call", "") == "checkin_param" && json["args"].value("failed_checkout", false)) {
                EXPECT_EQ(json["args"].value("index", -1), kCount);
                EXPECT_EQ(json["result"], PF_Err_NONE);
                ++taken_back;
            }
        }
        EXPECT_EQ(taken_back, std::string(c.choice) == "Two" ? 1 : 0);
    }
}

}  // namespace
}  // namespace quillet::host
