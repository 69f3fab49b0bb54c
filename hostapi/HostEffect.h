// The effect plug-in interface: commands, result codes, flags, pixels, worlds,
// parameter definitions and the two blocks (PF_InData, PF_OutData) the host
// hands to every command. Everything here is plain C-compatible data so that a
// module and a host built by different compilers agree on it.
//
// Numbers: where the product documentation fixes a value (commands, the result
// codes 4, 512, 516, 517, the flags, pixel formats, transfer modes 1 and 2,
// stream ids) it is used as given; every other value is our own choice and
// lives here only.
#pragma once

#include "HostTypes.h"

#include <cstddef>

struct SPBasicSuite;

// ---------------------------------------------------------------------------
// Commands (selector of EntryPointFunc)

enum PF_Cmd : A_long {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
};

// ---------------------------------------------------------------------------
// Result codes. 0 is success; every other value is a failure the host shows or
// acts on. PF_Interrupt_CANCEL is the answer of the abort callback when the
// user cancelled.

enum : A_long {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};

// ---------------------------------------------------------------------------
// Out flags (PF_OutData::out_flags, out_flags2) and in flags.

typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_InFlags;

enum : A_long {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_KEEP_RESOURCE_OPEN = 1 << 0,
    PF_OutFlag_WIDE_TIME_INPUT = 1 << 1,                 // 0x2
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,           // 0x100
    PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,               // 0x2000000
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

enum : A_long {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1 << 0,   // 0x1
    PF_OutFlag2_I_USE_3D_CAMERA = 1 << 1,                // 0x2
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,   // 0x8000000
};

// ---------------------------------------------------------------------------
// Pixels and worlds

/// 8-bit pixel, channels 0..255, straight alpha.
struct PF_Pixel {
    A_u_char alpha, red, green, blue;
};
typedef PF_Pixel PF_Pixel8;

/// 16-bit pixel, channels 0..32768 (not 65535), straight alpha.
struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;
};

constexpr A_long PF_MAX_CHAN8 = 255;
constexpr A_long PF_MAX_CHAN16 = 32768;

typedef A_long PF_WorldFlags;
enum : A_long {
    PF_WorldFlag_DEEP = 1 << 0,       // 16-bit pixels (PF_Pixel16)
    PF_WorldFlag_WRITEABLE = 1 << 1,
};

typedef A_long PF_NewWorldFlags;
enum : A_long {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,  // 1: 8-bit world, cleared to transparent black
    PF_NewWorldFlag_DEEP_PIXELS = 1 << 1,   // 2: 16-bit world, contents undefined
};

typedef A_u_long PF_PixelFormat;
constexpr PF_PixelFormat PF_PixelFormat_ARGB32 = QuilletFourCC('a', 'r', 'g', 'b');
constexpr PF_PixelFormat PF_PixelFormat_ARGB64 = QuilletFourCC('a', 'e', '1', '6');
constexpr PF_PixelFormat PF_PixelFormat_INVALID = QuilletFourCC('b', 'a', 'd', 'f');

/// An image buffer. `data` points at the top-left pixel; row r starts
/// r * rowbytes bytes after it (rowbytes >= width * pixel size). Depth is
/// told by PF_WorldFlag_DEEP in world_flags. Worlds made by new_world belong
/// to the host until dispose_world; `host_reserved` is the host's own tag and
/// must not be touched by a module.
struct PF_LayerDef {
    void* host_reserved;
    void* reserved1;
    PF_WorldFlags world_flags;
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_LRect extent_hint;      // the part of the world that holds pixels
    void* platform_ref;
    A_long reserved_long1;
    PF_RationalScale pix_aspect_ratio;
    A_long origin_x;
    A_long origin_y;
    A_long dephault;           // layer parameter default (PF_LayerDefault_*)
};
typedef PF_LayerDef PF_EffectWorld;
typedef PF_LayerDef PF_World;

enum : A_long {
    PF_LayerDefault_MYSELF = -1,
    PF_LayerDefault_NONE = 0,
};

// ---------------------------------------------------------------------------
// Compositing

