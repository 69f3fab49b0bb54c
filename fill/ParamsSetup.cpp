// The fill effect's parameters. Their order is the parameter index and the
// disk id (equal to the index here) is what projects store, so neither
// changes.
#include "Skeleton.h"

#include <cstring>

namespace {

// Flags for parameters that are added without supervision: the group markers and the two
// motion-blur parameters.
constexpr PF_ParamFlags kNoFlags = 0;
constexpr PF_ParamFlags kSupervise = PF_ParamFlag_SUPERVISE;                                       // 0x40
// Used only for the two angles, "Grid angle" and "Rotation".
constexpr PF_ParamFlags kSuperviseTwirly = PF_ParamFlag_SUPERVISE | PF_ParamFlag_COLLAPSE_TWIRLY;  // 0x60

constexpr A_short kPlain = PF_ValueDisplayFlag_NONE;
// Shows a float slider's value as a percent. Used for the four random amounts and "Alpha boost".
constexpr A_short kPercent = PF_ValueDisplayFlag_PERCENT;

// Passed to PF_ADD_PARAM as the index, so each parameter takes the next free slot. The order of
// the calls in ParamsSetup therefore fixes each parameter's index.
constexpr PF_ParamIndex kAppend = -1;

// 1.0 in 16.16 fixed point. The angle and point defaults are whole numbers scaled by this, e.g. 45
// degrees is stored as 45 × 65536 = 2949120.
constexpr PF_Fixed kFixedOne = 1 << 16;

// Each name padded to 26 characters, as the stroke effect's list is.
const char kTimeSamplingNames[] =
    "Still frame               |Play once                 |Loop                      |"
    "Random still frame        |Random animated           |Full random               ";
// Matches the six names above. A popup's value counts from 1, so the default of 1 set below
// selects "Still frame".
constexpr A_short kTimeSamplingChoices = 6;

// 36 declared choices for 30 names: projects hold the choice by number, so
// the declared count stays as it always was.
const char kBlendingModeNames[] =
    "BEHIND|IN_FRONT|DISSOLVE|ADD|MULTIPLY|SCREEN|OVERLAY|SOFT_LIGHT|HARD_LIGHT|DARKEN|LIGHTEN|"
    "DIFFERENCE|HUE|SATURATION|COLOR|LUMINOSITY|COLOR_DODGE|COLOR_BURN|EXCLUSION|DIFFERENCE2|"
    "COLOR_DODGE2|COLOR_BURN2|LINEAR_DODGE|LINEAR_BURN|LINEAR_LIGHT|VIVID_LIGHT|PIN_LIGHT|"
    "HARD_MIX|LIGHTER_COLOR|DARKER_COLOR";
constexpr A_short kBlendingModeChoices = 36;

// Checkboxes show no text beside the box.
const char kNoCheckboxText[] = "";

}  // namespace

// Every definition starts from a record of zero bytes: the host reads fields
// this module never names, and they must be zero.
static void StartDef(PF_InData* in_data, PF_ParamDef* def, PF_ParamType type, const char* label,
                     A_long disk_id, PF_ParamFlags flags)
{
    std::memset(def, 0, sizeof(*def));
    def->param_type = type;
    // The group-end marker passes no label, so its name stays all zero bytes from the memset.
    if (label != nullptr) {
        PF_STRCPY(def->name, label);
    }
    def->flags = flags;
    // Each caller passes the parameter's own FILL_ constant here. The appended order of the calls
    // keeps that constant equal to the slot the parameter lands in.
    def->uu.id = disk_id;
}

static PF_Err AddPath(PF_InData* in_data, PF_ParamDef* def, PF_ParamIndex index, const char* label,
                      A_long disk_id, PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_PATH, label, disk_id, flags);
    def->u.path_d.dephault = 1;  // the layer's first mask
    // Unlike every other helper, this one takes an explicit index rather than kAppend.
    return PF_ADD_PARAM(in_data, index, def);
}

