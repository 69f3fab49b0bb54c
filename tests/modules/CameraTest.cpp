// The stroke effect's camera: finding it through the host, and projecting a
// point through it.
#include "ModuleFakeHost.h"

#include "stroke/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillet::test {
namespace {

std::vector<std::string> CallNames(const std::vector<std::string>& calls)
{
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        names.push_back(call.substr(0, call.find('(')));
    }
    return names;
}

A_Matrix4 Filled(double value)
{
    A_Matrix4 matrix;
    for (auto& row : matrix.mat) {
        for (double& element : row) {
            element = value;
        }
    }
    return matrix;
}

A_Matrix4 CameraMatrix()
{
    A_Matrix4 matrix;
    SetIdentityMatrix4(&matrix);
    matrix.mat[0][1] = 0.25;  // something no default camera has
    matrix.mat[3][0] = 11;
    matrix.mat[3][1] = 22;
    matrix.mat[3][2] = -333;
    return matrix;
}

class CompCameraTest : public ::testing::Test {
protected:
    CompCameraTest()
    {
        host.in_data.width = 101;
        host.in_data.height = 240;
        host.in_data.time_scale = 2500;
        host.in_data.current_time = 400;
        host.out_data.out_flags2 = 0x8000001;
        host.default_camera_distance = 1920 * 50.0 / 36;
        host.camera_matrix = CameraMatrix();
        host.camera_zoom = 1234.56789;
        camera.matrix = Filled(7);
        camera.zoom = -1;
    }

    PF_Err Run(A_long effect_time = 50)
    {
        return CompCamera(&host.in_data, &host.out_data, nullptr, effect_time, &camera);
    }

    ModuleFakeHost host;
    camData camera;
};

// Guards against the default camera written into rows the caller owns, its
// values computed at another precision, or the lookup at the current time
// left out before falling back.
TEST_F(CompCameraTest, WithoutACameraTheDefaultOneStandsInFrontOfTheLayer)
{
    EXPECT_EQ(Run(), PF_Err_NONE);

    const double d = host.default_camera_distance;
    EXPECT_EQ(camera.zoom, static_cast<float>(d));
    EXPECT_EQ(camera.matrix.mat[3][0], 50.5);
    EXPECT_EQ(camera.matrix.mat[3][1], 120.0);
    EXPECT_EQ(camera.matrix.mat[3][2], static_cast<double>(static_cast<float>(-d)));
    EXPECT_NE(camera.matrix.mat[3][2], -d);  // narrowed through float, as the renderer expects
    EXPECT_EQ(camera.matrix.mat[3][3], 7);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(camera.matrix.mat[row][column], 7) << row << "," << column;
        }
    }
    EXPECT_EQ(host.out_data.out_flags2, 0x8000003);
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "AEGP_GetEffectLayer",
                              "AEGP_GetLayerParentComp",
                              "abort",
                              "AEGP_ConvertEffectToCompTime(50, 2500)",
                              "abort",
                              "AEGP_GetEffectCamera(50/2500) -> none",
                              "abort",
                              "AEGP_ConvertEffectToCompTime(400, 2500)",
                              "abort",
                              "AEGP_GetEffectCamera(400/2500) -> none",
                              "abort",
                              "AEGP_GetDefaultCameraDistanceToImagePlane",
                              "abort",
                          }));
    EXPECT_EQ(host.SuitesHeld(), 0);
}

// Guards against the camera read at the wrong time, through the wrong
// layer, or its zoom kept in double.
TEST_F(CompCameraTest, TheCompositionCameraIsReadAtTheEffectTime)
{
    host.camera_active = [](const A_Time&) { return true; };
    host.abort_answer = PF_Interrupt_CANCEL;  // asked, but not acted on here

    EXPECT_EQ(Run(), PF_Err_NONE);

    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(camera.matrix.mat[row][column], host.camera_matrix.mat[row][column])
                << row << "," << column;
        }
    }
    EXPECT_EQ(camera.zoom, static_cast<float>(1234.56789));
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "AEGP_GetEffectLayer",
                              "AEGP_GetLayerParentComp",
                              "abort",
                              "AEGP_ConvertEffectToCompTime(50, 2500)",
                              "abort",
                              "AEGP_GetEffectCamera(50/2500) -> camera",
                              "abort",
                              "AEGP_GetLayerToWorldXformFromView(50/2500, 50/2500)",
                              "abort",
                              "AEGP_GetLayerStreamValue(11, 1, 50/2500, 0, no type)",
                              "abort",
                          }));
    EXPECT_EQ(host.out_data.out_flags2, 0x8000003);
}