/// Transfer (blend) modes. Values 1..16 and 23..36 are the ones the effects'
/// "Blending mode: " lists map to; 17..22 are reserved by the host and
/// answered with PF_Err_BAD_CALLBACK_PARAM, as is any value not listed.
typedef A_long PF_TransferMode;
enum : A_long {
    PF_Xfer_NONE = -1,
    PF_Xfer_COPY = 0,
    PF_Xfer_BEHIND = 1,
    PF_Xfer_IN_FRONT = 2,
    PF_Xfer_DISSOLVE = 3,
    PF_Xfer_ADD = 4,
    PF_Xfer_MULTIPLY = 5,
    PF_Xfer_SCREEN = 6,
    PF_Xfer_OVERLAY = 7,
    PF_Xfer_SOFT_LIGHT = 8,
    PF_Xfer_HARD_LIGHT = 9,
    PF_Xfer_DARKEN = 10,
    PF_Xfer_LIGHTEN = 11,
    PF_Xfer_DIFFERENCE = 12,
    PF_Xfer_HUE = 13,
    PF_Xfer_SATURATION = 14,
    PF_Xfer_COLOR = 15,
    PF_Xfer_LUMINOSITY = 16,
    PF_Xfer_COLOR_DODGE = 23,
    PF_Xfer_COLOR_BURN = 24,
    PF_Xfer_EXCLUSION = 25,
    PF_Xfer_DIFFERENCE2 = 26,
    PF_Xfer_COLOR_DODGE2 = 27,
    PF_Xfer_COLOR_BURN2 = 28,
    PF_Xfer_LINEAR_DODGE = 29,
    PF_Xfer_LINEAR_BURN = 30,
    PF_Xfer_LINEAR_LIGHT = 31,
    PF_Xfer_VIVID_LIGHT = 32,
    PF_Xfer_PIN_LIGHT = 33,
    PF_Xfer_HARD_MIX = 34,
    PF_Xfer_LIGHTER_COLOR = 35,
    PF_Xfer_DARKER_COLOR = 36,
};

/// How a source is laid onto a destination. `opacity` is used for 8-bit
/// destinations (0..255), `opacitySu` for 16-bit ones (0..32768).
/// `rand_seed` drives PF_Xfer_DISSOLVE. `rgb_only` set keeps the destination's
/// alpha.
struct PF_CompositeMode {
    PF_TransferMode xfer;
    A_long rand_seed;
    A_u_char opacity;
    PF_Boolean rgb_only;
    A_u_short opacitySu;
};

/// A world used as a mask in transfers; the effects always pass NULL.
struct PF_MaskWorld {
    PF_EffectWorld mask;
    PF_Point offset;
    A_long what_is_mask;
};

typedef A_long PF_ModeFlags;
enum : A_long {
    PF_MF_Alpha_PREMUL = 0,
    PF_MF_Alpha_STRAIGHT = 1,
};

typedef A_long PF_Field;
enum : A_long {
    PF_Field_FRAME = 0,
    PF_Field_UPPER = 1,
    PF_Field_LOWER = 2,
};

typedef A_long PF_Quality;
enum : A_long {
    PF_Quality_LO = 0,  // draft: nearest-neighbour sampling
    PF_Quality_HI = 1,  // best: bilinear sampling
};

/// Nearest-neighbour sampling parameter block.
typedef A_long PF_SampleEdgeBehav;
enum : A_long {
    PF_SampleEdgeBehav_ZERO = 0,   // outside the source: transparent black
    PF_SampleEdgeBehav_REPEAT = 1, // outside the source: nearest edge pixel
};

struct PF_SampPB {
    PF_Fixed x_radius;
    PF_Fixed y_radius;
    PF_Fixed area;
    PF_EffectWorld* src;
    PF_SampleEdgeBehav samp_behave;
    A_long allow_asynch;
    A_long motion_blur;
    PF_CompositeMode comp_mode;
    A_long reserved[8];
};

// ---------------------------------------------------------------------------
// Masks and paths

typedef A_u_long PF_PathID;
constexpr PF_PathID PF_PathID_NONE = 0;

/// Opaque handles the host gives out for a checked-out path and for a prepared
/// segment (arc-length table).
typedef struct PF_PathOutline* PF_PathOutlinePtr;
typedef struct PF_PathSegPrep* PF_PathSegPrepPtr;

typedef A_long PF_MaskMode;
enum : A_long {
    PF_MaskMode_NONE = 0,
    PF_MaskMode_ADD = 1,
    PF_MaskMode_SUBTRACT = 2,
    PF_MaskMode_INTERSECT = 3,
    PF_MaskMode_LIGHTEN = 4,
    PF_MaskMode_DARKEN = 5,
    PF_MaskMode_DIFFERENCE = 6,
};

// ---------------------------------------------------------------------------
// Parameters

typedef A_long PF_ParamType;
enum : A_long {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 2,
    PF_Param_FIX_SLIDER = 3,
    PF_Param_ANGLE = 4,
    PF_Param_CHECKBOX = 5,
    PF_Param_COLOR = 6,
    PF_Param_POINT = 7,
    PF_Param_POPUP = 8,
    PF_Param_NO_DATA = 10,
    PF_Param_FLOAT_SLIDER = 11,
    PF_Param_PATH = 13,
    PF_Param_GROUP_START = 14,
    PF_Param_GROUP_END = 15,
};

