// Expected parameter definitions written as table rows, and the comparison
// of a row with what a module handed to add_param.
#pragma once

#include "host/runtime/ParamDefinition.h"
#include "hostapi/HostEffect.h"

#include <string>
#include <vector>

namespace quillet::test {

struct ExpectedParam {
    PF_ParamType type = PF_Param_GROUP_END;
    std::string label;
    A_long disk_id = 0;
    PF_ParamFlags flags = 0;
    PF_ParamUIFlags ui_flags = 0;
    double dflt = 0;    // slider, float slider, checkbox 0/1, popup choice, angle in degrees, point x percent
    double dflt_y = 0;  // point y percent
    double valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0;
    bool percent = false;
    A_short num_choices = 0;
    std::string popup_names;
    PF_ParamIndex index_argument = -1;
};

// Row builders, one per parameter type, in the order of the tables' columns.
ExpectedParam Path(const std::string& label, A_long id, PF_ParamFlags flags, PF_ParamIndex index_argument);
ExpectedParam Layer(const std::string& label, A_long id, PF_ParamFlags flags);
ExpectedParam GroupStart(const std::string& label, A_long id);
ExpectedParam GroupEnd(A_long id);
ExpectedParam Slider(const std::string& label, A_long id, PF_ParamFlags flags, A_long dflt, A_long valid_min,
                     A_long valid_max, A_long slider_min, A_long slider_max);
ExpectedParam Float(const std::string& label, A_long id, PF_ParamFlags flags, double dflt, double valid_min,
                    double valid_max, double slider_min, double slider_max, bool percent = false);
ExpectedParam Angle(const std::string& label, A_long id, PF_ParamFlags flags, int degrees = 0);
ExpectedParam Point(const std::string& label, A_long id, PF_ParamFlags flags, int x_percent = 0,
                    int y_percent = 0);
ExpectedParam Checkbox(const std::string& label, A_long id, PF_ParamFlags flags, bool on);
ExpectedParam Popup(const std::string& label, A_long id, PF_ParamFlags flags, A_short num_choices,
                    A_short dflt, const std::string& names);

inline constexpr bool kPercent = true;

// The record a host should receive for the row: every field the row does
// not name is zero, and the string pointers are left NULL (their texts are
// compared apart).
PF_ParamDef ExpectedRecord(const ExpectedParam& row);

// Compares field by field (with the parameter index in each message), then
// the whole record byte for byte so that a stray non-zero field shows too.
void ExpectDefinition(const ExpectedParam& row, const quillet::host::ParamDefinition& actual, int index);

// Popup entries joined by '|'; the padded form pads each entry with blanks
// to `width` characters.
std::string JoinChoices(const std::vector<std::string>& entries);
std::string PadRight(const std::string& text, size_t width);

}  // namespace quillet::test
