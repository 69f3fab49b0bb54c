// Camera layer-to-world matrices.
#include "host/geometry/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillet::test {
namespace {

using host::CameraLayerToWorld;
using host::CameraPose;
using host::Vec3;

void ExpectAxes(const A_Matrix4& m, const Vec3& x, const Vec3& y, const Vec3& z, const char* what)
{
    const Vec3 axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m.mat[r][0], axes[r].x, 1e-12) << what << " row " << r;
        EXPECT_NEAR(m.mat[r][1], axes[r].y, 1e-12) << what << " row " << r;
        EXPECT_NEAR(m.mat[r][2], axes[r].z, 1e-12) << what << " row " << r;
        EXPECT_EQ(m.mat[r][3], 0.0);
    }
    EXPECT_EQ(m.mat[3][3], 1.0);
}

// Guards against the default framing (before the comp's centre) getting tilted axes or a wrong position.
TEST(Camera, LookingAtTheCompCentreGivesIdentityAxes)
{
    const double d = host::DefaultCameraDistance(640);
    EXPECT_NEAR(d, 640 * 50.0 / 36.0, 1e-12);
    CameraPose pose;
    pose.position = Vec3{320, 240, -d};
    pose.point_of_interest = Vec3{320, 240, 0};
    const A_Matrix4 m = CameraLayerToWorld(pose);
    ExpectAxes(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "centre");
    EXPECT_EQ(m.mat[3][0], 320);
    EXPECT_EQ(m.mat[3][1], 240);
    EXPECT_EQ(m.mat[3][2], -d);
}

// Guards against axes that do not aim z at the point of interest with x level and y down the picture.
TEST(Camera, PointOfInterestSetsTheAxes)
{
    const double h = std::sqrt(0.5);
    struct Case {
        const char* what;
        Vec3 position, target, x, y, z;
    };
    const Case cases[] = {
        {"from the left", {-100, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"from behind", {0, 0, 100}, {0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"above, 45 degrees", {0, -100, -100}, {0, 0, 0}, {1, 0, 0}, {0, h, -h}, {0, h, h}},
        {"straight down", {0, -100, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CameraPose pose;
        pose.position = c.position;
        pose.point_of_interest = c.target;
        ExpectAxes(CameraLayerToWorld(pose), c.x, c.y, c.z, c.what);
    }
}

// Guards against orientation turns applied in another order or with the wrong sign.
TEST(Camera, OrientationTurnsInItsDocumentedOrder)
{
    CameraPose pose;
    pose.orientation = Vec3{0, 0, 90};
    ExpectAxes(CameraLayerToWorld(pose), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, "z 90");
    pose.orientation = Vec3{0, 90, 0};
    ExpectAxes(CameraLayerToWorld(pose), {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, "y 90");
    pose.orientation = Vec3{90, 0, 0};
    ExpectAxes(CameraLayerToWorld(pose), {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "x 90");
    // x applied before z: the frame turned about x, then about z.
    pose.orientation = Vec3{90, 0, 90};
    ExpectAxes(CameraLayerToWorld(pose), {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, "x 90 then z 90");
}

}  // namespace
}  // namespace quillet::test