typedef A_long PF_ParamFlags;
enum : A_long {
    PF_ParamFlag_RESERVED1 = 1 << 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,     // 0x2
    PF_ParamFlag_CANNOT_INTERP = 1 << 2,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,      // 0x20
    PF_ParamFlag_SUPERVISE = 1 << 6,            // 0x40
};

typedef A_long PF_ParamUIFlags;
enum : A_long {
    PF_PUI_NONE = 0,
    PF_PUI_DISABLED = 1 << 5,    // 0x20
    PF_PUI_INVISIBLE = 1 << 9,   // 0x200
};

typedef A_short PF_ValueDisplayFlags;
enum : A_short {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1 << 0,
    PF_ValueDisplayFlag_PIXEL = 1 << 1,
};

enum : A_short {
    PF_Precision_INTEGER = 0,
    PF_Precision_TENTHS = 1,
    PF_Precision_HUNDREDTHS = 2,
    PF_Precision_THOUSANDTHS = 3,
    PF_Precision_TEN_THOUSANDTHS = 4,
};

constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

/// Integer slider.
struct PF_SliderDef {
    A_long value;
    A_char value_str[32];
    A_char value_desc[32];
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
};

/// Floating-point slider; the value is a double, the ranges floats.
struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    A_u_long fs_flags;
    PF_FpShort curve_tolerance;
    PF_Boolean useExponent;
    PF_FpShort exponent;
};

/// Angle in degrees as PF_Fixed.
struct PF_AngleDef {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
};

struct PF_CheckBoxDef {
    A_long value;
    PF_Boolean dephault;
    A_char reserved;
    A_short reserved1;
    const A_char* nameptr;  // text beside the box
};

/// Point: the value is in pixels (16.16) of the layer at the render's
/// resolution; the default is a percentage (16.16) of the layer's size.
struct PF_PointDef {
    PF_Fixed x_value;
    PF_Fixed y_value;
    A_char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
};

/// Popup: value and default count from 1; namesptr holds the entries
/// separated by '|'.
struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    A_short dephault;
    const A_char* namesptr;
};

/// Mask path choice: path_id 0 means no path; dephault is the 1-based mask.
struct PF_PathDef {
    PF_PathID path_id;
    A_long reserved0;
    A_long dephault;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_PathDef path_d;
};

/// One parameter: its definition at PARAMS_SETUP, its value at every other
/// command. uu.id is the disk id stored with projects.
struct PF_ParamDef {
    union {
        A_long id;
        A_long change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[32];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamDefPtr;
typedef PF_ParamDef** PF_ParamList;

/// Extra block of PF_Cmd_USER_CHANGED_PARAM.
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

// ---------------------------------------------------------------------------
// Handles: a handle is a pointer to the host's pointer to the block, so
// *handle is the block's address for as long as the handle lives.

typedef void** PF_Handle;

// ---------------------------------------------------------------------------
// Callback blocks

/// Opaque token that names one effect instance in one command.
typedef struct PF_ProgressInfo* PF_ProgPtr;

/// Runtime maths and string functions served by the host (the same table as
/// "PF ANSI Suite" version 1). sprintf and strcpy write without a bound: the
/// caller owns a large enough buffer.
struct PF_ANSICallbacks {
    A_FpLong (*atan)(A_FpLong);
    A_FpLong (*atan2)(A_FpLong y, A_FpLong x);
    A_FpLong (*ceil)(A_FpLong);
    A_FpLong (*cos)(A_FpLong);
    A_FpLong (*exp)(A_FpLong);
    A_FpLong (*fabs)(A_FpLong);
    A_FpLong (*floor)(A_FpLong);
    A_FpLong (*fmod)(A_FpLong, A_FpLong);
    A_FpLong (*hypot)(A_FpLong, A_FpLong);
    A_FpLong (*log)(A_FpLong);
    A_FpLong (*log10)(A_FpLong);
    A_FpLong (*pow)(A_FpLong, A_FpLong);
    A_FpLong (*sin)(A_FpLong);
    A_FpLong (*sqrt)(A_FpLong);
    A_FpLong (*tan)(A_FpLong);
    int (*sprintf)(A_char* dst, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dst, const A_char* src);
    A_FpLong (*asin)(A_FpLong);
    A_FpLong (*acos)(A_FpLong);
};

/// Utility callbacks (PF_InData::utils).
struct PF_UtilCallbacks {
    /// Copies src (or the src_r part of it) to dst (the dst_r part), scaling
    /// when the rectangles differ in size. NULL rectangles mean whole worlds.
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                   PF_Rect* src_r, PF_Rect* dst_r);
    /// Fills dst_rect (NULL: the whole world) with color (NULL: transparent
    /// black). In 16-bit worlds the 8-bit colour is widened.
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height,
                        PF_NewWorldFlags flags, PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    /// Handles: NULL when the block cannot be had.
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    A_u_longlong (*host_get_handle_size)(PF_Handle handle);
    /// Resizes *handle in place (the handle itself stays valid).
    PF_Err (*host_resize_handle)(A_u_longlong new_size, PF_Handle* handle);
    PF_ANSICallbacks ansi;
};

/// Interaction callbacks (PF_InData::inter).
struct PF_InteractCallbacks {
    /// Gives the value of parameter `index` at what_time (in time_scale units
    /// of the effect's time). A layer parameter gives the layer's pixels at
    /// that time in `param->u.ld`. Every successful checkout must be checked in.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    /// PARAMS_SETUP only: index -1 appends, a positive index names the slot.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    /// PF_Err_NONE to go on, PF_Interrupt_CANCEL when the user cancelled.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
};

struct PF_SpecVersion {
    A_short major;
    A_short minor;
};

/// What the host tells the effect for one command. Times are in units of
/// 1/time_scale seconds of the effect layer's own time.
struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    PF_SpecVersion version;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    PF_Field field;
    PF_Fixed shutter_angle;
    A_long width;              // effect layer's full-resolution size
    A_long height;
    PF_LRect extent_hint;      // the output's rectangle (downsampled pixels)
    A_long output_origin_x;
    A_long output_origin_y;
    PF_RationalScale downsample_x;   // {1, n} at 1/n resolution
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_InFlags in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
};

