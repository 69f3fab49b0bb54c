// A parameter as the module declared it, copied out of module memory.
#pragma once

#include "hostapi/HostEffect.h"

#include <string>

namespace quillet::host {

struct ParamDefinition {
    /// The definition as added (and later changed by PF_UpdateParamUI). Its
    /// string pointers (popup names, checkbox text) are NULL here: the texts
    /// live in `popup_names` and `checkbox_text`.
    PF_ParamDef def{};
    std::string name;                   // the label, trailing blanks kept
    std::string popup_names;            // PF_Param_POPUP: the '|'-separated entries
    std::string checkbox_text;          // PF_Param_CHECKBOX: text beside the box
    PF_ParamIndex index_argument = -1;  // the index the module passed to add_param
};

}  // namespace quillet::host