static PF_Err AddLayer(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_LAYER, label, disk_id, flags);
    // The layer popup starts with no layer chosen.
    def->u.ld.dephault = PF_LayerDefault_NONE;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddGroupStart(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id)
{
    StartDef(in_data, def, PF_Param_GROUP_START, label, disk_id, kNoFlags);
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddGroupEnd(PF_InData* in_data, PF_ParamDef* def, A_long disk_id)
{
    StartDef(in_data, def, PF_Param_GROUP_END, nullptr, disk_id, kNoFlags);
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddSlider(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                        PF_ParamFlags flags, A_long dflt, A_long valid_min, A_long valid_max,
                        A_long slider_min, A_long slider_max)
{
    StartDef(in_data, def, PF_Param_SLIDER, label, disk_id, flags);
    def->u.sd.value = dflt;
    // The current value and the default start equal; the same holds for every helper below.
    def->u.sd.dephault = dflt;
    def->u.sd.valid_min = valid_min;
    def->u.sd.valid_max = valid_max;
    def->u.sd.slider_min = slider_min;
    def->u.sd.slider_max = slider_max;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddFloatSlider(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                             PF_ParamFlags flags, double dflt, float valid_min, float valid_max,
                             float slider_min, float slider_max, A_short display_flags = kPlain)
{
    StartDef(in_data, def, PF_Param_FLOAT_SLIDER, label, disk_id, flags);
    def->u.fs_d.value = dflt;
    // The value field takes the double as given, but the default field is a PF_FpShort. The
    // defaults used here (0, 1, 100, 180) convert exactly.
    def->u.fs_d.dephault = static_cast<PF_FpShort>(dflt);
    def->u.fs_d.valid_min = valid_min;
    def->u.fs_d.valid_max = valid_max;
    def->u.fs_d.slider_min = slider_min;
    def->u.fs_d.slider_max = slider_max;
    def->u.fs_d.precision = PF_Precision_TEN_THOUSANDTHS;
    def->u.fs_d.display_flags = display_flags;
    def->u.fs_d.fs_flags = 0;
    // Every float slider shares the same precision, flags and curve tolerance. Only the ranges and
    // the display flag differ between calls.
    def->u.fs_d.curve_tolerance = 0.05f;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddAngle(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags, A_long degrees)
{
    StartDef(in_data, def, PF_Param_ANGLE, label, disk_id, flags);
    // Render code divides by 65536 to get degrees back. For rotation this is an integer division,
    // so only whole degrees survive.
    def->u.ad.value = degrees * kFixedOne;
    def->u.ad.dephault = degrees * kFixedOne;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

// A point's default is a percentage of the layer's width and height.
static PF_Err AddPoint(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags, A_long x_percent, A_long y_percent)
{
    StartDef(in_data, def, PF_Param_POINT, label, disk_id, flags);
    // With 50 and 50 the anchor defaults to 3276800 in both coordinates, which is 50 in 16.16.
    def->u.td.x_value = def->u.td.x_dephault = x_percent * kFixedOne;
    def->u.td.y_value = def->u.td.y_dephault = y_percent * kFixedOne;
    // Zero lets the point be placed outside the layer.
    def->u.td.restrict_bounds = 0;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddCheckbox(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                          PF_ParamFlags flags, bool on)
{
    StartDef(in_data, def, PF_Param_CHECKBOX, label, disk_id, flags);
    // Stored as 1 or 0. FinishMask tests "Composite on original " for exactly 1; the other
    // checkboxes are tested for non-zero.
    def->u.bd.value = on ? 1 : 0;
    def->u.bd.dephault = on ? 1 : 0;
    // Every checkbox points at the same empty text.
    def->u.bd.nameptr = kNoCheckboxText;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddPopup(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags, A_short num_choices, A_short dflt, const char* names)
{
    StartDef(in_data, def, PF_Param_POPUP, label, disk_id, flags);
    def->u.pd.num_choices = num_choices;
    def->u.pd.dephault = dflt;
    def->u.pd.value = dflt;
    // The names string is not copied here; the pointer to the file-level array is stored.
    def->u.pd.namesptr = names;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[])
{
    // Each later add runs only while err is still PF_Err_NONE. The first failure skips every
    // remaining parameter, and that error is what ParamsSetup returns.
    PF_Err err = PF_Err_NONE;
    PF_ParamDef def;

    // One line per parameter, in index order: the list reads as the table it is.
    // clang-format off
    // The host's answer to the very first definition is not examined: the
    // mask path goes into the explicit slot 1 and setup goes on regardless.
    (void)AddPath(in_data, &def, FILL_MASK_PATH, "Mask Path 1", FILL_MASK_PATH, kSupervise);

    // err is still PF_Err_NONE at this point, whatever AddPath returned, so the layer is always
    // attempted.
    if (!err) err = AddLayer(in_data, &def, "Quillet_Fill", FILL_BRUSH, kSupervise);
    if (!err) err = AddSlider(in_data, &def, "Random seed", FILL_RANDOM_SEED, kSupervise, 1, 1, 100000, 1, 100000);

    if (!err) err = AddGroupStart(in_data, &def, "Quillet_Fill settings", FILL_SETTINGS_GROUP);
    // The slider reaches below the valid minimum; the host clamps typed values.
    if (!err) err = AddSlider(in_data, &def, "Distance", FILL_DISTANCE, kSupervise, 100, 10, 1000, 1, 1000);
    // DrawGrid draws rep = 1 up to this value per cell. The minimum of 1 means at least one copy
    // per cell whose matte alpha is not zero.
    if (!err) err = AddSlider(in_data, &def, "Repeat brush in place", FILL_REPEAT_IN_PLACE, kSupervise, 1, 1, 20, 1, 20);
    // The default of 1 is "Still frame". DrawCopy and DrawGrid compare this value against
    // kFullRandom to decide where each copy is drawn from.
    if (!err) err = AddPopup(in_data, &def, "Time sampling: ", FILL_TIME_SAMPLING, kSupervise, kTimeSamplingChoices,
                             1, kTimeSamplingNames);
    if (!err) err = AddSlider(in_data, &def, "Frame selector", FILL_FRAME_SELECTOR, kSupervise, 0, 0, 100000, 0, 100000);
    if (!err) err = AddPoint(in_data, &def, "Anchor", FILL_ANCHOR, kSupervise, 50, 50);
    if (!err) err = AddCheckbox(in_data, &def, "Follow mask", FILL_FOLLOW_MASK, kSupervise, true);
    if (!err) err = AddAngle(in_data, &def, "Grid angle", FILL_GRID_ANGLE, kSuperviseTwirly, 45);
    if (!err) err = AddGroupEnd(in_data, &def, FILL_SETTINGS_GROUP_END);

    if (!err) err = AddGroupStart(in_data, &def, "Geometry settings", FILL_GEOMETRY_GROUP);
    // LookAt turns this into brush pixels per output pixel as 100 / value. The default 100 gives
    // 1, and values at or below 0.001 give 100000.
    if (!err) err = AddFloatSlider(in_data, &def, "Scale", FILL_SCALE, kSupervise, 100, 0, 500, 0, 100);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_SCALE_FOLLOW_ALPHA, kSupervise, true);
    // AlphaCurve raises a / max to sqrt(gamma). The default 1 leaves the alpha unchanged, while 0
    // turns every alpha into max.
    if (!err) err = AddFloatSlider(in_data, &def, "Gamma for scale", FILL_SCALE_GAMMA, kSupervise, 1, 0, 5, 0, 5);
    if (!err) err = AddAngle(in_data, &def, "Rotation", FILL_ROTATION, kSuperviseTwirly, 0);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_ROTATION_FOLLOW_ALPHA, kSupervise, true);
    if (!err) err = AddFloatSlider(in_data, &def, "Gamma for rotation", FILL_ROTATION_GAMMA, kSupervise, 1, 0, 5, 0, 5);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity", FILL_OPACITY, kSupervise, 100, 0, 100, 0, 100);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_OPACITY_FOLLOW_ALPHA, kSupervise, true);
    if (!err) err = AddFloatSlider(in_data, &def, "Gamma for opacity", FILL_OPACITY_GAMMA, kSupervise, 1, 0, 5, 0, 5);
    if (!err) err = AddFloatSlider(in_data, &def, "Gamma for position", FILL_POSITION_GAMMA, kSupervise, 1, 0, 5, 0, 5);
    if (!err) err = AddGroupEnd(in_data, &def, FILL_GEOMETRY_GROUP_END);

    // The blending-mode popup defaults to choice 2, the second name, IN_FRONT.
    if (!err) err = AddPopup(in_data, &def, "Blending mode: ", FILL_BLENDING_MODE, kSupervise, kBlendingModeChoices,
                             2, kBlendingModeNames);

    if (!err) err = AddGroupStart(in_data, &def, "Randomness", FILL_RANDOM_GROUP);
    if (!err) err = AddFloatSlider(in_data, &def, "Scale random", FILL_SCALE_RANDOM, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_SCALE_RANDOM_FOLLOW_ALPHA, kSupervise, true);
    if (!err) err = AddFloatSlider(in_data, &def, "Rotation random", FILL_ROTATION_RANDOM, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_ROTATION_RANDOM_FOLLOW_ALPHA, kSupervise, true);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity random", FILL_OPACITY_RANDOM, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_OPACITY_RANDOM_FOLLOW_ALPHA, kSupervise, true);
    if (!err) err = AddFloatSlider(in_data, &def, "Position random", FILL_POSITION_RANDOM, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddCheckbox(in_data, &def, "Follow alpha", FILL_POSITION_RANDOM_FOLLOW_ALPHA, kSupervise, true);
    // The default of 1 keeps CopyDraws from blending in the next step's draws, since that needs a
    // value above 1. PositionPhase gives phase 0 when the value is 0 and "Interpolate" is on.
    if (!err) err = AddSlider(in_data, &def, "Time step", FILL_TIME_STEP, kSupervise, 1, 0, 10000, 0, 100);
    if (!err) err = AddCheckbox(in_data, &def, "Interpolate", FILL_INTERPOLATE, kSupervise, false);
    if (!err) err = AddGroupEnd(in_data, &def, FILL_RANDOM_GROUP_END);

    if (!err) err = AddFloatSlider(in_data, &def, "Alpha boost", FILL_ALPHA_BOOST, kSupervise, 0, 0, 100, 0, 100, kPercent);
    // The label is kept as it stands, trailing space included, like every other label here.
    if (!err) err = AddCheckbox(in_data, &def, "Composite on original ", FILL_COMPOSITE_ON_ORIGINAL, kSupervise, false);

    if (!err) err = AddGroupStart(in_data, &def, "Motion blur", FILL_MOTION_BLUR_GROUP);
    // The motion-blur group is added without supervision, so the host does not send
    // parameter-change notices for these.
    if (!err) err = AddCheckbox(in_data, &def, "Motion Blur", FILL_MOTION_BLUR, kNoFlags, false);
    // Ranges from -720 to 720, with a default of 180.
    if (!err) err = AddFloatSlider(in_data, &def, "Motion Blur amount", FILL_MOTION_BLUR_AMOUNT, kNoFlags, 180, -720, 720,
                                   -720, 720);
    if (!err) err = AddGroupEnd(in_data, &def, FILL_MOTION_BLUR_GROUP_END);
    // clang-format on

    if (!err) {
        // Set only when every definition was added. After a failure the count is left untouched
        // and the error is returned.
        out_data->num_params = FILL_NUM_PARAMS;
    }
    return err;
}

// Piecewise-linear blend through three values: t = 0 gives a, 0.5 gives b and 1 gives c. For
// example, t = 0.25 gives a/2 + b/2. Values of t outside 0..1 extrapolate along the nearer
// segment.
double mixThree(double a, double b, double c, double t)
{
    if (t < 0.5) {
        return a * (1 - 2 * t) + b * (2 * t);
    }
    // Maps the second half, t from 0.5 to 1, onto u from 0 to 1. For example, t = 0.75 gives u =
    // 0.5, so the result is b/2 + c/2.
    const double u = 2 * (t - 0.5);
    return b * (1 - u) + c * u;
}