/// What the effect tells the host.
struct PF_OutData {
    A_u_long my_version;
    A_char name[32];
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    PF_OutFlags2 out_flags2;
    A_long num_params;
    A_long flat_sdata_size;
    A_long flat_gdata_size;
};

/// Marks the one symbol a module exports.
#if defined(_WIN32)
#define DllExport __declspec(dllexport)
#else
#define DllExport __attribute__((visibility("default")))
#endif

/// The single entry point every module exports (C linkage).
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                     PF_ParamDef* params[], PF_LayerDef* output, void* extra);

/// Version word as the host encodes it (my_version, PiPL eVER).
constexpr A_u_long PF_VERSION(A_u_long vers, A_u_long subvers, A_u_long bugvers,
                              A_u_long stage, A_u_long build)
{
    return ((vers & 0x7) << 19) | ((subvers & 0xF) << 15) | ((bugvers & 0xF) << 11) |
           ((stage & 0x3) << 9) | (build & 0x1FF);
}
enum : A_u_long { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// ---------------------------------------------------------------------------
// Callback shorthands, as effect code writes them.

#define PF_ABORT(IN_DATA) (*(IN_DATA)->inter.abort)((IN_DATA)->effect_ref)
#define PF_PROGRESS(IN_DATA, CURR, TOTAL) \
    (*(IN_DATA)->inter.progress)((IN_DATA)->effect_ref, (CURR), (TOTAL))
#define PF_CHECKOUT_PARAM(IN_DATA, IDX, TIME, STEP, SCALE, PARAM) \
    (*(IN_DATA)->inter.checkout_param)((IN_DATA)->effect_ref, (IDX), (TIME), (STEP), (SCALE), (PARAM))
#define PF_CHECKIN_PARAM(IN_DATA, PARAM) \
    (*(IN_DATA)->inter.checkin_param)((IN_DATA)->effect_ref, (PARAM))
#define PF_ADD_PARAM(IN_DATA, IDX, DEF) \
    (*(IN_DATA)->inter.add_param)((IN_DATA)->effect_ref, (IDX), (DEF))
#define PF_COPY(SRC, DST, SRC_R, DST_R) \
    (*in_data->utils->copy)(in_data->effect_ref, (SRC), (DST), (SRC_R), (DST_R))
#define PF_FILL(COLOR, RECT, WORLD) \
    (*in_data->utils->fill)(in_data->effect_ref, (COLOR), (RECT), (WORLD))
#define PF_NEW_HANDLE(SIZE) (*in_data->utils->host_new_handle)(SIZE)
#define PF_DISPOSE_HANDLE(H) (*in_data->utils->host_dispose_handle)(H)
#define PF_GET_HANDLE_SIZE(H) (*in_data->utils->host_get_handle_size)(H)
#define PF_RESIZE_HANDLE(SIZE, HP) (*in_data->utils->host_resize_handle)((SIZE), (HP))
#define PF_STRCPY(DST, SRC) (*in_data->utils->ansi.strcpy)((DST), (SRC))
#define PF_SPRINTF (*in_data->utils->ansi.sprintf)
