/*
 * Checks the JSON and text lines that the describe command prints for plugin parameters and for a
 * module's header. Each parameter is built by Definition with the fields every line shares, given
 * its type's own values, and then passed to DescribeParameterJson with its position in the case
 * table as the index. Key sets are compared as sets, so the test fixes which keys appear and not
 * their order. The header test fills a ModuleDescription and checks DescribeHeaderJson's top-level
 * keys, its pipl keys and a few values copied through.
 */
#include "tools/quillet-render/DescribeCommand.h"

#include <gtest/gtest.h>

#include <set>

namespace quillet::cli {
namespace {

using json = nlohmann::ordered_json;

// Collects an object's top-level keys into a set. Their order is dropped, so the comparisons below
// ignore the order the describer writes them in.
std::set<std::string> Keys(const json& object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(it.key());
    }
    return keys;
}

// Every definition gets PF_ParamFlag_SUPERVISE. This is why the text line at the end expects flags
// 0x40.
host::ParamDefinition Definition(PF_ParamType type, const char* label, A_long id)
{
    host::ParamDefinition definition;
    definition.def.param_type = type;
    definition.def.uu.id = id;
    definition.def.flags = PF_ParamFlag_SUPERVISE;
    definition.name = label;
    return definition;
}

// The keys every line carries. Group start and group end lines carry these and nothing more.
const std::set<std::string> kCommon = {"index", "label", "type", "id", "flags", "ui_flags"};

// Takes the set by value, so each case gets its own keys with the common ones merged in.
std::set<std::string> With(std::set<std::string> keys)
{
    keys.insert(kCommon.begin(), kCommon.end());
    return keys;
}

// Guards against the --json keys drifting: other tools read them, so each
// type must show exactly its keys, with defaults in the units users see.
TEST(DescribeJson, EachTypeShowsExactlyItsKeys)
{
    host::ParamDefinition slider = Definition(PF_Param_SLIDER, "Repetition", 4);
    // Fields in order are value, two strings, valid_min 0, valid_max 5000, slider_min 1,
    // slider_max 5000 and default 20, which is what the text line below expects.
    slider.def.u.sd = PF_SliderDef{20, {}, {}, 0, 5000, 1, 5000, 20};
    host::ParamDefinition fs = Definition(PF_Param_FLOAT_SLIDER, "Alpha boost", 346);
    fs.def.u.fs_d.dephault = 12.5f;
    fs.def.u.fs_d.valid_max = 100;
    fs.def.u.fs_d.precision = 4;
    fs.def.u.fs_d.display_flags = PF_ValueDisplayFlag_PERCENT;
    host::ParamDefinition angle = Definition(PF_Param_ANGLE, "Grid angle", 11);
    // Angles and points are 16.16 fixed point, so 45 << 16 must come out as 45.0, and the point as
    // [50.0, 25.0].
    angle.def.u.ad.dephault = 45 << 16;
    host::ParamDefinition point = Definition(PF_Param_POINT, "Anchor", 9);
    point.def.u.td.x_dephault = 50 << 16;
    point.def.u.td.y_dephault = 25 << 16;
    host::ParamDefinition popup = Definition(PF_Param_POPUP, "Mode:", 561);
    popup.def.u.pd.dephault = 1;
    popup.def.u.pd.num_choices = 2;
    popup.popup_names = "2D|3D";
    host::ParamDefinition checkbox = Definition(PF_Param_CHECKBOX, "Follow mask", 10);
    checkbox.def.u.bd.dephault = 1;
    host::ParamDefinition path = Definition(PF_Param_PATH, "Mask Path 1", 1);
    path.def.u.path_d.dephault = 1;
    host::ParamDefinition layer = Definition(PF_Param_LAYER, "Brush", 2);
    host::ParamDefinition group = Definition(PF_Param_GROUP_START, "Randomness", 335);
    host::ParamDefinition end = Definition(PF_Param_GROUP_END, "", 342);
    // PF_PUI_DISABLED is what the ui_flags check of 0x20 below relies on.
    end.def.ui_flags = PF_PUI_DISABLED;

    struct Case {
        const host::ParamDefinition* definition;
        const char* type;
        std::set<std::string> keys;
        // Null marks a type that has no "default" key, and for it the default comparison is
        // skipped.
        json expected_default;
    };
    const std::vector<Case> cases = {
        {&slider, "PF_Param_SLIDER", With({"default", "valid_min", "valid_max", "slider_min", "slider_max"}),
         20},
        {&fs, "PF_Param_FLOAT_SLIDER",
         With(
             {"default", "valid_min", "valid_max", "slider_min", "slider_max", "precision", "display_flags"}),
         12.5},
        {&angle, "PF_Param_ANGLE", With({"default"}), 45.0},
        {&point, "PF_Param_POINT", With({"default"}), json::array({50.0, 25.0})},
        {&popup, "PF_Param_POPUP", With({"default", "num_choices", "choices"}), 1},
        {&checkbox, "PF_Param_CHECKBOX", With({"default"}), 1},
        {&path, "PF_Param_PATH", With({"default"}), 1},
        {&layer, "PF_Param_LAYER", With({"default"}), 0},
        {&group, "PF_Param_GROUP_START", kCommon, nullptr},
        {&end, "PF_Param_GROUP_END", kCommon, nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The loop position doubles as the index, and it is checked back through "index".
        const json line = DescribeParameterJson(*c.definition, static_cast<int>(i));
        EXPECT_EQ(Keys(line), c.keys) << c.type;
        EXPECT_EQ(line["type"], c.type);
        EXPECT_EQ(line["index"], i);
        EXPECT_EQ(line["label"], c.definition->name);
        EXPECT_EQ(line["id"], c.definition->def.uu.id);
        if (!c.expected_default.is_null()) {
            EXPECT_EQ(line["default"], c.expected_default) << c.type;
        }
    }
    // An arbitrary index shows that choices and num_choices come from the definition and not from
    // the position.
    const json popup_line = DescribeParameterJson(popup, 563);
    EXPECT_EQ(popup_line["choices"], "2D|3D");
    EXPECT_EQ(popup_line["num_choices"], 2);
    EXPECT_EQ(DescribeParameterJson(fs, 1)["display_flags"], 1);
    EXPECT_EQ(DescribeParameterJson(end, 1)["ui_flags"], 0x20);
    // A type number with no name falls back to "unknown" followed by the number in parentheses.
    EXPECT_EQ(ParamTypeName(99), "unknown (99)");

    // The text form lists the same fields as the JSON on one line, with flags and ui_flags in hex.
    const std::string text = DescribeParameterText(slider, 4);
    EXPECT_EQ(text,
              "4 \"Repetition\" PF_Param_SLIDER id 4 flags 0x40 ui_flags 0x0 default 20 valid_min 0 "
              "valid_max 5000 slider_min 1 slider_max 5000");
}

// Guards against the header line losing a PiPL property or a flag word.
TEST(DescribeJson, HeaderCarriesPiplFlagsVersionAndAbout)
{
    host::ModuleDescription description;
    description.pipl.kind = "eFKT";
    description.pipl.name = "Quillet";
    description.pipl.pvr_major = 2;
    description.pipl.svr_major = 13;
    description.pipl.svr_minor = 27;
    description.pipl.global_flags2 = 0x8000003;
    description.my_version = 0x80001;
    description.out_flags = 0x2000002;
    description.out_flags2 = 0x8000003;
    description.about = "Kyv Quillet, v1.9.18\r\rdescription";
    const json header = DescribeHeaderJson(description);
    EXPECT_EQ(Keys(header),
              (std::set<std::string>{"pipl", "out_flags", "out_flags2", "my_version", "about"}));
    EXPECT_EQ(Keys(header["pipl"]), (std::set<std::string>{"kind", "name", "catg", "8664", "ePVR", "eSVR",
                                                           "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"}));
    EXPECT_EQ(header["pipl"]["eSVR"], json::array({13, 27}));
    EXPECT_EQ(header["pipl"]["eGL2"], 0x8000003);
    EXPECT_EQ(header["my_version"], 0x80001);
    EXPECT_EQ(header["about"], description.about);
}

}  // namespace
}  // namespace quillet::cli
