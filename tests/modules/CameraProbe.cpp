// A test module: the stroke module's own frame and camera code, with a
// renderer that only asks for the composition camera and keeps what it got.
// It lets the camera lookup run against the stand-in host's real suites.
//
// The time asked for is the render time minus as many frames as "Frame
// selector" (6) holds, so a test can ask for a time at which its camera is
// not active yet.
#include "stroke/Camera.h"
#include "stroke/Skeleton.h"

namespace {
camData g_camera;
PF_Err g_result = PF_Err_NONE;
int g_renders = 0;
}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* /*output*/)
{
    ++g_renders;
    SetIdentityMatrix4(&g_camera.matrix);
    g_camera.zoom = 0;
    const A_long frames_back = params[QUILLET_FRAME_SELECTOR]->u.sd.value;
    g_result = CompCamera(in_data, out_data, params, in_data->current_time - frames_back * in_data->time_step,
                          &g_camera);
    return g_result;
}

PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    return Render(in_data, out_data, params, output);
}

PF_Err UserChangedParam(PF_InData*, PF_OutData*, PF_ParamDef*[], const PF_UserChangedParamExtra*)
{
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData*, PF_OutData*, PF_ParamDef*[])
{
    return PF_Err_NONE;
}

// What the last render got: the camera, CompCamera's result, and how many
// renders ran.
extern "C" DllExport void QuilletCameraProbeLast(camData* camera, PF_Err* result, int* renders)
{
    *camera = g_camera;
    *result = g_result;
    *renders = g_renders;
}
