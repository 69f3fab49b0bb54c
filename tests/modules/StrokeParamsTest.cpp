// The stroke effect's parameter definitions, as the module hands them to the
// host, against the reference table.
#include "ExpectedParams.h"
#include "ModuleUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quillet::test {
namespace {

std::string StrokeTimeSamplingNames()
{
    const size_t kWidth = 26;
    return JoinChoices({PadRight("Still frame", kWidth), PadRight("Play once", kWidth),
                        PadRight("Loop", kWidth), PadRight("Random still frame", kWidth),
                        PadRight("Random animated", kWidth), PadRight("Full random", kWidth), "(-",
                        PadRight("From 0 to selection", kWidth),
                        PadRight("From 0 to selection (loop)", kWidth), "(-", "Loop (random start)"});
}

std::string BlendingModeNames()
{
    return JoinChoices({"BEHIND",       "IN_FRONT",    "DISSOLVE",     "ADD",           "MULTIPLY",
                        "SCREEN",       "OVERLAY",     "SOFT_LIGHT",   "HARD_LIGHT",    "DARKEN",
                        "LIGHTEN",      "DIFFERENCE",  "HUE",          "SATURATION",    "COLOR",
                        "LUMINOSITY",   "COLOR_DODGE", "COLOR_BURN",   "EXCLUSION",     "DIFFERENCE2",
                        "COLOR_DODGE2", "COLOR_BURN2", "LINEAR_DODGE", "LINEAR_BURN",   "LINEAR_LIGHT",
                        "VIVID_LIGHT",  "PIN_LIGHT",   "HARD_MIX",     "LIGHTER_COLOR", "DARKER_COLOR"});
}

ExpectedParam Disabled(ExpectedParam row)
{
    row.ui_flags = 0x20;
    return row;
}

// Parameters 1 to 565 in the order added; index i of the result is
// parameter i + 1.
std::vector<ExpectedParam> StrokeTable()
{
    std::vector<ExpectedParam> rows = {
        Path("Mask Path 1", 1, 0x40, 1),
        Layer("Brush", 2, 0x40),
        GroupStart("Brush settings", 3),
        Slider("Repetition", 4, 0x40, 20, 0, 5000, 1, 5000),
        Popup("Time sampling: ", 5, 0x40, 8, 1, StrokeTimeSamplingNames()),
        Slider("Frame selector", 6, 0x40, 0, 0, 1000000, 0, 1000000),
        GroupEnd(7),
        GroupStart("Basic settings", 8),
        GroupStart("Start settings", 9),
        Point("Anchor at start", 348, 0x40),
        Float("Z at start", 451, 0x40, 0, -30000, 30000, -1000, 1000),
        Float("Scale at start", 10, 0x40, 100, 0, 500, 0, 100),
        Angle("Rotation at start", 11, 0x60),
        Float("Opacity at start", 12, 0x40, 100, 0, 100, 0, 100),
        Float("Out_influence at start", 13, 0x40, 100, 0, 200, 0, 200, kPercent),
        GroupEnd(14),
        GroupStart("Middle settings", 15),
        Point("Anchor in middle", 349, 0x40),
        Float("Z in middle", 452, 0x40, 0, -30000, 30000, -1000, 1000),
        Float("Scale in middle", 16, 0x40, 100, 0, 500, 0, 100),
        Angle("Rotation in middle", 17, 0x60),
        Float("Opacity in middle", 18, 0x40, 100, 0, 100, 0, 100),
        Float("In_influence in middle", 19, 0x40, 100, 0, 200, 0, 200, kPercent),
        Float("Out_influence in middle", 20, 0x40, 100, 0, 200, 0, 200, kPercent),
        GroupEnd(21),
        GroupStart("End settings", 22),
        Point("Anchor at end", 350, 0x40),
        Float("Z at end", 453, 0x40, 0, -30000, 30000, -1000, 1000),
        Float("Scale at end", 23, 0x40, 100, 0, 500, 0, 100),
        Angle("Rotation at end", 24, 0x60),
        Float("Opacity at end", 25, 0x40, 100, 0, 100, 0, 100),
        Float("In_influence at end", 26, 0x40, 100, 0, 200, 0, 200, kPercent),
        GroupEnd(27),
        GroupEnd(28),
        GroupStart("Advanced settings", 29),
    };

    for (int n = 1; n <= 100; ++n) {
        const std::string number = std::to_string(n);
        rows.push_back(Point("Anchor at point " + number, 353 + n, 0x40));
        rows.push_back(Float("Z at point " + number, 354 + n, 0x40, 0, -30000, 30000, -1000, 1000));
        rows.push_back(Float("Scale at point " + number, 27 + 3 * n, 0x40, 100, 0, 100, 0, 100));
        rows.push_back(Angle("Rotation at point " + number, 28 + 3 * n, 0x60));
        rows.push_back(Float("Opacity at point " + number, 29 + 3 * n, 0x40, 100, 0, 100, 0, 100));
    }

    const std::vector<ExpectedParam> tail = {
        GroupEnd(330),
        Checkbox("Use cosine interpolation", 331, 0x40, true),
        Checkbox("Relative position", 332, 0x40, true),
        Checkbox("Auto-orient", 333, 0x40, true),
        Popup("Blending mode: ", 334, 0x40, 36, 2, BlendingModeNames()),
        GroupStart("Randomness", 335),
        Float("Rotation random", 336, 0x40, 0, 0, 100, 0, 100, kPercent),
        Float("Position random", 337, 0x40, 0, 0, 100, 0, 100, kPercent),
        Float("Scale random", 338, 0x40, 0, 0, 100, 0, 100, kPercent),
        Float("Opacity random", 339, 0x40, 0, 0, 100, 0, 100, kPercent),
        Slider("Time step", 340, 0x40, 1, 0, 100, 0, 100),
        Checkbox("Interpolate", 341, 0x40, false),
        GroupEnd(342),
        Float("Start point", 343, 0x40, 0, 0, 100, 0, 100, kPercent),
        Float("End point", 344, 0x40, 100, 0, 100, 0, 100, kPercent),
        Angle("Offset", 345, 0x40),
        Float("Reveal start", 563, 0x40, 0, 0, 100, 0, 100, kPercent),
        Float("Reveal end", 564, 0x40, 100, 0, 100, 0, 100, kPercent),
        Float("Alpha boost", 346, 0x40, 0, 0, 100, 0, 100, kPercent),
        Checkbox("Composite on original ", 347, 0x40, false),
        Popup("Mode:", 554, 0x42, 3, 1, "Normal|Squash & Stretch|Set length"),
        Disabled(Float("Length reference", 555, 0x40, 0, 0, 10000, 0, 10000)),
        Disabled(Float("Squash & Stretch factor", 556, 0x40, 1, 0, 2, 0, 2)),
        GroupStart("Motion blur", 557),
        Checkbox("Motion Blur", 558, 0, false),
        Float("Motion Blur amount", 559, 0, 180, -720, 720, -720, 720),
        GroupEnd(560),
        Popup("Mode:", 561, 0, 2, 1, "2D|3D"),
        Checkbox("Z sort brushes", 562, 0, true),
        Checkbox("Use all masks", 565, 0, false),
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

// The definitions as the stand-in host holds them after loading the module;
// loading also checks the global flags against the PiPL and num_params
// against the parameters added.
class StrokeParams : public ::testing::Test {
protected:
    static const std::vector<ParamDefinition>& Definitions() { return StrokeDescription().definitions; }

    // The definition of parameter `index` (0 is the host's input layer).
    static const ParamDefinition& Param(int index) { return Definitions().at(index); }
};

// Guards against a parameter added out of order, with a wrong field, or a
// non-zero field the table does not name; and against a wrong count.
TEST_F(StrokeParams, EveryDefinitionMatchesTheTable)
{
    const std::vector<ExpectedParam> table = StrokeTable();
    ASSERT_EQ(table.size(), 565u);

    ASSERT_EQ(Definitions().size(), 566u);
    for (size_t i = 0; i < table.size(); ++i) {
        ExpectDefinition(table[i], Param(static_cast<int>(i) + 1), static_cast<int>(i) + 1);
    }
    for (const quillet::host::CommandReport& report : StrokeDescription().reports) {
        EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
        EXPECT_TRUE(report.problems.empty()) << report.Summary();
    }
}

// Guards against "fixing" the duplicated disk ids: projects hold them as
// they are, 355 to 453 twice and 451 to 453 three times.
TEST_F(StrokeParams, DiskIdsKeepTheirDuplicates)
{
    std::map<A_long, int> bearers;
    for (int index = 1; index <= 565; ++index) {
        ++bearers[Param(index).def.uu.id];
    }
    const int shared = static_cast<int>(
        std::count_if(bearers.begin(), bearers.end(), [](const auto& entry) { return entry.second > 1; }));
    EXPECT_EQ(bearers.size(), 463u);
    EXPECT_EQ(shared, 99);
    for (A_long id = 355; id <= 453; ++id) {
        EXPECT_EQ(bearers[id], id >= 451 ? 3 : 2) << "disk id " << id;
    }
    for (A_long id : {351, 352, 353, 455, 500, 553}) {
        EXPECT_EQ(bearers.count(id), 0u) << "disk id " << id;
    }
    // The depth of point 1 and the anchor of point 2 share 355.
    EXPECT_EQ(Param(37).def.uu.id, 355);
    EXPECT_EQ(Param(41).def.uu.id, 355);
}

// Guards against labels trimmed, per-point numbers formatted differently, or
// the two "Mode:" popups told apart by their labels.
TEST_F(StrokeParams, LabelsAreExact)
{
    EXPECT_EQ(Param(5).name, "Time sampling: ");
    EXPECT_EQ(Param(540).name, "Blending mode: ");
    EXPECT_EQ(Param(555).name, "Composite on original ");

    EXPECT_EQ(Param(36).name, "Anchor at point 1");
    EXPECT_EQ(Param(40).name, "Opacity at point 1");
    EXPECT_EQ(Param(531).name, "Anchor at point 100");
    EXPECT_EQ(Param(534).name, "Rotation at point 100");
    EXPECT_EQ(Param(535).name, "Opacity at point 100");

    EXPECT_EQ(Param(556).name, "Mode:");
    EXPECT_EQ(Param(563).name, "Mode:");
    EXPECT_EQ(Param(556).def.flags, 0x42);  // the length mode cannot be keyframed
    EXPECT_EQ(Param(563).def.flags, 0);

    size_t longest = 0;
    for (int index = 1; index <= 565; ++index) {
        longest = std::max(longest, Param(index).name.size());
    }
    EXPECT_EQ(longest, 24u);  // "Use cosine interpolation", well inside the 31 the record holds
}

// Guards against the length sliders starting enabled, or another parameter
// carrying UI flags.
TEST_F(StrokeParams, OnlyTheLengthSlidersStartDisabled)
{
    for (int index = 1; index <= 565; ++index) {
        const A_long expected = (index == 557 || index == 558) ? PF_PUI_DISABLED : 0;
        EXPECT_EQ(Param(index).def.ui_flags, expected) << "parameter " << index;
    }
}

// Guards against popups whose declared count was "corrected" to the number
// of entries: saved projects hold the choice by number.
TEST_F(StrokeParams, PopupsKeepTheirDeclaredChoiceCounts)
{
    EXPECT_EQ(Param(5).def.u.pd.num_choices, 8);
    EXPECT_EQ(std::count(Param(5).popup_names.begin(), Param(5).popup_names.end(), '|') + 1, 11);
    EXPECT_EQ(Param(540).def.u.pd.num_choices, 36);
    EXPECT_EQ(std::count(Param(540).popup_names.begin(), Param(540).popup_names.end(), '|') + 1, 30);
}

struct AddParamFailure {
    int failing_call;  // add_param call that fails, from 1
    size_t added;      // definitions the host accepted
    PF_Err result;
    A_long num_params;
};

void PrintTo(const AddParamFailure& c, std::ostream* os)
{
    *os << "add_param call " << c.failing_call << " fails";
}

class StrokeParamsFailure : public ::testing::TestWithParam<AddParamFailure> {};

// Guards against setup going on after a refused definition (or stopping at
// the first, whose answer is not examined), and against num_params being set
// on failure.
TEST_P(StrokeParamsFailure, StopsAtTheFirstRefusalAfterTheFirstDefinition)
{
    const AddParamFailure& c = GetParam();
    const ParamsSetupRun run = RunParamsSetup(StrokeEntryPoint(), c.failing_call, PF_Err_INVALID_INDEX);

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.added.size(), c.added);
    EXPECT_EQ(run.add_param_calls, c.result == PF_Err_NONE ? 565 : c.failing_call);
    EXPECT_EQ(run.num_params, c.num_params);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StrokeParamsFailure,
    ::testing::Values(AddParamFailure{1, 564, PF_Err_NONE, 566},                     // the mask path: ignored
                      AddParamFailure{2, 1, PF_Err_INVALID_INDEX, kNumParamsUnset},  // the brush layer
                      AddParamFailure{38, 37, PF_Err_INVALID_INDEX,
                                      kNumParamsUnset},  // inside the per-point blocks
                      AddParamFailure{565, 564, PF_Err_INVALID_INDEX, kNumParamsUnset}),
    [](const ::testing::TestParamInfo<AddParamFailure>& info) {
        return "Call" + std::to_string(info.param.failing_call);
    });

}  // namespace
}  // namespace quillet::test
