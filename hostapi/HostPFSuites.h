// The PF suites: image, path, parameter-UI and sampling services of the host,
// each acquired through SPBasicSuite by the name and version given here.
// Every function returns PF_Err_NONE on success; a null out-pointer or an
// unknown handle gives PF_Err_BAD_CALLBACK_PARAM.
#pragma once

#include "HostEffect.h"

// ---------------------------------------------------------------------------
// "PF World Suite"

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion1 1
#define kPFWorldSuiteVersion2 2

/// Version 1: worlds in the layout of the render (8-bit unless DEEP_PIXELS).
struct PF_WorldSuite1 {
    /// Makes a world of width x height. CLEAR_PIXELS: 8-bit, transparent.
    /// DEEP_PIXELS: 16-bit, contents undefined (the effects clear it).
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height,
                        PF_NewWorldFlags flags, PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
};

struct PF_WorldSuite2 {
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height,
                          PF_Boolean clear_pix, PF_PixelFormat pixel_format, PF_EffectWorld* world);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    /// 'argb' for 8-bit worlds, 'ae16' for 16-bit worlds.
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// ---------------------------------------------------------------------------
// "PF World Transform Suite" version 1

#define kPFWorldTransformSuite "PF World Transform Suite"
#define kPFWorldTransformSuiteVersion1 1

struct PF_WorldTransformSuite1 {
    /// Composites src_rect of src onto dst with its top-left at (dest_x, dest_y).
    PF_Err (*transfer_rect)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                            PF_Field field, const PF_Rect* src_rect, const PF_EffectWorld* src_world,
                            const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                            A_long dest_x, A_long dest_y, PF_EffectWorld* dst_world);
    /// For every destination pixel inside dest_rect, maps [x y 1] through the
    /// matrix to a source point (src2dst_matrix FALSE; TRUE: the inverse),
    /// samples it (bilinear at PF_Quality_HI, nearest at PF_Quality_LO) and
    /// composites with comp_mode. With num_matrices 2 the source is averaged
    /// over the motion from matrices[0] to matrices[1] (motion blur).
    PF_Err (*transform_world)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                              PF_Field field, const PF_EffectWorld* src_world,
                              const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                              const PF_FloatMatrix* matrices, A_long num_matrices,
                              PF_Boolean src2dst_matrix, const PF_Rect* dest_rect,
                              PF_EffectWorld* dst_world);
};

// ---------------------------------------------------------------------------
// "PF Path Query Suite" version 1 and "PF Path Data Suite" version 1

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1
#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

struct PF_PathQuerySuite1 {
    PF_Err (*PF_NumPaths)(PF_ProgPtr effect_ref, A_long* num_pathsPL);
    /// Path id of the effect layer's mask at index (0-based).
    PF_Err (*PF_PathInfo)(PF_ProgPtr effect_ref, A_long indexL, PF_PathID* unique_idP);
    /// The path at what_time (effect time); coordinates in downsampled pixels.
    PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, A_long what_time,
                              A_long time_step, A_u_long time_scale, PF_PathOutlinePtr* pathPP);
    PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean changed,
                             PF_PathOutlinePtr pathP);
};

struct PF_PathDataSuite1 {
    PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, PF_Boolean* openPB);
    /// n - 1 segments for an open path of n vertices, n for a closed one.
    PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long* num_segmentsPL);
    /// Builds the arc-length table of one segment; frequency sets its resolution.
    PF_Err (*PF_PathPrepareSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                                      A_long frequencyL, PF_PathSegPrepPtr* lengthPrepPP);
    PF_Err (*PF_PathGetSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                                  PF_PathSegPrepPtr* lengthPrepP0, PF_FpLong* lengthPF);
    /// Point and first derivative (with respect to the curve parameter) at an
    /// arc length along the segment; lengths outside 0..length continue along
    /// the end tangents.
    PF_Err (*PF_PathEvalSegLengthDeriv1)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP,
                                         PF_PathSegPrepPtr* lengthPrepP0, A_long which_segL,
                                         PF_FpLong lengthF, PF_FpLong* xPF, PF_FpLong* yPF,
                                         PF_FpLong* deriv1xPF, PF_FpLong* deriv1yPF);
    PF_Err (*PF_PathCleanupSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                                      PF_PathSegPrepPtr* lengthPrepPP);
    PF_Err (*PF_PathIsInverted)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean* invertedB);
    PF_Err (*PF_PathGetMaskMode)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_MaskMode* modeP);
};

// ---------------------------------------------------------------------------
// "PF Param Utils Suite" version 3

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3

struct PF_ParamUtilsSuite3 {
    /// Takes the definition's ranges and ui_flags as the parameter's control.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* defP);
};

// ---------------------------------------------------------------------------
// "PF Fill Matte Suite" version 2

#define kPFFillMatteSuite "PF Fill Matte Suite"
#define kPFFillMatteSuiteVersion2 2

struct PF_FillMatteSuite2 {
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);
    PF_Err (*fill16)(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* dst_rect,
                     PF_EffectWorld* world);
};

// ---------------------------------------------------------------------------
// "PF Sampling8 Suite" / "PF Sampling16 Suite" version 1

#define kPFSampling8Suite "PF Sampling8 Suite"
#define kPFSampling8SuiteVersion1 1
#define kPFSampling16Suite "PF Sampling16 Suite"
#define kPFSampling16SuiteVersion1 1

struct PF_Sampling8Suite1 {
    /// Nearest pixel of params->src at (x, y) (16.16 pixels); outside the
    /// world as params->samp_behave says.
    PF_Err (*nn_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel* dst_pixel);
};

struct PF_Sampling16Suite1 {
    PF_Err (*nn_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel16* dst_pixel);
};

// ---------------------------------------------------------------------------
// "PF AE Adv App Suite" version 2

#define kPFAdvAppSuite "PF AE Adv App Suite"
#define kPFAdvAppSuiteVersion2 2

struct PF_AdvAppSuite2 {
    /// Shows two lines in the Info panel (either may be NULL or empty).
    PF_Err (*PF_InfoDrawText)(const A_char* line1Z0, const A_char* line2Z0);
};

// ---------------------------------------------------------------------------
// "PF ANSI Suite" version 1: the same table as PF_InData::utils->ansi.

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

typedef PF_ANSICallbacks PF_ANSICallbacksSuite1;

// ---------------------------------------------------------------------------
// "AEGP Mask Suite" version 1: the mask rasteriser.

#define kPF_MaskSuite "AEGP Mask Suite"
#define kPF_MaskSuiteVersion1 1

struct PF_MaskSuite1 {
    /// Multiplies the world's alpha by the anti-aliased coverage of *maskP,
    /// softened by a blur of feather_x, feather_y pixels, inverted when
    /// `invert`, scaled by opacity (0..1). Writes the mask's bounds (output
    /// pixels) into *bboxPR0 when it is not NULL.
    PF_Err (*MaskWorldWithPath)(PF_ProgPtr effect_ref, PF_PathOutlinePtr* maskP, PF_FpLong feather_x,
                                PF_FpLong feather_y, PF_Boolean invert, PF_FpLong opacity,
                                PF_Quality quality, PF_EffectWorld* worldP, PF_Rect* bboxPR0);
};
