// What the files of the stroke module share: the parameter indices, the
// module-wide plug-in id and the command handlers that live outside
// Skeleton.cpp. Internal to the module; nothing here is exported.
#pragma once

#include "hostapi/HostAPI.h"

// Parameter indices, in the order ParamsSetup adds them. Projects store the
// parameters by this order, so it never changes. The disk ids are a separate
// matter and are listed with each definition in ParamsSetup.cpp.
enum {
    QUILLET_INPUT = 0,
    QUILLET_MASK_PATH,             // 1
    QUILLET_BRUSH,                 // 2
    QUILLET_BRUSH_GROUP,           // 3
    QUILLET_REPETITION,            // 4
    QUILLET_TIME_SAMPLING,         // 5
    QUILLET_FRAME_SELECTOR,        // 6
    QUILLET_BRUSH_GROUP_END,       // 7
    QUILLET_BASIC_GROUP,           // 8
    QUILLET_START_GROUP,           // 9
    QUILLET_ANCHOR_START,          // 10
    QUILLET_Z_START,               // 11
    QUILLET_SCALE_START,           // 12
    QUILLET_ROTATION_START,        // 13
    QUILLET_OPACITY_START,         // 14
    QUILLET_OUT_INFLUENCE_START,   // 15
    QUILLET_START_GROUP_END,       // 16
    QUILLET_MIDDLE_GROUP,          // 17
    QUILLET_ANCHOR_MIDDLE,         // 18
    QUILLET_Z_MIDDLE,              // 19
    QUILLET_SCALE_MIDDLE,          // 20
    QUILLET_ROTATION_MIDDLE,       // 21
    QUILLET_OPACITY_MIDDLE,        // 22
    QUILLET_IN_INFLUENCE_MIDDLE,   // 23
    QUILLET_OUT_INFLUENCE_MIDDLE,  // 24
    QUILLET_MIDDLE_GROUP_END,      // 25
    QUILLET_END_GROUP,             // 26
    QUILLET_ANCHOR_END,            // 27
    QUILLET_Z_END,                 // 28
    QUILLET_SCALE_END,             // 29
    QUILLET_ROTATION_END,          // 30
    QUILLET_OPACITY_END,           // 31
    QUILLET_IN_INFLUENCE_END,      // 32
    QUILLET_END_GROUP_END,         // 33
    QUILLET_BASIC_GROUP_END,       // 34
    QUILLET_ADVANCED_GROUP,        // 35
    QUILLET_POINT_BLOCKS,          // 36: first of the per-point blocks, see below
    QUILLET_ADVANCED_GROUP_END = 536,
    QUILLET_USE_COSINE,             // 537
    QUILLET_RELATIVE_POSITION,      // 538
    QUILLET_AUTO_ORIENT,            // 539
    QUILLET_BLENDING_MODE,          // 540
    QUILLET_RANDOM_GROUP,           // 541
    QUILLET_ROTATION_RANDOM,        // 542
    QUILLET_POSITION_RANDOM,        // 543
    QUILLET_SCALE_RANDOM,           // 544
    QUILLET_OPACITY_RANDOM,         // 545
    QUILLET_TIME_STEP,              // 546
    QUILLET_INTERPOLATE,            // 547
    QUILLET_RANDOM_GROUP_END,       // 548
    QUILLET_START_POINT,            // 549
    QUILLET_END_POINT,              // 550
    QUILLET_OFFSET,                 // 551
    QUILLET_REVEAL_START,           // 552
    QUILLET_REVEAL_END,             // 553
    QUILLET_ALPHA_BOOST,            // 554
    QUILLET_COMPOSITE_ON_ORIGINAL,  // 555
    QUILLET_LENGTH_MODE,            // 556
    QUILLET_LENGTH_REFERENCE,       // 557
    QUILLET_SQUASH_FACTOR,          // 558
    QUILLET_MOTION_BLUR_GROUP,      // 559
    QUILLET_MOTION_BLUR,            // 560
    QUILLET_MOTION_BLUR_AMOUNT,     // 561
    QUILLET_MOTION_BLUR_GROUP_END,  // 562
    QUILLET_3D_MODE,                // 563
    QUILLET_Z_SORT,                 // 564
    QUILLET_USE_ALL_MASKS,          // 565
    QUILLET_NUM_PARAMS              // 566, the input layer included
};

// The per-point blocks: for path point n (1 to 100) parameter
// QUILLET_POINT_BLOCKS + QUILLET_POINT_ITEMS * (n - 1) + item.
enum {
    QUILLET_POINT_COUNT = 100,
    QUILLET_POINT_ITEMS = 5,
    QUILLET_POINT_ANCHOR = 0,
    QUILLET_POINT_Z = 1,
    QUILLET_POINT_SCALE = 2,
    QUILLET_POINT_ROTATION = 3,
    QUILLET_POINT_OPACITY = 4,
};
static_assert(QUILLET_POINT_BLOCKS + QUILLET_POINT_COUNT * QUILLET_POINT_ITEMS == QUILLET_ADVANCED_GROUP_END,
              "the per-point blocks fill the Advanced settings group exactly");
static_assert(QUILLET_NUM_PARAMS == 566, "the stroke effect has 566 parameters");

// Values of the two popups labelled "Mode:".
enum { QUILLET_LENGTH_NORMAL = 1, QUILLET_LENGTH_SQUASH = 2, QUILLET_LENGTH_SET = 3 };
enum { QUILLET_MODE_2D = 1, QUILLET_MODE_3D = 2 };

// The id the AEGP layer gave this module at global setup; 0 until then.
extern AEGP_PluginID pluginID;

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);
