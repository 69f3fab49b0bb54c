// The stroke effect's parameters. Their order is the parameter index and the
// disk id is what projects store, so both are part of the project format:
// neither changes, duplicated disk ids included (see the per-point blocks).
#include "Skeleton.h"

#include "toolkit/NumericText.h"

#include <cstring>
#include <string>

namespace {

// The flag sets below are combined once so that each definition line names a single constant;
// kSupervise asks the host to report changes to the parameter, and the twirly variant also starts
// the parameter collapsed in the panel.
constexpr PF_ParamFlags kNoFlags = 0;
constexpr PF_ParamFlags kSupervise = PF_ParamFlag_SUPERVISE;                                          // 0x40
constexpr PF_ParamFlags kSuperviseTwirly = PF_ParamFlag_SUPERVISE | PF_ParamFlag_COLLAPSE_TWIRLY;     // 0x60
constexpr PF_ParamFlags kSuperviseConstant = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;  // 0x42

constexpr A_short kPlain = PF_ValueDisplayFlag_NONE;
constexpr A_short kPercent = PF_ValueDisplayFlag_PERCENT;

// Passed as the index to PF_ADD_PARAM, -1 makes the host place the parameter at the next free
// index, so the call order alone sets each parameter's index.
constexpr PF_ParamIndex kAppend = -1;

// "num_choices" is what the host shows; it differs from the number of
// entries in two of these strings and is kept that way, because saved
// projects hold choices by number.
const char kTimeSamplingNames[] =
    "Still frame               |Play once                 |Loop                      |"
    "Random still frame        |Random animated           |Full random               |(-|"
    "From 0 to selection       |From 0 to selection (loop)|(-|Loop (random start)";
constexpr A_short kTimeSamplingChoices = 8;

const char kBlendingModeNames[] =
    "BEHIND|IN_FRONT|DISSOLVE|ADD|MULTIPLY|SCREEN|OVERLAY|SOFT_LIGHT|HARD_LIGHT|DARKEN|LIGHTEN|"
    "DIFFERENCE|HUE|SATURATION|COLOR|LUMINOSITY|COLOR_DODGE|COLOR_BURN|EXCLUSION|DIFFERENCE2|"
    "COLOR_DODGE2|COLOR_BURN2|LINEAR_DODGE|LINEAR_BURN|LINEAR_LIGHT|VIVID_LIGHT|PIN_LIGHT|"
    "HARD_MIX|LIGHTER_COLOR|DARKER_COLOR";
constexpr A_short kBlendingModeChoices = 36;

// These popups get their choice counts (3 and 2) written out at the AddPopup calls, and those
// counts match the entries here.
const char kLengthModeNames[] = "Normal|Squash & Stretch|Set length";
const char kDimensionModeNames[] = "2D|3D";

// Checkboxes show no text beside the box.
const char kNoCheckboxText[] = "";

}  // namespace

// Every definition starts from a record of zero bytes: the host reads fields
// this module never names, and they must be zero.
static void StartDef(PF_InData* in_data, PF_ParamDef* def, PF_ParamType type, const char* label,
                     A_long disk_id, PF_ParamFlags flags)
{
    std::memset(def, 0, sizeof(*def));
    // Type, name, flags and disk id are the only fields set here; each Add helper then fills its
    // own part of the union `u` before adding.
    def->param_type = type;
    if (label != nullptr) {
        PF_STRCPY(def->name, label);
    }
    def->flags = flags;
    // uu.id is the disk id that saved projects match parameters by, independent of where the
    // parameter sits in the index order.
    def->uu.id = disk_id;
}

static PF_Err AddPath(PF_InData* in_data, PF_ParamDef* def, PF_ParamIndex index, const char* label,
                      A_long disk_id, PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_PATH, label, disk_id, flags);
    // The default is taken from dephault; path_id stays zero in this definition.
    def->u.path_d.path_id = 0;
    def->u.path_d.dephault = 1;  // the layer's first mask
    return PF_ADD_PARAM(in_data, index, def);
}

static PF_Err AddLayer(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_LAYER, label, disk_id, flags);
    // With no default layer, "Brush" starts empty until the user picks one.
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

