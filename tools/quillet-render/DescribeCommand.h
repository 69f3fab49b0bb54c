// `quillet-render describe MODULE [--json]`: what a module declares.
//
// With --json the output is JSON lines, for tools outside the project; the
// keys are fixed:
//   line 1: {"pipl": {...}, "out_flags": N, "out_flags2": N, "my_version": N,
//            "about": "..."}; "pipl" holds the properties under their PiPL
//            keys: "kind", "name", "catg", "8664", "ePVR" [major, minor],
//            "eSVR" [major, minor], "eVER", "eINF", "eGLO", "eGL2", "eMNA",
//            "aeFL".
//   then one line per parameter, index 0 (the input layer) first, with those
//   of these keys that apply to its type: index, label, type (the host's type
//   name, "PF_Param_FLOAT_SLIDER"), id (disk id), flags, ui_flags, default,
//   valid_min, valid_max, slider_min, slider_max, precision, display_flags,
//   num_choices, choices (the names string as given).
// Defaults are in the units a user sees: angles in degrees, points in percent
// of the layer ([x, y]), popups 1-based, checkboxes 0 or 1.
#pragma once

#include "host/runtime/Host.h"
#include "tools/quillet-render/ModuleResolver.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace quillet::cli {

struct DescribeOptions {
    std::string module;
    bool json = false;
};

/// Runs the command; returns the exit code (ExitCodes.h).
int RunDescribe(const DescribeOptions& options, const ModuleSearch& search, std::ostream& out,
                std::ostream& err);

/// "PF_Param_SLIDER" for PF_Param_SLIDER; "unknown (N)" for others.
std::string ParamTypeName(PF_ParamType type);

nlohmann::ordered_json DescribeHeaderJson(const host::ModuleDescription& description);
nlohmann::ordered_json DescribeParameterJson(const host::ParamDefinition& definition, int index);

/// One line for people, e.g. 4 "Repetition" PF_Param_SLIDER id 4 ...
std::string DescribeParameterText(const host::ParamDefinition& definition, int index);

}  // namespace quillet::cli
