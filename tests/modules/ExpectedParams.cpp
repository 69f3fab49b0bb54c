/*
 * Builds the expected rows for a module's parameter table and checks the host's recorded
 * definitions against them. Each factory fills an ExpectedParam through Row, setting only the
 * fields its type uses. ExpectedRecord turns a row into a zeroed PF_ParamDef holding the
 * type-specific values a registration should produce. ExpectDefinition compares a host
 * ParamDefinition with that record field by field under a trace naming the parameter, then
 * compares the whole record byte for byte. JoinChoices and PadRight are small string helpers.
 */
#include "ExpectedParams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillet::test {

namespace {

// One in 16.16 fixed point, used to turn whole degrees or point coordinates into PF_Fixed, e.g. 90
// becomes 90 * 65536 = 5898240.
constexpr PF_Fixed kFixedOne = 65536;

// Fills only the fields every parameter type has; the typed factories below add the rest, leaving
// others at ExpectedParam's defaults.
ExpectedParam Row(PF_ParamType type, const std::string& label, A_long id, PF_ParamFlags flags)
{
    ExpectedParam row;
    row.type = type;
    row.label = label;
    row.disk_id = id;
    row.flags = flags;
    return row;
}

}  // namespace

// Only paths carry index_argument; every other factory leaves it at the row's default, which
// ExpectDefinition still compares.
ExpectedParam Path(const std::string& label, A_long id, PF_ParamFlags flags, PF_ParamIndex index_argument)
{
    ExpectedParam row = Row(PF_Param_PATH, label, id, flags);
    row.index_argument = index_argument;
    return row;
}

ExpectedParam Layer(const std::string& label, A_long id, PF_ParamFlags flags)
{
    return Row(PF_Param_LAYER, label, id, flags);
}

ExpectedParam GroupStart(const std::string& label, A_long id)
{
    return Row(PF_Param_GROUP_START, label, id, 0);
}

// A group end has no label of its own, only the id.
ExpectedParam GroupEnd(A_long id)
{
    return Row(PF_Param_GROUP_END, "", id, 0);
}

ExpectedParam Slider(const std::string& label, A_long id, PF_ParamFlags flags, A_long dflt, A_long valid_min,
                     A_long valid_max, A_long slider_min, A_long slider_max)
{
    ExpectedParam row = Row(PF_Param_SLIDER, label, id, flags);
    row.dflt = dflt;
    row.valid_min = valid_min;
    row.valid_max = valid_max;
    row.slider_min = slider_min;
    row.slider_max = slider_max;
    return row;
}

ExpectedParam Float(const std::string& label, A_long id, PF_ParamFlags flags, double dflt, double valid_min,
                    double valid_max, double slider_min, double slider_max, bool percent)
{
    ExpectedParam row = Row(PF_Param_FLOAT_SLIDER, label, id, flags);
    row.dflt = dflt;
    row.valid_min = valid_min;
    row.valid_max = valid_max;
    row.slider_min = slider_min;
    row.slider_max = slider_max;
    row.percent = percent;
    return row;
}

ExpectedParam Angle(const std::string& label, A_long id, PF_ParamFlags flags, int degrees)
{
    ExpectedParam row = Row(PF_Param_ANGLE, label, id, flags);
    row.dflt = degrees;
    return row;
}

// Whole numbers kept in dflt and dflt_y; ExpectedRecord scales them to fixed, so 50 becomes
// 3276800.
ExpectedParam Point(const std::string& label, A_long id, PF_ParamFlags flags, int x_percent, int y_percent)
{
    ExpectedParam row = Row(PF_Param_POINT, label, id, flags);
    row.dflt = x_percent;
    row.dflt_y = y_percent;
    return row;
}

// Stored as 1 or 0 so the record's value and dephault come out as exactly those.
ExpectedParam Checkbox(const std::string& label, A_long id, PF_ParamFlags flags, bool on)
{
    ExpectedParam row = Row(PF_Param_CHECKBOX, label, id, flags);
    row.dflt = on ? 1 : 0;
    return row;
}

ExpectedParam Popup(const std::string& label, A_long id, PF_ParamFlags flags, A_short num_choices,
                    A_short dflt, const std::string& names)
{
    ExpectedParam row = Row(PF_Param_POPUP, label, id, flags);
    row.num_choices = num_choices;
    row.dflt = dflt;
    row.popup_names = names;
    return row;
}

