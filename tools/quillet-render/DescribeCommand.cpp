/*
 * Loads a module, asks the host to describe it, and prints what the module declares, either as
 * JSON lines or as lines for people. ordered_json keeps insertion order, so each key appears in
 * the order it is assigned here. The text form builds the same JSON for each parameter and prints
 * the type-specific keys in a fixed order, so both forms carry the same values. After printing,
 * every command report from the description is checked. Any report with an error, a leak or a
 * problem is listed on stderr and makes the status kExitRenderFailed, even though the description
 * has already been written.
 */
#include "tools/quillet-render/DescribeCommand.h"

#include "tools/quillet-render/ExitCodes.h"

#include <sstream>

namespace quillet::cli {

// Keys keep the documented order in the output.
using json = nlohmann::ordered_json;

namespace {

double FixedToDouble(PF_Fixed value)
{
    // Reads the value as having 16 fraction bits. For example, 5898240 / 65536 gives 90.0, and
    // -32768 gives -0.5.
    return value / 65536.0;
}

std::string Hex(long long value)
{
    std::ostringstream out;
    // The value is narrowed to 32 unsigned bits before printing, so -1 prints as 0xffffffff and
    // any bits above 32 are dropped.
    out << "0x" << std::hex << static_cast<unsigned long long>(static_cast<std::uint32_t>(value));
    return out.str();
}

/// The About text on one line: the module separates its lines with '\r'.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Each '\r' or '\n' is replaced on its own, so "A\rB" becomes "A / B" and "A\r\nB" becomes
        // "A /  / B".
        out += (c == '\r' || c == '\n') ? std::string(" / ") : std::string(1, c);
    }
    return out;
}

}  // namespace

std::string ParamTypeName(PF_ParamType type)
{
    switch (type) {
        case PF_Param_LAYER:
            return "PF_Param_LAYER";
        case PF_Param_SLIDER:
            return "PF_Param_SLIDER";
        case PF_Param_FIX_SLIDER:
            return "PF_Param_FIX_SLIDER";
        case PF_Param_ANGLE:
            return "PF_Param_ANGLE";
        case PF_Param_CHECKBOX:
            return "PF_Param_CHECKBOX";
        case PF_Param_COLOR:
            return "PF_Param_COLOR";
        case PF_Param_POINT:
            return "PF_Param_POINT";
        case PF_Param_POPUP:
            return "PF_Param_POPUP";
        case PF_Param_NO_DATA:
            return "PF_Param_NO_DATA";
        case PF_Param_FLOAT_SLIDER:
            return "PF_Param_FLOAT_SLIDER";
        case PF_Param_PATH:
            return "PF_Param_PATH";
        case PF_Param_GROUP_START:
            return "PF_Param_GROUP_START";
        case PF_Param_GROUP_END:
            return "PF_Param_GROUP_END";
        default:
            // The numeric value is kept in the name so that types not listed above can still be
            // told apart, for example "unknown (99)".
            return "unknown (" + std::to_string(type) + ")";
    }
}

json DescribeHeaderJson(const host::ModuleDescription& description)
{
    const host::PiplInfo& p = description.pipl;
    json pipl = json::object();
    pipl["kind"] = p.kind;
    pipl["name"] = p.name;
    pipl["catg"] = p.category;
    pipl["8664"] = p.entry_point;
    // Version pairs become two-element arrays in the form [major, minor].
    pipl["ePVR"] = {p.pvr_major, p.pvr_minor};
    pipl["eSVR"] = {p.svr_major, p.svr_minor};
    pipl["eVER"] = p.version;
    pipl["eINF"] = p.info;
    pipl["eGLO"] = p.global_flags;
    pipl["eGL2"] = p.global_flags2;
    pipl["eMNA"] = p.match_name;
    pipl["aeFL"] = p.ae_flags;
    json header = json::object();
    header["pipl"] = pipl;
    header["out_flags"] = description.out_flags;
    header["out_flags2"] = description.out_flags2;
    header["my_version"] = description.my_version;
    header["about"] = description.about;
    return header;
}

