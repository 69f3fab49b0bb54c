// Camera layers: their layer-to-world matrix.
#pragma once

#include "host/geometry/BezierPath.h"
#include "hostapi/HostTypes.h"

#include <optional>

namespace quillet::host {

/// With a point of interest the camera's z axis points at it, x stays
/// level (perpendicular to the world's y) to the right of the picture and y
/// runs down it. The orientation then turns that frame about its own x axis
/// first, then y, then z; a positive angle turns y towards z, z towards x and
/// x towards y respectively (a positive z turn is clockwise on the picture).
struct CameraPose {
    Vec3 position;
    std::optional<Vec3> point_of_interest;  // two-node camera when set
    Vec3 orientation;                       // degrees about x, y, z
};

/// Row-vector layer-to-world matrix of a camera: rows 0, 1, 2 its x, y and z
/// axes in world space (unit length; z points where it looks, y down the
/// image), row 3 its position; column 3 is (0, 0, 0, 1). With no point of
/// interest and zero orientation the axes are the world's.
A_Matrix4 CameraLayerToWorld(const CameraPose& pose);

/// Distance of the default camera to the image plane for a comp of this
/// width: width x 50 / 36 (a 50 mm lens on 36 mm film).
double DefaultCameraDistance(int comp_width);

}  // namespace quillet::host