PF_ParamDef ExpectedRecord(const ExpectedParam& row)
{
    PF_ParamDef def;
    // Zeroing first keeps every field and padding byte that the switch does not set at zero, which
    // the whole-record comparison in ExpectDefinition relies on.
    std::memset(&def, 0, sizeof(def));
    def.uu.id = row.disk_id;
    def.ui_flags = row.ui_flags;
    def.param_type = row.type;
    // Copying at most one byte less than the buffer keeps the last byte from the memset, so a long
    // label is cut short but still terminated.
    std::strncpy(def.name, row.label.c_str(), sizeof(def.name) - 1);
    def.flags = row.flags;
    switch (row.type) {
        case PF_Param_PATH:
            // A path's default is always 1 here, and ExpectDefinition checks for exactly that.
            def.u.path_d.dephault = 1;
            break;
        case PF_Param_LAYER:
            def.u.ld.dephault = PF_LayerDefault_NONE;
            break;
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<A_long>(row.dflt);
            def.u.sd.dephault = static_cast<A_long>(row.dflt);
            def.u.sd.valid_min = static_cast<A_long>(row.valid_min);
            def.u.sd.valid_max = static_cast<A_long>(row.valid_max);
            def.u.sd.slider_min = static_cast<A_long>(row.slider_min);
            def.u.sd.slider_max = static_cast<A_long>(row.slider_max);
            break;
        case PF_Param_FLOAT_SLIDER:
            // The value stays a double while the default and bounds are floats, so a default of
            // 0.1 gives a value of 0.1 and a dephault of the nearest float.
            def.u.fs_d.value = row.dflt;
            def.u.fs_d.dephault = static_cast<float>(row.dflt);
            def.u.fs_d.valid_min = static_cast<float>(row.valid_min);
            def.u.fs_d.valid_max = static_cast<float>(row.valid_max);
            def.u.fs_d.slider_min = static_cast<float>(row.slider_min);
            def.u.fs_d.slider_max = static_cast<float>(row.slider_max);
            // Precision 4 and curve tolerance 0.05 are the same for every float slider; only
            // display_flags depends on the row, 1 for a percent slider.
            def.u.fs_d.precision = 4;
            def.u.fs_d.display_flags = row.percent ? 1 : 0;
            def.u.fs_d.curve_tolerance = 0.05f;
            break;
        case PF_Param_ANGLE:
            // Whole degrees times one in fixed point, e.g. 45 gives 2949120; value and dephault
            // are the same number.
            def.u.ad.value = static_cast<PF_Fixed>(row.dflt) * kFixedOne;
            def.u.ad.dephault = def.u.ad.value;
            break;
        case PF_Param_POINT:
            def.u.td.x_value = def.u.td.x_dephault = static_cast<PF_Fixed>(row.dflt) * kFixedOne;
            def.u.td.y_value = def.u.td.y_dephault = static_cast<PF_Fixed>(row.dflt_y) * kFixedOne;
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = static_cast<A_long>(row.dflt);
            def.u.bd.dephault = static_cast<PF_Boolean>(row.dflt);
            break;
        case PF_Param_POPUP:
            // The popup's value is an A_long but its dephault an A_short, so the same default is
            // cast twice.
            def.u.pd.value = static_cast<A_long>(row.dflt);
            def.u.pd.dephault = static_cast<A_short>(row.dflt);
            def.u.pd.num_choices = row.num_choices;
            break;
        default:
            break;
    }
    return def;
}

