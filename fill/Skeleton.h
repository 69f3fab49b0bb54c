// What the files of the fill module share: the parameter indices, the
// module-wide plug-in id and the command handlers that live outside
// Skeleton.cpp. Internal to the module; nothing here is exported.
#pragma once

#include "hostapi/HostAPI.h"

// Parameter indices, in the order ParamsSetup adds them. In this effect each
// parameter's disk id equals its index; projects store both, so neither
// changes.
enum {
    FILL_INPUT = 0,
    FILL_MASK_PATH,                     // 1
    FILL_BRUSH,                         // 2
    FILL_RANDOM_SEED,                   // 3
    FILL_SETTINGS_GROUP,                // 4
    FILL_DISTANCE,                      // 5
    FILL_REPEAT_IN_PLACE,               // 6
    FILL_TIME_SAMPLING,                 // 7
    FILL_FRAME_SELECTOR,                // 8
    FILL_ANCHOR,                        // 9
    FILL_FOLLOW_MASK,                   // 10
    FILL_GRID_ANGLE,                    // 11
    FILL_SETTINGS_GROUP_END,            // 12
    FILL_GEOMETRY_GROUP,                // 13
    FILL_SCALE,                         // 14
    FILL_SCALE_FOLLOW_ALPHA,            // 15
    FILL_SCALE_GAMMA,                   // 16
    FILL_ROTATION,                      // 17
    FILL_ROTATION_FOLLOW_ALPHA,         // 18
    FILL_ROTATION_GAMMA,                // 19
    FILL_OPACITY,                       // 20
    FILL_OPACITY_FOLLOW_ALPHA,          // 21
    FILL_OPACITY_GAMMA,                 // 22
    FILL_POSITION_GAMMA,                // 23
    FILL_GEOMETRY_GROUP_END,            // 24
    FILL_BLENDING_MODE,                 // 25
    FILL_RANDOM_GROUP,                  // 26
    FILL_SCALE_RANDOM,                  // 27
    FILL_SCALE_RANDOM_FOLLOW_ALPHA,     // 28
    FILL_ROTATION_RANDOM,               // 29
    FILL_ROTATION_RANDOM_FOLLOW_ALPHA,  // 30
    FILL_OPACITY_RANDOM,                // 31
    FILL_OPACITY_RANDOM_FOLLOW_ALPHA,   // 32
    FILL_POSITION_RANDOM,               // 33
    FILL_POSITION_RANDOM_FOLLOW_ALPHA,  // 34
    FILL_TIME_STEP,                     // 35
    FILL_INTERPOLATE,                   // 36
    FILL_RANDOM_GROUP_END,              // 37
    FILL_ALPHA_BOOST,                   // 38
    FILL_COMPOSITE_ON_ORIGINAL,         // 39
    FILL_MOTION_BLUR_GROUP,             // 40
    FILL_MOTION_BLUR,                   // 41
    FILL_MOTION_BLUR_AMOUNT,            // 42
    FILL_MOTION_BLUR_GROUP_END,         // 43
    FILL_NUM_PARAMS                     // 44, the input layer included
};
static_assert(FILL_NUM_PARAMS == 44, "the fill effect has 44 parameters");

// The id the AEGP layer gave this module at global setup; 0 until then.
extern AEGP_PluginID pluginID;

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

// A linear blend of three keys (a at t = 0, b at 0.5, c at 1). Kept with the
// module; the fill effect itself has no use for it.
double mixThree(double a, double b, double c, double t);