// Guards against losing a camera that is active now but not at the asked
// time (a motion-blur pass before the camera starts): conversion and lookup
// are both repeated at the current time.
TEST_F(CompCameraTest, ACameraActiveOnlyAtTheCurrentTimeIsUsed)
{
    host.layer_offset = 1000;
    host.camera_active = [](const A_Time& comp_time) { return comp_time.value >= 1200; };

    EXPECT_EQ(Run(50), PF_Err_NONE);

    EXPECT_EQ(camera.matrix.mat[0][1], 0.25);
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "AEGP_GetEffectLayer",
                              "AEGP_GetLayerParentComp",
                              "abort",
                              "AEGP_ConvertEffectToCompTime(50, 2500)",
                              "abort",
                              "AEGP_GetEffectCamera(1050/2500) -> none",
                              "abort",
                              "AEGP_ConvertEffectToCompTime(400, 2500)",
                              "abort",
                              "AEGP_GetEffectCamera(1400/2500) -> camera",
                              "abort",
                              "AEGP_GetLayerToWorldXformFromView(1400/2500, 1400/2500)",
                              "abort",
                              "AEGP_GetLayerStreamValue(11, 1, 1400/2500, 0, no type)",
                              "abort",
                          }));
}

struct CameraFailure {
    const char* failing;
    bool camera_in_comp;
    std::vector<std::string> calls;  // names only
};

void PrintTo(const CameraFailure& c, std::ostream* os)
{
    *os << c.failing << " fails";
}

class CompCameraFailure : public ::testing::TestWithParam<CameraFailure> {};

// Guards against host calls made after an error, a cancel check left out
// when its step was skipped, the error lost, or the 3D-camera flag not set
// on failure.
TEST_P(CompCameraFailure, StopsCallingTheHostButKeepsCheckingForCancel)
{
    const CameraFailure& c = GetParam();
    ModuleFakeHost host;
    host.in_data.current_time = 400;
    host.failing[c.failing] = PF_Err_INVALID_INDEX;
    if (c.camera_in_comp) {
        host.camera_active = [](const A_Time&) { return true; };
    }
    camData camera;
    SetIdentityMatrix4(&camera.matrix);
    camera.zoom = 0;

    EXPECT_EQ(CompCamera(&host.in_data, &host.out_data, nullptr, 50, &camera), PF_Err_INVALID_INDEX);
    EXPECT_EQ(CallNames(host.calls), c.calls);
    EXPECT_EQ(host.out_data.out_flags2 & PF_OutFlag2_I_USE_3D_CAMERA, PF_OutFlag2_I_USE_3D_CAMERA);
    EXPECT_EQ(host.SuitesHeld(), 0);
}

const std::string kA = "abort";

INSTANTIATE_TEST_SUITE_P(
    Steps, CompCameraFailure,
    ::testing::Values(
        CameraFailure{"AEGP_GetEffectLayer", false, {"AEGP_GetEffectLayer", kA, kA, kA, kA, kA, kA}},
        CameraFailure{"AEGP_GetLayerParentComp",
                      true,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, kA, kA, kA, kA, kA}},
        CameraFailure{"AEGP_ConvertEffectToCompTime",
                      true,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, "AEGP_ConvertEffectToCompTime",
                       kA, kA, kA, kA, kA}},
        CameraFailure{"AEGP_GetEffectCamera",
                      true,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, "AEGP_ConvertEffectToCompTime",
                       kA, "AEGP_GetEffectCamera", kA, kA, kA, kA}},
        CameraFailure{"AEGP_GetLayerToWorldXformFromView",
                      true,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, "AEGP_ConvertEffectToCompTime",
                       kA, "AEGP_GetEffectCamera", kA, "AEGP_GetLayerToWorldXformFromView", kA, kA}},
        CameraFailure{"AEGP_GetLayerStreamValue",
                      true,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, "AEGP_ConvertEffectToCompTime",
                       kA, "AEGP_GetEffectCamera", kA, "AEGP_GetLayerToWorldXformFromView", kA,
                       "AEGP_GetLayerStreamValue", kA}},
        CameraFailure{"AEGP_GetDefaultCameraDistanceToImagePlane",
                      false,
                      {"AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", kA, "AEGP_ConvertEffectToCompTime",
                       kA, "AEGP_GetEffectCamera", kA, "AEGP_ConvertEffectToCompTime", kA,
                       "AEGP_GetEffectCamera", kA, "AEGP_GetDefaultCameraDistanceToImagePlane", kA}}),
    [](const ::testing::TestParamInfo<CameraFailure>& info) {
        return std::string(info.param.failing).substr(5);
    });

