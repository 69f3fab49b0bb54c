#include "host/geometry/Camera.h"

#include <cmath>

namespace quillet::host {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec3 Normalized(const Vec3& v)
{
    const double length = Length(v);
    return Vec3{v.x / length, v.y / length, v.z / length};
}

struct Axes {
    Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

// The axes of a camera at `from` looking at `to`: z towards the target, x
// to the right of the picture and y down it, with the world's y (down) as
// the picture's down whenever the camera does not look straight along it.
Axes LookAt(const Vec3& from, const Vec3& to)
{
    Axes axes;
    const Vec3 forward{to.x - from.x, to.y - from.y, to.z - from.z};
    if (!(Length(forward) > 0.0)) {
        return axes;  // target on the camera: keep looking along world z
    }
    axes.z = Normalized(forward);
    Vec3 right = Cross(Vec3{0, 1, 0}, axes.z);
    if (!(Length(right) > 1e-12)) {
        right = Vec3{1, 0, 0};  // looking straight up or down
    }
    axes.x = Normalized(right);
    axes.y = Cross(axes.z, axes.x);
    return axes;
}

// A row vector v times the 3x3 matrix whose rows are the axes.
Vec3 Through(const Vec3& v, const Axes& axes)
{
    return Vec3{v.x * axes.x.x + v.y * axes.y.x + v.z * axes.z.x,
                v.x * axes.x.y + v.y * axes.y.y + v.z * axes.z.y,
                v.x * axes.x.z + v.y * axes.y.z + v.z * axes.z.z};
}

// Rotation of the camera's own frame by the orientation: about its x axis
// first, then y, then z, each by a positive angle turning the next axis
// towards the one after (y towards z, z towards x, x towards y; with y
// pointing down, a positive z angle turns the picture clockwise). In row
// vectors the frame is Rx * Ry * Rz * LookAt.
Axes Oriented(const Axes& look, const Vec3& degrees)
{
    const double ax = degrees.x * kPi / 180.0, ay = degrees.y * kPi / 180.0, az = degrees.z * kPi / 180.0;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    // Rows of Rx * Ry * Rz, built one factor at a time.
    Axes r;
    r.x = Vec3{1, 0, 0};
    r.y = Vec3{0, cx, sx};
    r.z = Vec3{0, -sx, cx};
    const auto by_y = [&](const Vec3& v) { return Vec3{v.x * cy + v.z * sy, v.y, -v.x * sy + v.z * cy}; };
    const auto by_z = [&](const Vec3& v) { return Vec3{v.x * cz - v.y * sz, v.x * sz + v.y * cz, v.z}; };
    r.x = by_z(by_y(r.x));
    r.y = by_z(by_y(r.y));
    r.z = by_z(by_y(r.z));
    return Axes{Through(r.x, look), Through(r.y, look), Through(r.z, look)};
}

}  // namespace

A_Matrix4 CameraLayerToWorld(const CameraPose& pose)
{
    const Axes look = pose.point_of_interest ? LookAt(pose.position, *pose.point_of_interest) : Axes{};
    const Axes axes = Oriented(look, pose.orientation);
    A_Matrix4 m{};
    const Vec3 rows[3] = {axes.x, axes.y, axes.z};
    for (int r = 0; r < 3; ++r) {
        m.mat[r][0] = rows[r].x;
        m.mat[r][1] = rows[r].y;
        m.mat[r][2] = rows[r].z;
        m.mat[r][3] = 0.0;
    }
    m.mat[3][0] = pose.position.x;
    m.mat[3][1] = pose.position.y;
    m.mat[3][2] = pose.position.z;
    m.mat[3][3] = 1.0;
    return m;
}

double DefaultCameraDistance(int comp_width)
{
    return comp_width * 50.0 / 36.0;
}

}  // namespace quillet::host
