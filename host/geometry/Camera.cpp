#include "host/geometry/Camera.h"

namespace quillet::host {

A_Matrix4 CameraLayerToWorld(const CameraPose& pose)
{
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
    m.mat[3][0] = pose.position.x;
    m.mat[3][1] = pose.position.y;
    m.mat[3][2] = pose.position.z;
    return m;
}

double DefaultCameraDistance(int comp_width) { return comp_width * 50.0 / 36.0; }

}  // namespace quillet::host
