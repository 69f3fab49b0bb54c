#include "Camera.h"

#include <cmath>

void SetIdentityMatrix4(A_Matrix4* matrix)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            matrix->mat[row][column] = (row == column) ? 1.0 : 0.0;
        }
    }
}

float Hypot3(float a, float b, float c)
{
    return hypotf(hypotf(a, b), c);
}

// Calling the abort callback between the lookups keeps the host responsive
// while a camera is evaluated. The answer is not acted on here: the render
// checks for a cancel itself in its mask loop.
static void LetHostCheckForCancel(PF_InData* in_data)
{
    (void)PF_ABORT(in_data);
}

PF_Err CompCamera(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[], A_long effect_time,
                  camData* camera)
{
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    out_data->out_flags2 |= PF_OutFlag2_I_USE_3D_CAMERA;

    AEGP_LayerH effect_layer = nullptr;
    err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &effect_layer);

    A_Time comp_time = {0, 1};
    AEGP_LayerH camera_layer = nullptr;
    AEGP_CompH comp = nullptr;

    if (!err) {
        err = suites.LayerSuite12()->AEGP_GetLayerParentComp(effect_layer, &comp);
    }
    LetHostCheckForCancel(in_data);

    if (!err) {
        err = suites.PFInterfaceSuite1()->AEGP_ConvertEffectToCompTime(in_data->effect_ref, effect_time,
                                                                       in_data->time_scale, &comp_time);
    }
    LetHostCheckForCancel(in_data);

    if (!err) {
        err =
            suites.PFInterfaceSuite1()->AEGP_GetEffectCamera(in_data->effect_ref, &comp_time, &camera_layer);
    }
    LetHostCheckForCancel(in_data);

    // A camera that starts later than the asked time (a motion-blur pass
    // before the camera's in-point) still serves if it is active now.
    if (camera_layer == nullptr) {
        if (!err) {
            err = suites.PFInterfaceSuite1()->AEGP_ConvertEffectToCompTime(
                in_data->effect_ref, in_data->current_time, in_data->time_scale, &comp_time);
        }
        LetHostCheckForCancel(in_data);

        if (!err) {
            err = suites.PFInterfaceSuite1()->AEGP_GetEffectCamera(in_data->effect_ref, &comp_time,
                                                                   &camera_layer);
        }
        LetHostCheckForCancel(in_data);
    }

    if (camera_layer != nullptr) {
        if (!err) {
            err = suites.LayerSuite12()->AEGP_GetLayerToWorldXformFromView(camera_layer, &comp_time,
                                                                           &comp_time, &camera->matrix);
        }
        LetHostCheckForCancel(in_data);

        AEGP_StreamVal2 zoom_value;
        zoom_value.one_d = 0;
        if (!err) {
            err = suites.StreamSuite9()->AEGP_GetLayerStreamValue(camera_layer, AEGP_LayerStream_ZOOM,
                                                                  AEGP_LTimeMode_CompTime, &comp_time, 0,
                                                                  &zoom_value, nullptr);
        }
        LetHostCheckForCancel(in_data);
        if (!err) {
            camera->zoom = static_cast<float>(zoom_value.one_d);
        }
    } else {
        // The comp's default camera: in front of the layer's centre at the
        // distance where one unit is one pixel, so the plane z = 0 projects
        // onto itself.
        A_FpLong distance = 0;
        if (!err) {
            err = suites.CameraSuite2()->AEGP_GetDefaultCameraDistanceToImagePlane(comp, &distance);
        }
        LetHostCheckForCancel(in_data);
        if (!err) {
            camera->zoom = static_cast<float>(distance);
            camera->matrix.mat[3][0] = static_cast<float>(in_data->width) * 0.5f;
            camera->matrix.mat[3][1] = static_cast<float>(in_data->height) * 0.5f;
            camera->matrix.mat[3][2] = static_cast<float>(-distance);
        }
    }
    return err;
}

void PointToScreen(PF_InData* in_data, A_FloatPoint3 point, A_Matrix4 matrix, float zoom,
                   A_FloatPoint3* result)
{
    const A_FpLong(*m)[4] = matrix.mat;
    const double cx = in_data->width * 0.5;
    const double cy = in_data->height * 0.5;

    // The camera's distance to the layer's centre: the plane at that depth is
    // the one drawn at scale 1.
    const float h = Hypot3(static_cast<float>(m[3][0] - cx), static_cast<float>(m[3][1] - cy),
                           static_cast<float>(m[3][2]));

    // The point at that distance in front of the camera.
    const double ex = m[2][0] * h + m[3][0];
    const double ey = m[2][1] * h + m[3][1];
    const double ez = m[2][2] * h + m[3][2];

    const float vx = static_cast<float>(point.x - ex);
    const float vy = static_cast<float>(point.y - ey);
    const float vz = static_cast<float>(point.z - ez);

    // Into the camera's axes.
    const float x = static_cast<float>(m[0][0] * vx + m[0][1] * vy + m[0][2] * vz + m[0][3]);
    const float y = static_cast<float>(m[1][0] * vx + m[1][1] * vy + m[1][2] * vz + m[1][3]);
    const float z = static_cast<float>(m[2][0] * vx + m[2][1] * vy + m[2][2] * vz + m[2][3]);

    // A camera standing on the layer's centre would divide by zero.
    const float focus = (h < 0.0001) ? 0.0001f : h;

    const float depth = z / focus + 1.0f;
    if (depth != 0) {
        const float pixels_per_unit = zoom / focus;
        result->x = cx + static_cast<double>((x / depth) * pixels_per_unit);
        result->y = cy + static_cast<double>((y / depth) * pixels_per_unit);
        result->z = depth;
    } else {
        result->x = cx + x / depth;
        result->y = cy + y / depth;
        result->z = 0;
    }
}

int MutiplyMatrix(PF_FloatMatrix* /*matrix*/, A_Matrix4* /*matrix4*/)
{
    return 0;
}
