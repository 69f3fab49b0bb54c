// The failure property of the stroke's parameter handlers: for each failed
// host call, cancel and refused suite, the handler either returns an error,
// or returns success with exactly the UI changes it makes without the fault;
// nothing stays held in either case.
#include "UiScene.h"

#include "tests/support/FaultProperty.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace quillet::test {
namespace {

using quillet::host::FaultPlan;
using quillet::host::HostOptions;
using quillet::host::Session;

const ModuleUnderUi kStroke{QUILLET_STROKE_MODULE, 6, 6, 1000000};

// Everything a parameter handler can change that the user sees.
std::string UiChanges(const Session& session)
{
    std::ostringstream out;
    const auto info = session.InfoText();
    out << "info " << info.first << "|" << info.second << "\n";
    for (const auto& [index, flags] : session.StreamFlags()) {
        out << "flags " << index << " " << flags << "\n";
    }
    for (const auto& update : session.ParamUiUpdates()) {
        const PF_ParamDef& def = update.definition.def;
        out << "ui " << update.index << " " << def.ui_flags << " " << def.u.sd.valid_max << " "
            << def.u.sd.slider_max << "\n";
    }
    for (const auto& write : session.StreamWrites()) {
        out << "write " << write.index << "\n";
    }
    out << "out_flags2 " << session.out_flags2() << "\n";
    return out.str();
}

// One handler run in a fresh session: `command` sends it.
HandlerRun UiRun(const UiSceneSpec& spec, PF_Cmd cmd, const FaultPlan& plan,
                 const std::function<void(Session&)>& command)
{
    HostOptions options;
    options.faults = plan;
    options.faults.only_command = cmd;
    options.keep_trace = true;
    auto session = StartedUiSession(kStroke, spec, options);
    try {
        command(*session);
    } catch (const std::exception&) {
        // The host reports a failed command by throwing in some drivers; the
        // report below holds its result either way.
    }
    HandlerRun run;
    run.report = session->LastReport();
    run.result = run.report.result;
    run.outcome = UiChanges(*session);
    return run;
}

// The suite kit's own release of its suites at the end of a handler: a
// failure there changes nothing the handler did, and the kit has nowhere to
// report it.
FaultPropertyOptions UiOptions()
{
    FaultPropertyOptions options;
    options.absorbed_calls = {"ReleaseSuite"};
    // The per-point loop makes the same three calls 500 times: the calls
    // before it, its first and last blocks fail call by call, the rest at
    // a sample.
    options.sample = [](int n, int count) { return n <= 40 || n > count - 20 || n % 97 == 0; };
    return options;
}

void ExpectProperty(const char* name, const FaultPropertyFindings& findings)
{
    const auto& violations = findings.violations;
    EXPECT_TRUE(violations.empty()) << name << ": " << violations.size() << " violations, first "
                                    << (violations.empty() ? "" : violations.front());
    EXPECT_TRUE(findings.fallbacks.empty()) << name << ": " << findings.fallbacks.front();
}

// Guards against a failed call in a parameter handler being reported as
// success with the UI half changed, and against anything left held.
TEST(StrokeUiFaultProperty, EveryFailureIsAnErrorOrChangesNothing)
{
    const UiSceneSpec masks{25, 10, {2, 120}};
    struct Change {
        const char* name;
        int index;
        int value;
    };
    for (const Change& c :
         {Change{"mask path", 1, 2}, Change{"Set length", 556, 3}, Change{"Normal", 556, 1}}) {
        ExpectProperty(c.name, CheckFaultProperty(
                                   [&](const FaultPlan& plan) {
                                       return UiRun(masks, PF_Cmd_USER_CHANGED_PARAM, plan, [&](Session& s) {
                                           s.BindSetting(SettingAt(c.index, c.value));
                                           s.UserChangedParam(c.index);
                                       });
                                   },
                                   UiOptions()));
    }
    ExpectProperty("UpdateParamsUI", CheckFaultProperty(
                                         [&](const FaultPlan& plan) {
                                             return UiRun(masks, PF_Cmd_UPDATE_PARAMS_UI, plan,
                                                          [](Session& s) { s.UpdateParamsUI(); });
                                         },
                                         UiOptions()));
}

}  // namespace
}  // namespace quillet::test