json DescribeParameterJson(const host::ParamDefinition& definition, int index)
{
    const PF_ParamDef& def = definition.def;
    json line = json::object();
    line["index"] = index;
    line["label"] = definition.name;
    line["type"] = ParamTypeName(def.param_type);
    // uu.id is the parameter's disk id. It is output separately from the index, which counts from
    // 0 with the input layer first.
    line["id"] = def.uu.id;
    line["flags"] = def.flags;
    line["ui_flags"] = def.ui_flags;
    // Only the types listed below get extra keys. COLOR, FIX_SLIDER, NO_DATA and the group markers
    // carry no default in the output.
    switch (def.param_type) {
        case PF_Param_LAYER:
            line["default"] = def.u.ld.dephault;
            break;
        case PF_Param_SLIDER:
            line["default"] = def.u.sd.dephault;
            line["valid_min"] = def.u.sd.valid_min;
            line["valid_max"] = def.u.sd.valid_max;
            line["slider_min"] = def.u.sd.slider_min;
            line["slider_max"] = def.u.sd.slider_max;
            break;
        case PF_Param_FLOAT_SLIDER:
            line["default"] = def.u.fs_d.dephault;
            line["valid_min"] = def.u.fs_d.valid_min;
            line["valid_max"] = def.u.fs_d.valid_max;
            line["slider_min"] = def.u.fs_d.slider_min;
            line["slider_max"] = def.u.fs_d.slider_max;
            line["precision"] = def.u.fs_d.precision;
            line["display_flags"] = def.u.fs_d.display_flags;
            break;
        case PF_Param_ANGLE:
            // Angle defaults are fixed-point and are converted to plain degrees, so 90 << 16
            // becomes 90.0.
            line["default"] = FixedToDouble(def.u.ad.dephault);
            break;
        case PF_Param_CHECKBOX:
            // The checkbox default is cast to int so that JSON gets the number 0 or 1.
            line["default"] = static_cast<int>(def.u.bd.dephault);
            break;
        case PF_Param_POINT:
            line["default"] = {FixedToDouble(def.u.td.x_dephault), FixedToDouble(def.u.td.y_dephault)};
            break;
        case PF_Param_POPUP:
            line["default"] = def.u.pd.dephault;
            line["num_choices"] = def.u.pd.num_choices;
            // The popup names are passed through exactly as the module gave them, without being
            // split.
            line["choices"] = definition.popup_names;
            break;
        case PF_Param_PATH:
            line["default"] = def.u.path_d.dephault;
            break;
        default:
            break;
    }
    return line;
}

std::string DescribeParameterText(const host::ParamDefinition& definition, int index)
{
    const json line = DescribeParameterJson(definition, index);
    std::ostringstream out;
    // The label is quoted through a JSON dump, so quotes and control characters in it are escaped.
    // The type name is read back from the JSON line built above.
    out << index << " " << json(definition.name).dump() << " " << line["type"].get<std::string>() << " id "
        << definition.def.uu.id << " flags " << Hex(definition.def.flags) << " ui_flags "
        << Hex(definition.def.ui_flags);
    // This list fixes the order in text output regardless of the JSON insertion order, and keys
    // absent for a type are skipped. Flags are printed in hex here but stay decimal in the JSON.
    for (const char* key : {"default", "valid_min", "valid_max", "slider_min", "slider_max", "precision",
                            "display_flags", "num_choices", "choices"}) {
        if (line.contains(key)) {
            out << " " << key << " " << line[key].dump();
        }
    }
    return out.str();
}

int RunDescribe(const DescribeOptions& options, const ModuleSearch& search, std::ostream& out,
                std::ostream& err)
{
    std::shared_ptr<host::LoadedModule> module;
    try {
        // A failure to resolve or load the module is bad input (2). A failure while describing it,
        // below, counts as the module failing (3), and its message is prefixed with the module
        // path.
        module = host::LoadedModule::Load(ResolveModule(options.module, search));
    } catch (const std::exception& error) {
        err << "quillet-render: " << error.what() << "\n";
        return kExitBadInput;
    }

    host::ModuleDescription description;
    try {
        description = host::DescribeModule(module);
    } catch (const std::exception& error) {
        err << "quillet-render: " << module->path() << ": " << error.what() << "\n";
        return kExitRenderFailed;
    }

    if (options.json) {
        out << DescribeHeaderJson(description).dump() << "\n";
        for (std::size_t i = 0; i < description.definitions.size(); ++i) {
            out << DescribeParameterJson(description.definitions[i], static_cast<int>(i)).dump() << "\n";
        }
    } else {
        const host::PiplInfo& p = description.pipl;
        out << "Module: " << module->path() << "\n"
            << "PiPL: kind " << p.kind << ", name " << json(p.name).dump() << ", category "
            << json(p.category).dump() << ", entry point " << json(p.entry_point).dump() << ", ePVR "
            << p.pvr_major << "." << p.pvr_minor << ", eSVR " << p.svr_major << "." << p.svr_minor
            << ", eVER " << Hex(p.version) << ", eINF " << p.info << ", eGLO " << Hex(p.global_flags)
            << ", eGL2 " << Hex(p.global_flags2) << ", match name " << json(p.match_name).dump() << ", aeFL "
            << Hex(p.ae_flags) << "\n"
            << "my_version " << Hex(description.my_version) << ", out_flags " << Hex(description.out_flags)
            << ", out_flags2 " << Hex(description.out_flags2) << "\n"
            << "About: " << OneLine(description.about) << "\n"
            << "Parameters: " << description.definitions.size() << "\n";
        for (std::size_t i = 0; i < description.definitions.size(); ++i) {
            out << "  " << DescribeParameterText(description.definitions[i], static_cast<int>(i)) << "\n";
        }
    }

    int status = kExitOk;
    for (const host::CommandReport& report : description.reports) {
        // A report counts as failed if its result is not PF_Err_NONE, if it leaked something
        // obtained from the host, or if it listed any problem.
        if (report.result != PF_Err_NONE || report.Leaked() || !report.problems.empty()) {
            err << "quillet-render: " << report.Summary() << "\n";
            for (const std::string& item : report.outstanding) {
                err << "  outstanding: " << item << "\n";
            }
            for (const std::string& problem : report.problems) {
                err << "  problem: " << problem << "\n";
            }
            // The loop keeps going after a failure, so every failing report is listed, not only
            // the first.
            status = kExitRenderFailed;
        }
    }
    return status;
}

}  // namespace quillet::cli
