// Keeping a "Frame selector" slider's range in step with the brush layer:
// its maximum is the brush layer's last frame. Both effects' UpdateParamsUI
// hand their parameter copies here.
#pragma once

#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

/// Reads the brush layer chosen in parameter `brush_index`, works out its last
/// frame at the comp's whole frames per second, and when that differs from
/// the valid maximum of parameter `frame_selector_index` in `params`, sets
/// valid_max and slider_max of that parameter's record in `copy` (a copy of
/// every definition), marks it PF_PUI_INVISIBLE and hands it to
/// PF_UpdateParamUI. Everything obtained from the host is given back on every
/// path; a suite the host refuses becomes the result.
PF_Err UpdateFrameSelectorUI(PF_InData* in_data, PF_ParamDef* params[], PF_ParamDef* copy,
                             AEGP_PluginID plugin_id, PF_ParamIndex brush_index,
                             PF_ParamIndex frame_selector_index);