void ExpectDefinition(const ExpectedParam& row, const quillet::host::ParamDefinition& actual, int index)
{
    // Every failure below carries the parameter's position and label, e.g. parameter 3 "Width".
    SCOPED_TRACE("parameter " + std::to_string(index) + " \"" + row.label + "\"");
    const PF_ParamDef expected = ExpectedRecord(row);
    const PF_ParamDef& got = actual.def;

    // The name is checked in its own field on ParamDefinition, not only through the fixed-size
    // name in the record.
    EXPECT_EQ(actual.name, row.label);
    EXPECT_EQ(got.param_type, expected.param_type);
    EXPECT_EQ(got.uu.id, expected.uu.id);
    EXPECT_EQ(got.flags, expected.flags);
    EXPECT_EQ(got.ui_flags, expected.ui_flags);
    // Set only by Path; for other rows both sides must hold the row's default.
    EXPECT_EQ(actual.index_argument, row.index_argument);

    switch (row.type) {
        case PF_Param_SLIDER:
            EXPECT_EQ(got.u.sd.value, expected.u.sd.value);
            EXPECT_EQ(got.u.sd.dephault, expected.u.sd.dephault);
            EXPECT_EQ(got.u.sd.valid_min, expected.u.sd.valid_min);
            EXPECT_EQ(got.u.sd.valid_max, expected.u.sd.valid_max);
            EXPECT_EQ(got.u.sd.slider_min, expected.u.sd.slider_min);
            EXPECT_EQ(got.u.sd.slider_max, expected.u.sd.slider_max);
            break;
        case PF_Param_FLOAT_SLIDER:
            EXPECT_EQ(got.u.fs_d.value, expected.u.fs_d.value);
            EXPECT_EQ(got.u.fs_d.dephault, expected.u.fs_d.dephault);
            EXPECT_EQ(got.u.fs_d.valid_min, expected.u.fs_d.valid_min);
            EXPECT_EQ(got.u.fs_d.valid_max, expected.u.fs_d.valid_max);
            EXPECT_EQ(got.u.fs_d.slider_min, expected.u.fs_d.slider_min);
            EXPECT_EQ(got.u.fs_d.slider_max, expected.u.fs_d.slider_max);
            EXPECT_EQ(got.u.fs_d.precision, expected.u.fs_d.precision);
            EXPECT_EQ(got.u.fs_d.display_flags, expected.u.fs_d.display_flags);
            EXPECT_EQ(got.u.fs_d.curve_tolerance, expected.u.fs_d.curve_tolerance);
            // Fields with no column in the row must stay zero.
            EXPECT_EQ(got.u.fs_d.fs_flags, 0u);
            EXPECT_EQ(got.u.fs_d.phase, 0.0);
            break;
        case PF_Param_ANGLE:
            EXPECT_EQ(got.u.ad.value, expected.u.ad.value);
            EXPECT_EQ(got.u.ad.dephault, expected.u.ad.dephault);
            break;
        case PF_Param_POINT:
            EXPECT_EQ(got.u.td.x_value, expected.u.td.x_value);
            EXPECT_EQ(got.u.td.y_value, expected.u.td.y_value);
            EXPECT_EQ(got.u.td.x_dephault, expected.u.td.x_dephault);
            EXPECT_EQ(got.u.td.y_dephault, expected.u.td.y_dephault);
            EXPECT_EQ(got.u.td.restrict_bounds, 0);
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(got.u.bd.value, expected.u.bd.value);
            EXPECT_EQ(got.u.bd.dephault, expected.u.bd.dephault);
            // An empty text beside the box, not a missing one.
            EXPECT_EQ(actual.checkbox_text, "");
            break;
        case PF_Param_POPUP:
            EXPECT_EQ(got.u.pd.value, expected.u.pd.value);
            EXPECT_EQ(got.u.pd.dephault, expected.u.pd.dephault);
            EXPECT_EQ(got.u.pd.num_choices, expected.u.pd.num_choices);
            EXPECT_EQ(actual.popup_names, row.popup_names);
            break;
        case PF_Param_PATH:
            // No path is chosen at registration, so path_id must be 0.
            EXPECT_EQ(got.u.path_d.path_id, 0u);
            EXPECT_EQ(got.u.path_d.dephault, 1);
            break;
        case PF_Param_LAYER:
            EXPECT_EQ(got.u.ld.dephault, PF_LayerDefault_NONE);
            break;
        default:
            break;
    }

    // Compares every byte, padding included, so any field the checks above skip must match the
    // zeroed expected record too.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(PF_ParamDef)), 0)
        << "a field the table does not name is not zero";
}

// Joins with '|' and puts none at the ends: {"A", "B", "C"} gives "A|B|C", and an empty list gives
// "".
std::string JoinChoices(const std::vector<std::string>& entries)
{
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) joined += '|';
        joined += entries[i];
    }
    return joined;
}

std::string PadRight(const std::string& text, size_t width)
{
    // Text at least as long as width comes back unchanged, never cut; "ab" padded to 4 gives "ab"
    // followed by two spaces.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace quillet::test