// Guards against a missing suite escaping without its code, or the suites
// acquired before it being kept.
TEST_F(CompCameraTest, AMissingSuiteRaisesItsCode)
{
    host.refused_suites = {kAEGPCameraSuite};
    try {
        Run();
        ADD_FAILURE() << "no error raised";
    } catch (A_long thrown) {
        EXPECT_EQ(thrown, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(host.SuitesHeld(), 0);
    EXPECT_EQ(host.out_data.out_flags2, 0x8000003);
}

// --- PointToScreen -----------------------------------------------------------

// The comp is 200 x 100, so the layer's centre is (100, 50).
A_Matrix4 CameraAt(double x, double y, double z)
{
    A_Matrix4 matrix;
    SetIdentityMatrix4(&matrix);
    matrix.mat[3][0] = x;
    matrix.mat[3][1] = y;
    matrix.mat[3][2] = z;
    return matrix;
}

A_Matrix4 TurnedQuarter(A_Matrix4 matrix)
{
    // The camera's x axis along world y, its y axis along world -x.
    matrix.mat[0][0] = 0;
    matrix.mat[0][1] = 1;
    matrix.mat[1][0] = -1;
    matrix.mat[1][1] = 0;
    return matrix;
}

struct ProjectionCase {
    const char* name;
    A_Matrix4 camera;
    float zoom;
    A_FloatPoint3 point;
    A_FloatPoint3 expected;
};

void PrintTo(const ProjectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PointToScreenTest : public ::testing::TestWithParam<ProjectionCase> {};

// Guards against the wrong depth factor, the zoom not divided by the
// camera's distance, or the camera's axes read as columns.
TEST_P(PointToScreenTest, ProjectsThroughTheCamera)
{
    const ProjectionCase& c = GetParam();
    PF_InData in_data{};
    in_data.width = 200;
    in_data.height = 100;
    A_FloatPoint3 out{};
    PointToScreen(&in_data, c.point, c.camera, c.zoom, &out);
    EXPECT_EQ(out.x, c.expected.x);
    EXPECT_EQ(out.y, c.expected.y);
    EXPECT_EQ(out.z, c.expected.z);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointToScreenTest,
    ::testing::Values(
        // The default camera at distance 500: the plane z = 0 maps onto itself.
        ProjectionCase{"OnTheLayerPlane", CameraAt(100, 50, -500), 500, {30, 70, 0}, {30, 70, 1}},
        ProjectionCase{"Corner", CameraAt(100, 50, -500), 500, {0, 0, 0}, {0, 0, 1}},
        // Twice as far: halfway to the centre, depth factor 2.
        ProjectionCase{"TwiceAsFar", CameraAt(100, 50, -500), 500, {130, 10, 500}, {115, 30, 2}},
        // A camera twice as far with the same zoom draws at half size.
        ProjectionCase{"ZoomOverDistance", CameraAt(100, 50, -1000), 500, {120, 50, 0}, {110, 50, 1}},
        ProjectionCase{
            "TurnedCamera", TurnedQuarter(CameraAt(100, 50, -500)), 500, {110, 50, 0}, {100, 40, 1}}),
    [](const ::testing::TestParamInfo<ProjectionCase>& info) { return std::string(info.param.name); });

// Guards against a point in the camera's own plane being given a finite
// place: its depth factor is 0 and its coordinates are not finite.
TEST(PointToScreen, APointInTheCameraPlaneHasNoFinitePlace)
{
    PF_InData in_data{};
    in_data.width = 200;
    in_data.height = 100;
    A_FloatPoint3 out{};
    PointToScreen(&in_data, {130, 10, -500}, CameraAt(100, 50, -500), 500, &out);
    EXPECT_EQ(out.z, 0);
    EXPECT_FALSE(std::isfinite(out.x));
    EXPECT_FALSE(std::isfinite(out.y));
}

// Guards against a division by a zero distance when the camera stands on
// the layer's centre: the distance becomes 0.0001.
TEST(PointToScreen, ACameraOnTheLayerCentreUsesATinyDistance)
{
    PF_InData in_data{};
    in_data.width = 200;
    in_data.height = 100;
    A_FloatPoint3 out{};
    PointToScreen(&in_data, {101, 52, 0}, CameraAt(100, 50, 0), 1, &out);

    const float pixels_per_unit = 1.0f / 0.0001f;
    EXPECT_EQ(out.x, 100 + static_cast<double>(1.0f * pixels_per_unit));
    EXPECT_EQ(out.y, 50 + static_cast<double>(2.0f * pixels_per_unit));
    EXPECT_EQ(out.z, 1);
}

}  // namespace
}  // namespace quillet::test
