// The camera through which the stroke effect looks at its copies, and the
// perspective projection of one point.
#pragma once

#include "hostapi/HostAPI.h"

// One render's camera. `matrix` is the camera's layer-to-world transform in
// row-vector form: rows 0 to 2 are its x, y and z axes in world space, row 3
// its position, column 3 (0, 0, 0, 1). `zoom` is in pixels: the distance at
// which one world unit shows as one pixel.
struct camData {
    A_Matrix4 matrix;
    float zoom;
};

void SetIdentityMatrix4(A_Matrix4* matrix);

// hypot of three values, in single precision like the rest of the projection.
float Hypot3(float a, float b, float c);

// Fills `camera` from the composition's camera at `effect_time` (falling back
// to the current time when no camera is active then), or from the comp's
// default camera when it has none. The caller sets camera->matrix first: with
// no camera only its row 3 is written. Sets PF_OutFlag2_I_USE_3D_CAMERA in
// out_data->out_flags2 in every case.
PF_Err CompCamera(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], A_long effect_time,
                  camData* camera);

// Projects `point` (full-resolution pixels, z away from the viewer) through
// the camera onto the layer. result->z is the depth factor: 1 on the plane
// the camera is focused on, 2 at twice that depth, 0 for a point in the
// camera's own plane (whose x and y are then not finite).
void PointToScreen(PF_InData* in_data, A_FloatPoint3 point, A_Matrix4 matrix, float zoom,
                   A_FloatPoint3* result);

// Kept for the module's interface; changes nothing.
int MutiplyMatrix(PF_FloatMatrix* matrix, A_Matrix4* matrix4);