// Integer slider: valid_min and valid_max bound the accepted value, while slider_min and
// slider_max only bound the slider's drag range. For "Repetition" that is 1 to 5000 on the slider
// but 0 to 5000 typed in.
static PF_Err AddSlider(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                        PF_ParamFlags flags, A_long dflt, A_long valid_min, A_long valid_max,
                        A_long slider_min, A_long slider_max)
{
    StartDef(in_data, def, PF_Param_SLIDER, label, disk_id, flags);
    def->u.sd.value = dflt;
    def->u.sd.dephault = dflt;
    def->u.sd.valid_min = valid_min;
    def->u.sd.valid_max = valid_max;
    def->u.sd.slider_min = slider_min;
    def->u.sd.slider_max = slider_max;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddFloatSlider(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                             PF_ParamFlags flags, double dflt, float valid_min, float valid_max,
                             float slider_min, float slider_max, A_short display_flags = kPlain,
                             PF_ParamUIFlags ui_flags = PF_PUI_NONE)
{
    StartDef(in_data, def, PF_Param_FLOAT_SLIDER, label, disk_id, flags);
    def->ui_flags = ui_flags;
    def->u.fs_d.value = dflt;
    // value keeps the default as a double, while dephault holds it as a PF_FpShort; defaults used
    // here such as 180, 100 or 1 come through that conversion unchanged.
    def->u.fs_d.dephault = static_cast<PF_FpShort>(dflt);
    def->u.fs_d.valid_min = valid_min;
    def->u.fs_d.valid_max = valid_max;
    def->u.fs_d.slider_min = slider_min;
    def->u.fs_d.slider_max = slider_max;
    // Values show with four decimals; curve_tolerance and phase are fixed for every float slider
    // made here.
    def->u.fs_d.precision = PF_Precision_TEN_THOUSANDTHS;
    def->u.fs_d.display_flags = display_flags;
    def->u.fs_d.fs_flags = 0;
    def->u.fs_d.curve_tolerance = 0.05f;
    def->u.fs_d.phase = 0;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

// Angles start at 0 degrees.
static PF_Err AddAngle(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_ANGLE, label, disk_id, flags);
    def->u.ad.value = 0;
    def->u.ad.dephault = 0;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

// Points start at the layer's top-left corner (a default is a percentage of
// the layer's size).
static PF_Err AddPoint(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags)
{
    StartDef(in_data, def, PF_Param_POINT, label, disk_id, flags);
    def->u.td.x_value = def->u.td.x_dephault = 0;
    def->u.td.y_value = def->u.td.y_dephault = 0;
    def->u.td.restrict_bounds = 0;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddCheckbox(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                          PF_ParamFlags flags, bool on)
{
    StartDef(in_data, def, PF_Param_CHECKBOX, label, disk_id, flags);
    // Checkbox value and default are stored as 1 or 0 from the `on` flag.
    def->u.bd.value = on ? 1 : 0;
    def->u.bd.dephault = on ? 1 : 0;
    def->u.bd.nameptr = kNoCheckboxText;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

static PF_Err AddPopup(PF_InData* in_data, PF_ParamDef* def, const char* label, A_long disk_id,
                       PF_ParamFlags flags, A_short num_choices, A_short dflt, const char* names)
{
    StartDef(in_data, def, PF_Param_POPUP, label, disk_id, flags);
    // num_choices is passed in rather than counted from `names`, so the count the host shows is
    // whatever the caller gives.
    def->u.pd.num_choices = num_choices;
    def->u.pd.dephault = dflt;
    def->u.pd.value = dflt;
    def->u.pd.namesptr = names;
    return PF_ADD_PARAM(in_data, kAppend, def);
}

// The label of a per-point parameter: the prefix, whose trailing blank
// separates it from the number, then the point's number.
static std::string PointLabel(const char* prefix, int point)
{
    std::string label(prefix);
    // For example, the prefix "Scale at point " and point 3 give "Scale at point " followed by
    // numConvert's text for 3.
    label += numConvert(point);
    return label;
}

// One block per path point n = i + 1: anchor, depth, scale, rotation and
// opacity of that point. The depth of point n and the anchor of point n + 1
// share a disk id; projects hold them that way.
static PF_Err AddPointBlocks(PF_InData* in_data, PF_ParamDef* def)
{
    PF_Err err = PF_Err_NONE;

    // The loop stops at the first failed add, so later points are never defined and the error is
    // returned to ParamsSetup.
    for (int i = 0; i < QUILLET_POINT_COUNT && !err; ++i) {
        const int point = i + 1;
        std::string label = PointLabel("Anchor at point ", point);
        // Worked ids: for i = 0 the anchor, depth, scale, rotation and opacity get 354, 355, 30,
        // 31 and 32; for i = 1 they get 355, 356, 33, 34 and 35, so scale, rotation and opacity
        // ids step by 3 per point.
        err = AddPoint(in_data, def, label.c_str(), 354 + i, kSupervise);
        if (!err) {
            label = PointLabel("Z at point ", point);
            err = AddFloatSlider(in_data, def, label.c_str(), 355 + i, kSupervise, 0, -30000, 30000, -1000,
                                 1000);
        }
        if (!err) {
            label = PointLabel("Scale at point ", point);
            // Per-point scale accepts only 0 to 100, while the start, middle and end scales below
            // accept up to 500.
            err = AddFloatSlider(in_data, def, label.c_str(), 30 + 3 * i, kSupervise, 100, 0, 100, 0, 100);
        }
        if (!err) {
            label = PointLabel("Rotation at point ", point);
            err = AddAngle(in_data, def, label.c_str(), 31 + 3 * i, kSuperviseTwirly);
        }
        if (!err) {
            label = PointLabel("Opacity at point ", point);
            err = AddFloatSlider(in_data, def, label.c_str(), 32 + 3 * i, kSupervise, 100, 0, 100, 0, 100);
        }
    }
    return err;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[])
{
    PF_Err err = PF_Err_NONE;
    // One record is reused for every parameter; StartDef clears it before each definition, so
    // nothing carries over from the previous parameter.
    PF_ParamDef def;

    // One line per parameter, in index order: the list reads as the table it is.
    // clang-format off
    // The host's answer to the very first definition is not examined: the
    // mask path goes into the explicit slot 1 and setup goes on regardless.
    (void)AddPath(in_data, &def, QUILLET_MASK_PATH, "Mask Path 1", 1, kSupervise);

    // From here each add runs only while err is still zero: the first failure skips every later
    // parameter and becomes the return value.
    if (!err) err = AddLayer(in_data, &def, "Brush", 2, kSupervise);

    if (!err) err = AddGroupStart(in_data, &def, "Brush settings", 3);
    if (!err) err = AddSlider(in_data, &def, "Repetition", 4, kSupervise, 20, 0, 5000, 1, 5000);
    // Popup values count from 1, so a default of 1 selects the first entry.
    if (!err) err = AddPopup(in_data, &def, "Time sampling: ", 5, kSupervise, kTimeSamplingChoices, 1,
                             kTimeSamplingNames);
    if (!err) err = AddSlider(in_data, &def, "Frame selector", 6, kSupervise, 0, 0, 1000000, 0, 1000000);
    if (!err) err = AddGroupEnd(in_data, &def, 7);

    if (!err) err = AddGroupStart(in_data, &def, "Basic settings", 8);

    if (!err) err = AddGroupStart(in_data, &def, "Start settings", 9);
    if (!err) err = AddPoint(in_data, &def, "Anchor at start", 348, kSupervise);
    if (!err) err = AddFloatSlider(in_data, &def, "Z at start", 451, kSupervise, 0, -30000, 30000, -1000, 1000);
    if (!err) err = AddFloatSlider(in_data, &def, "Scale at start", 10, kSupervise, 100, 0, 500, 0, 100);
    if (!err) err = AddAngle(in_data, &def, "Rotation at start", 11, kSuperviseTwirly);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity at start", 12, kSupervise, 100, 0, 100, 0, 100);
    if (!err) err = AddFloatSlider(in_data, &def, "Out_influence at start", 13, kSupervise, 100, 0, 200, 0, 200, kPercent);
    if (!err) err = AddGroupEnd(in_data, &def, 14);

    if (!err) err = AddGroupStart(in_data, &def, "Middle settings", 15);
    if (!err) err = AddPoint(in_data, &def, "Anchor in middle", 349, kSupervise);
    if (!err) err = AddFloatSlider(in_data, &def, "Z in middle", 452, kSupervise, 0, -30000, 30000, -1000, 1000);
    if (!err) err = AddFloatSlider(in_data, &def, "Scale in middle", 16, kSupervise, 100, 0, 500, 0, 100);
    if (!err) err = AddAngle(in_data, &def, "Rotation in middle", 17, kSuperviseTwirly);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity in middle", 18, kSupervise, 100, 0, 100, 0, 100);
    if (!err) err = AddFloatSlider(in_data, &def, "In_influence in middle", 19, kSupervise, 100, 0, 200, 0, 200, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Out_influence in middle", 20, kSupervise, 100, 0, 200, 0, 200, kPercent);
    if (!err) err = AddGroupEnd(in_data, &def, 21);

    if (!err) err = AddGroupStart(in_data, &def, "End settings", 22);
    if (!err) err = AddPoint(in_data, &def, "Anchor at end", 350, kSupervise);
    if (!err) err = AddFloatSlider(in_data, &def, "Z at end", 453, kSupervise, 0, -30000, 30000, -1000, 1000);
    if (!err) err = AddFloatSlider(in_data, &def, "Scale at end", 23, kSupervise, 100, 0, 500, 0, 100);
    if (!err) err = AddAngle(in_data, &def, "Rotation at end", 24, kSuperviseTwirly);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity at end", 25, kSupervise, 100, 0, 100, 0, 100);
    if (!err) err = AddFloatSlider(in_data, &def, "In_influence at end", 26, kSupervise, 100, 0, 200, 0, 200, kPercent);
    if (!err) err = AddGroupEnd(in_data, &def, 27);

    // Every group start needs its own group end with its own disk id; "Basic settings" encloses
    // the start, middle and end groups, so its end comes after all three.
    if (!err) err = AddGroupEnd(in_data, &def, 28);  // Basic settings

    if (!err) err = AddGroupStart(in_data, &def, "Advanced settings", 29);
    if (!err) err = AddPointBlocks(in_data, &def);
    if (!err) err = AddGroupEnd(in_data, &def, 330);

    if (!err) err = AddCheckbox(in_data, &def, "Use cosine interpolation", 331, kSupervise, true);
    if (!err) err = AddCheckbox(in_data, &def, "Relative position", 332, kSupervise, true);
    if (!err) err = AddCheckbox(in_data, &def, "Auto-orient", 333, kSupervise, true);
    // With values counting from 1, the default 2 selects the second name in kBlendingModeNames.
    if (!err) err = AddPopup(in_data, &def, "Blending mode: ", 334, kSupervise, kBlendingModeChoices, 2,
                             kBlendingModeNames);

    if (!err) err = AddGroupStart(in_data, &def, "Randomness", 335);
    if (!err) err = AddFloatSlider(in_data, &def, "Rotation random", 336, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Position random", 337, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Scale random", 338, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Opacity random", 339, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddSlider(in_data, &def, "Time step", 340, kSupervise, 1, 0, 100, 0, 100);
    if (!err) err = AddCheckbox(in_data, &def, "Interpolate", 341, kSupervise, false);
    if (!err) err = AddGroupEnd(in_data, &def, 342);

    if (!err) err = AddFloatSlider(in_data, &def, "Start point", 343, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "End point", 344, kSupervise, 100, 0, 100, 0, 100, kPercent);
    if (!err) err = AddAngle(in_data, &def, "Offset", 345, kSupervise);
    // Index order follows the order of these lines, not the disk ids: the reveal parameters sit
    // between ids 345 and 346 although their ids are 563 and 564.
    if (!err) err = AddFloatSlider(in_data, &def, "Reveal start", 563, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Reveal end", 564, kSupervise, 100, 0, 100, 0, 100, kPercent);
    if (!err) err = AddFloatSlider(in_data, &def, "Alpha boost", 346, kSupervise, 0, 0, 100, 0, 100, kPercent);
    if (!err) err = AddCheckbox(in_data, &def, "Composite on original ", 347, kSupervise, false);

    // The length sliders start disabled: the length mode starts at "Normal".
    if (!err) err = AddPopup(in_data, &def, "Mode:", 554, kSuperviseConstant, 3, QUILLET_LENGTH_NORMAL,
                             kLengthModeNames);
    // PF_PUI_DISABLED greys the length sliders out in the panel from the start.
    if (!err) err = AddFloatSlider(in_data, &def, "Length reference", 555, kSupervise, 0, 0, 10000, 0, 10000,
                                   kPlain, PF_PUI_DISABLED);
    if (!err) err = AddFloatSlider(in_data, &def, "Squash & Stretch factor", 556, kSupervise, 1, 0, 2, 0, 2,
                                   kPlain, PF_PUI_DISABLED);

    if (!err) err = AddGroupStart(in_data, &def, "Motion blur", 557);
    // Unlike the parameters above, the motion-blur and mode parameters below carry no flags, so
    // their changes are not supervised.
    if (!err) err = AddCheckbox(in_data, &def, "Motion Blur", 558, kNoFlags, false);
    if (!err) err = AddFloatSlider(in_data, &def, "Motion Blur amount", 559, kNoFlags, 180, -720, 720, -720, 720);
    if (!err) err = AddGroupEnd(in_data, &def, 560);

    // Shares the label "Mode:" with the length mode; the two are told apart by their disk ids, 554
    // and 561.
    if (!err) err = AddPopup(in_data, &def, "Mode:", 561, kNoFlags, 2, QUILLET_MODE_2D, kDimensionModeNames);
    // "Z sort brushes" only matters with this mode in 3D: the draw loop sorts by depth only when
    // both are set.
    if (!err) err = AddCheckbox(in_data, &def, "Z sort brushes", 562, kNoFlags, true);
    if (!err) err = AddCheckbox(in_data, &def, "Use all masks", 565, kNoFlags, false);
    // clang-format on

    if (!err) {
        // The host expects num_params to count every parameter, including the input layer at index
        // 0, so QUILLET_NUM_PARAMS must change whenever a definition is added or removed.
        out_data->num_params = QUILLET_NUM_PARAMS;
    }
    return err;
}
