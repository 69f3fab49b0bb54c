// The fill effect's parameter definitions, as the module hands them to the
// host, against the reference table.
#include "ExpectedParams.h"
#include "ModuleUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillet::test {
namespace {

// Each time-sampling entry is padded to 26 characters, so six entries and five bars make the 161
// characters the second test checks.
const size_t kNameWidth = 26;

std::string FillTimeSamplingNames()
{
    return JoinChoices({PadRight("Still frame", kNameWidth), PadRight("Play once", kNameWidth),
                        PadRight("Loop", kNameWidth), PadRight("Random still frame", kNameWidth),
                        PadRight("Random animated", kNameWidth), PadRight("Full random", kNameWidth)});
}

std::string BlendingModeNames()
{
    // The list holds 30 entries while the row declares 36 choices; the second test checks both
    // counts as they stand.
    return JoinChoices({"BEHIND",       "IN_FRONT",    "DISSOLVE",     "ADD",           "MULTIPLY",
                        "SCREEN",       "OVERLAY",     "SOFT_LIGHT",   "HARD_LIGHT",    "DARKEN",
                        "LIGHTEN",      "DIFFERENCE",  "HUE",          "SATURATION",    "COLOR",
                        "LUMINOSITY",   "COLOR_DODGE", "COLOR_BURN",   "EXCLUSION",     "DIFFERENCE2",
                        "COLOR_DODGE2", "COLOR_BURN2", "LINEAR_DODGE", "LINEAR_BURN",   "LINEAR_LIGHT",
                        "VIVID_LIGHT",  "PIN_LIGHT",   "HARD_MIX",     "LIGHTER_COLOR", "DARKER_COLOR"});
}

// Parameters 1 to 43 in the order added.
std::vector<ExpectedParam> FillTable()
{
    // Each row's disk id equals its position in the table, and the rows must follow the order in
    // which the module calls add_param.
    return {
        Path("Mask Path 1", 1, 0x40, 1),
        Layer("Quillet_Fill", 2, 0x40),
        Slider("Random seed", 3, 0x40, 1, 1, 100000, 1, 100000),
        GroupStart("Quillet_Fill settings", 4),
        Slider("Distance", 5, 0x40, 100, 10, 1000, 1, 1000),
        Slider("Repeat brush in place", 6, 0x40, 1, 1, 20, 1, 20),
        Popup("Time sampling: ", 7, 0x40, 6, 1, FillTimeSamplingNames()),
        Slider("Frame selector", 8, 0x40, 0, 0, 100000, 0, 100000),
        Point("Anchor", 9, 0x40, 50, 50),
        Checkbox("Follow mask", 10, 0x40, true),
        Angle("Grid angle", 11, 0x60, 45),
        GroupEnd(12),
        GroupStart("Geometry settings", 13),
        Float("Scale", 14, 0x40, 100, 0, 500, 0, 100),
        Checkbox("Follow alpha", 15, 0x40, true),
        Float("Gamma for scale", 16, 0x40, 1, 0, 5, 0, 5),
        Angle("Rotation", 17, 0x60, 0),
        Checkbox("Follow alpha", 18, 0x40, true),
        Float("Gamma for rotation", 19, 0x40, 1, 0, 5, 0, 5),
        Float("Opacity", 20, 0x40, 100, 0, 100, 0, 100),
        Checkbox("Follow alpha", 21, 0x40, true),
        Float("Gamma for opacity", 22, 0x40, 1, 0, 5, 0, 5),
        Float("Gamma for position", 23, 0x40, 1, 0, 5, 0, 5),
        GroupEnd(24),
        Popup("Blending mode: ", 25, 0x40, 36, 2, BlendingModeNames()),
        GroupStart("Randomness", 26),
        Float("Scale random", 27, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Follow alpha", 28, 0x40, true),
        Float("Rotation random", 29, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Follow alpha", 30, 0x40, true),
        Float("Opacity random", 31, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Follow alpha", 32, 0x40, true),
        Float("Position random", 33, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Follow alpha", 34, 0x40, true),
        Slider("Time step", 35, 0x40, 1, 0, 10000, 0, 100),
        Checkbox("Interpolate", 36, 0x40, false),
        GroupEnd(37),
        Float("Alpha boost", 38, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Composite on original ", 39, 0x40, false),
        GroupStart("Motion blur", 40),
        Checkbox("Motion Blur", 41, 0, false),
        Float("Motion Blur amount", 42, 0, 180, -720, 720, -720, 720),
        GroupEnd(43),
    };
}

// Guards against a parameter added out of order, with a wrong field, or a
// non-zero field the table does not name; and against a wrong count.
TEST(FillParams, EveryDefinitionMatchesTheTable)
{
    const std::vector<ExpectedParam> table = FillTable();
    // A wrong row count would make the loop below compare against the wrong definitions, so the
    // test stops here first.
    ASSERT_EQ(table.size(), 43u);

    // As the stand-in host holds them after loading the module; loading also
    // checks the global flags against the PiPL and num_params against the
    // parameters added.
    const std::vector<ParamDefinition>& definitions = FillDescription().definitions;
    // There is one definition more than there are rows: entry 0 is never compared, and row i goes
    // with entry i + 1.
    ASSERT_EQ(definitions.size(), 44u);
    for (size_t i = 0; i < table.size(); ++i) {
        ExpectDefinition(table[i], definitions[i + 1], static_cast<int>(i) + 1);
        EXPECT_EQ(definitions[i + 1].def.uu.id, static_cast<A_long>(i) + 1) << "disk id equals the index";
    }
    // Loading runs several commands; each report must end with no outstanding request and no
    // recorded problem.
    for (const quillet::host::CommandReport& report : FillDescription().reports) {
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
        EXPECT_TRUE(report.problems.empty()) << report.Summary();
    }
}

// Guards against trimmed padding in the time sampling names: 6 names of 26
// characters and 5 bars, the last name ending in its blanks.
TEST(FillParams, TimeSamplingNamesAre161CharactersOfPaddedNames)
{
    const std::vector<ParamDefinition>& definitions = FillDescription().definitions;
    ASSERT_EQ(definitions.size(), 44u);
    // Entry 7 is the "Time sampling: " popup, the row with disk id 7.
    const ParamDefinition& time_sampling = definitions[7];
    EXPECT_EQ(time_sampling.name, "Time sampling: ");
    EXPECT_EQ(time_sampling.popup_names.size(), 161u);
    // Offset 135 is five padded entries plus their five bars (5 × 27), so the suffix is the last
    // entry with its 15 trailing blanks.
    EXPECT_EQ(time_sampling.popup_names.substr(135), "Full random               ");
    EXPECT_EQ(time_sampling.def.u.pd.num_choices, 6);

    const ParamDefinition& blending = definitions[25];
    EXPECT_EQ(blending.def.u.pd.num_choices, 36);
    // The bars plus one give the entry count, here 30 against the 36 the record declares.
    EXPECT_EQ(std::count(blending.popup_names.begin(), blending.popup_names.end(), '|') + 1, 30);
}

// One add_param refusal: the call number refused (counted from 1), the definitions expected to be
// recorded, the expected result, and the num_params expected afterwards.
struct AddParamFailure {
    int failing_call;
    size_t added;
    PF_Err result;
    A_long num_params;
};

// Names the case in gtest failure output instead of a byte dump.
void PrintTo(const AddParamFailure& c, std::ostream* os)
{
    *os << "add_param call " << c.failing_call << " fails";
}

class FillParamsFailure : public ::testing::TestWithParam<AddParamFailure> {};

// Guards against setup going on after a refused definition (or stopping at
// the first, whose answer is not examined), and against num_params being set
// on failure.
TEST_P(FillParamsFailure, StopsAtTheFirstRefusalAfterTheFirstDefinition)
{
    const AddParamFailure& c = GetParam();
    // The fake host refuses only call number failing_call, with PF_Err_INVALID_INDEX; a refused
    // call records nothing.
    const ParamsSetupRun run = RunParamsSetup(FillEntryPoint(), c.failing_call, PF_Err_INVALID_INDEX);

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.added.size(), c.added);
    // On success all 43 calls are made; on failure the module stops at the refused call, so the
    // call count equals its number.
    EXPECT_EQ(run.add_param_calls, c.result == PF_Err_NONE ? 43 : c.failing_call);
    EXPECT_EQ(run.num_params, c.num_params);
    if (!run.added.empty()) {
        // The last recorded definition is the one just before the refused call, for example id 9
        // when call 10 fails.
        EXPECT_EQ(run.added.back().def.uu.id, c.result == PF_Err_NONE ? 43 : c.failing_call - 1);
    }
}

// When call 1 is refused, setup still succeeds because that answer is not examined; 42 of the 43
// definitions are recorded and num_params is 44. Calls 10 and 43 end setup with the error and
// leave num_params unset.
INSTANTIATE_TEST_SUITE_P(Calls, FillParamsFailure,
                         ::testing::Values(AddParamFailure{1, 42, PF_Err_NONE, 44},
                                           AddParamFailure{10, 9, PF_Err_INVALID_INDEX, kNumParamsUnset},
                                           AddParamFailure{43, 42, PF_Err_INVALID_INDEX, kNumParamsUnset}),
                         [](const ::testing::TestParamInfo<AddParamFailure>& info) {
                             // Test names come from the refused call number, for example Call10.
                             return "Call" + std::to_string(info.param.failing_call);
                         });

}  // namespace
}  // namespace quillet::test
