// The camera lookup against the stand-in host's own suites: a test module
// with the stroke module's camera code renders scenes with and without a
// camera layer (see CameraProbe.cpp).
#include "ModuleUnderTest.h"
#include "host/geometry/Camera.h"
#include "host/runtime/Host.h"
#include "stroke/Camera.h"  // camData only: the camera code itself lives in the probe module

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>

namespace quillet::test {
namespace {

using quillet::host::LoadedModule;
using quillet::host::Session;
namespace scene = quillet::scene;

struct ProbeResult {
    camData camera{};
    PF_Err result = PF_Err_NONE;
    int renders = 0;
};

ProbeResult LastProbe()
{
    // The host opened the same file; this opens no second copy.
    static void* library = dlopen(QUILLET_CAMERA_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    using ProbeFunc = void (*)(camData*, PF_Err*, int*);
    auto probe = reinterpret_cast<ProbeFunc>(dlsym(library, "QuilletCameraProbeLast"));
    ProbeResult last;
    if (probe == nullptr) {
        ADD_FAILURE() << "the camera probe module exports no QuilletCameraProbeLast";
        return last;
    }
    probe(&last.camera, &last.result, &last.renders);
    return last;
}

// The one-solid comp with `camera`; the effect asks for the camera
// `frames_back` frames before the render at frame 10 (0.4 s).
scene::Scene ProbeScene(std::optional<scene::CameraLayer> camera, int frames_back)
{
    scene::Scene s = OneSolidScene(QUILLET_CAMERA_PROBE_MODULE);
    s.comp.camera = std::move(camera);
    scene::ParamSetting frame_selector;
    frame_selector.index = 6;
    frame_selector.value = frames_back;
    s.effect.params.push_back(frame_selector);
    return s;
}

scene::CameraLayer Camera(double in_point)
{
    scene::CameraLayer camera;
    camera.id = 2;
    camera.name = "Camera";
    camera.in_point = in_point;
    camera.duration = 4;
    camera.position.value = {200, 150, -800};
    camera.zoom.value = 800.5;
    return camera;
}

ProbeResult RenderProbe(const scene::Scene& s, quillet::host::CommandReport* report)
{
    Session session(LoadedModule::Load(QUILLET_CAMERA_PROBE_MODULE), s);
    session.Start();
    const int renders_before = LastProbe().renders;
    EXPECT_EQ(session.RenderFrame(10, nullptr), PF_Err_NONE);
    *report = session.LastReport();
    session.Finish();
    ProbeResult last = LastProbe();
    EXPECT_EQ(last.renders, renders_before + 1);
    return last;
}

void ExpectMatrix(const A_Matrix4& actual, const A_Matrix4& expected)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(actual.mat[row][column], expected.mat[row][column]) << row << "," << column;
        }
    }
}

// Guards against the default camera disagreeing with the host's default
// distance, or being placed off the layer's centre.
TEST(CameraThroughHost, WithoutACameraLayerTheDefaultCameraIsBuilt)
{
    quillet::host::CommandReport report;
    const ProbeResult probe = RenderProbe(ProbeScene(std::nullopt, 0), &report);

    const double distance = quillet::host::DefaultCameraDistance(400);
    A_Matrix4 expected{};
    for (int i = 0; i < 4; ++i) {
        expected.mat[i][i] = 1;
    }
    expected.mat[3][0] = 200;
    expected.mat[3][1] = 150;
    expected.mat[3][2] = static_cast<float>(-distance);
    EXPECT_EQ(probe.result, PF_Err_NONE);
    ExpectMatrix(probe.camera.matrix, expected);
    EXPECT_EQ(probe.camera.zoom, static_cast<float>(distance));
    EXPECT_EQ(report.out_flags2 & PF_OutFlag2_I_USE_3D_CAMERA, PF_OutFlag2_I_USE_3D_CAMERA);
    EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    EXPECT_TRUE(report.problems.empty()) << report.Summary();
}

struct CameraCase {
    const char* name;
    double camera_in_point;  // comp seconds; the render is at 0.4 s
    int frames_back;         // the effect asks for the camera this many frames before
    bool camera_used;        // else the default camera
};

void PrintTo(const CameraCase& c, std::ostream* os)
{
    *os << c.name;
}

class CameraThroughHostCases : public ::testing::TestWithParam<CameraCase> {};

// Guards against the camera layer's transform or zoom not reaching the
// camera record, a camera that starts after the asked time being missed
// although it is active at the render time, or an inactive camera used.
TEST_P(CameraThroughHostCases, TheCameraActiveAtTheAskedOrTheRenderTimeIsUsed)
{
    const CameraCase& c = GetParam();
    const scene::CameraLayer camera = Camera(c.camera_in_point);
    quillet::host::CommandReport report;
    const ProbeResult probe = RenderProbe(ProbeScene(camera, c.frames_back), &report);

    EXPECT_EQ(probe.result, PF_Err_NONE);
    if (c.camera_used) {
        quillet::host::CameraPose pose;
        pose.position = camera.position.value;
        ExpectMatrix(probe.camera.matrix, quillet::host::CameraLayerToWorld(pose));
        EXPECT_EQ(probe.camera.zoom, 800.5f);
    } else {
        EXPECT_EQ(probe.camera.zoom, static_cast<float>(quillet::host::DefaultCameraDistance(400)));
        EXPECT_EQ(probe.camera.matrix.mat[3][2],
                  static_cast<float>(-quillet::host::DefaultCameraDistance(400)));
    }
    EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    EXPECT_TRUE(report.problems.empty()) << report.Summary();
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraThroughHostCases,
                         ::testing::Values(CameraCase{"ActiveAtTheAskedTime", 0, 0, true},
                                           CameraCase{"ActiveOnlyAtTheRenderTime", 0.2, 10, true},
                                           CameraCase{"NotActiveYet", 1.0, 0, false}),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillet::test
