// Scenes and checks shared by the parameter-UI tests of both modules: a comp
// with an effect layer, a brush layer of a chosen length and masks of chosen
// segment counts, run through the stand-in host.
#pragma once

#include "host/runtime/Host.h"
#include "host/scene/Scene.h"
#include "tests/scene/SceneBuilders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

constexpr int kEffectLayer = 1;
constexpr int kBrushLayer = 2;

struct UiSceneSpec {
    double fps = 25;
    // Seconds; 0 leaves the brush parameter at "no layer".
    double brush_seconds = 10;
    // One mask per entry with that many segments (closed, so n vertices);
    // 1 is an open mask of two vertices.
    std::vector<int> mask_segments;
};

inline quillet::scene::ParamSetting SettingAt(int index, nlohmann::json value)
{
    return quillet::testing::IndexSetting("ui.json", index, std::move(value));
}

// The path parameter names no mask unless a test chooses one.
inline quillet::scene::Scene UiScene(const std::string& module_path, const UiSceneSpec& spec)
{
    namespace scene = quillet::scene;
    scene::Scene s;
    s.file = "ui.json";
    s.comp.width = 160;
    s.comp.height = 90;
    s.comp.frame_rate = spec.fps;
    s.comp.duration = 20;

    s.layers.push_back(quillet::testing::SolidLayer(kEffectLayer, "Paper", 160, 90, scene::Color{}, 20));
    s.layers.push_back(quillet::testing::SolidLayer(kBrushLayer, "Brush", 8, 8, scene::Color{},
                                                    spec.brush_seconds > 0 ? spec.brush_seconds : 1));

    for (int segments : spec.mask_segments) {
        scene::Mask mask;
        mask.name = "Mask " + std::to_string(s.masks.size() + 1);
        mask.closed = segments > 1;
        mask.opacity.value = 100;
        mask.shape.value.closed = mask.closed;
        const int vertices = mask.closed ? segments : 2;
        for (int i = 0; i < vertices; ++i) {
            quillet::host::BezierVertex v;
            v.x = 80 + 30 * std::cos(6.283185307179586 * i / vertices);
            v.y = 45 + 30 * std::sin(6.283185307179586 * i / vertices);
            mask.shape.value.vertices.push_back(v);
        }
        s.masks.push_back(mask);
    }

    s.effect.module = module_path;
    s.effect.layer_id = kEffectLayer;
    s.effect.params.push_back(SettingAt(1, 0));
    if (spec.brush_seconds > 0) {
        s.effect.params.push_back(SettingAt(2, kBrushLayer));
    }
    s.render.first_frame = 5;
    s.render.last_frame = 5;
    return s;
}

// What every command must leave: nothing held, nothing the host objected to.
inline void ExpectCleanReport(const quillet::host::CommandReport& report)
{
    EXPECT_TRUE(report.outstanding.empty()) << report.Summary();
    EXPECT_TRUE(report.problems.empty()) << report.Summary() << ": " << report.problems.front();
}

// The call a fault plan failed, from the command's trace ("" when none).
inline std::string InjectedCall(const quillet::host::CommandReport& report)
{
    for (const std::string& line : report.trace) {
        const auto json = nlohmann::json::parse(line);
        if (json.value("fault", "") == "injected") {
            return json["call"];
        }
    }
    return "";
}

// The host calls of a command, in order, without the kit's suite traffic.
inline std::vector<std::string> CallNames(const quillet::host::CommandReport& report)
{
    std::vector<std::string> names;
    for (const std::string& line : report.trace) {
        const auto json = nlohmann::json::parse(line);
        if (json.contains("call")) {
            const std::string name = json["call"];
            if (name != "AcquireSuite" && name != "ReleaseSuite") {
                names.push_back(name);
            }
        }
    }
    return names;
}

// Fails fallible calls of one command in turn (`run` drives it in a fresh
// session) and checks that each run ends with an error (a refused suite
// comes back as the kit's own code), except when only a suite release
// failed, and with an empty ledger. `fail` picks the calls (n of count);
// by default every one.
inline void ExpectSweepClean(
    const std::function<quillet::host::CommandReport(const quillet::host::FaultPlan&)>& run, PF_Cmd command,
    const std::function<bool(int n, int count)>& fail = {})
{
    constexpr PF_Err kInjected = 4242;
    quillet::host::FaultPlan plan;
    plan.only_command = command;
    plan.fail_code = kInjected;
    const quillet::host::CommandReport clean = run(plan);
    EXPECT_EQ(clean.result, PF_Err_NONE);
    ExpectCleanReport(clean);
    const int count = clean.fallible_calls;
    ASSERT_GT(count, 0);
    for (int n = 1; n <= count; ++n) {
        if (fail && !fail(n, count)) {
            continue;
        }
        plan.fail_call = n;
        const quillet::host::CommandReport report = run(plan);
        const std::string call = InjectedCall(report);
        SCOPED_TRACE("call " + std::to_string(n) + " (" + call + "): " + report.Summary());
        if (call != "ReleaseSuite") {
            EXPECT_NE(report.result, PF_Err_NONE);
        }
        EXPECT_TRUE(report.outstanding.empty());
    }
}

// One module's "Frame selector" as the UPDATE_PARAMS_UI tests see it.
struct ModuleUnderUi {
    const char* path;
    int frame_selector;  // index
    int disk_id;
    int initial_max;  // valid_max and slider_max as added
};

inline std::unique_ptr<quillet::host::Session> StartedUiSession(
    const ModuleUnderUi& module, const UiSceneSpec& spec, const quillet::host::HostOptions& options = {})
{
    auto session = std::make_unique<quillet::host::Session>(quillet::host::LoadedModule::Load(module.path),
                                                            UiScene(module.path, spec), options);
    session->Start();
    return session;
}

// The last frame of the brush at whole frames per second, sent once with
// valid_max = slider_max = N and PF_PUI_INVISIBLE, and not sent again once
// the host holds that maximum; the calls in the order the handler makes them.
inline void ExpectFrameSelectorTable(const ModuleUnderUi& module)
{
    struct Case {
        double fps;
        double brush_seconds;
        int last_frame;
    };
    const Case cases[] = {{25, 10, 249}, {29.97, 10, 289}, {25, 4, 99}, {30, 0.5, 14}};
    const std::vector<std::string> expected_calls = {
        "AEGP_GetEffectLayer",        "AEGP_GetLayerParentComp",
        "AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex",
        "AEGP_GetNewStreamValue",     "AEGP_GetLayerFromLayerID",
        "AEGP_GetLayerDuration",      "AEGP_GetCompFramerate",
        "AEGP_DisposeStreamValue",    "AEGP_DisposeStream",
        "AEGP_DisposeEffect",         "PF_UpdateParamUI"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.brush_seconds) + " s at " + std::to_string(c.fps) + " fps");
        quillet::host::HostOptions options;
        options.keep_trace = true;
        auto session = StartedUiSession(module, {c.fps, c.brush_seconds, {}}, options);
        ASSERT_EQ(session->UpdateParamsUI(), PF_Err_NONE);
        ExpectCleanReport(session->LastReport());
        EXPECT_EQ(CallNames(session->LastReport()), expected_calls);
        const auto updates = session->ParamUiUpdates();
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].index, module.frame_selector);
        EXPECT_EQ(updates[0].definition.def.u.sd.valid_max, c.last_frame);
        EXPECT_EQ(updates[0].definition.def.u.sd.slider_max, c.last_frame);
        EXPECT_EQ(updates[0].definition.def.ui_flags, PF_PUI_INVISIBLE);
        const auto held = session->Definitions()[static_cast<std::size_t>(module.frame_selector)].def.u.sd;
        EXPECT_EQ(held.valid_max, c.last_frame);

        ASSERT_EQ(session->UpdateParamsUI(), PF_Err_NONE);
        ExpectCleanReport(session->LastReport());
        EXPECT_EQ(session->ParamUiUpdates().size(), 1u) << "sent again with an equal maximum";
    }
}

// The update carries the delivered definition: value above the new maximum,
// minimum, default, label, id and flags untouched.
inline void ExpectFieldsAsDelivered(const ModuleUnderUi& module)
{
    auto session = StartedUiSession(module, {25, 10, {}});
    session->BindSetting(SettingAt(module.frame_selector, 500));
    ASSERT_EQ(session->UpdateParamsUI(), PF_Err_NONE);
    ExpectCleanReport(session->LastReport());
    const auto updates = session->ParamUiUpdates();
    ASSERT_EQ(updates.size(), 1u);
    const PF_ParamDef& sent = updates[0].definition.def;
    EXPECT_EQ(sent.param_type, PF_Param_SLIDER);
    EXPECT_EQ(sent.uu.id, module.disk_id);
    EXPECT_STREQ(sent.name, "Frame selector");
    EXPECT_EQ(sent.flags, PF_ParamFlag_SUPERVISE);
    EXPECT_EQ(sent.ui_flags, PF_PUI_INVISIBLE);
    EXPECT_EQ(sent.u.sd.value, 500);
    EXPECT_EQ(sent.u.sd.dephault, 0);
    EXPECT_EQ(sent.u.sd.valid_min, 0);
    EXPECT_EQ(sent.u.sd.slider_min, 0);
    EXPECT_EQ(sent.u.sd.valid_max, 249);
    EXPECT_EQ(sent.u.sd.slider_max, 249);
    EXPECT_EQ(session->Value(module.frame_selector, 5).number, 500);
}

// No brush chosen, or a brush shorter than one frame (N = -1): nothing is
// sent, the range stays, and the value, stream and effect handle are still
// returned.
inline void ExpectNothingSentWithoutBrush(const ModuleUnderUi& module)
{
    struct Case {
        const char* name;
        double brush_seconds;
    };
    const Case cases[] = {{"no brush layer", 0}, {"brush of half a frame", 0.02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quillet::host::HostOptions options;
        options.keep_trace = true;
        auto session = StartedUiSession(module, {25, c.brush_seconds, {}}, options);
        ASSERT_EQ(session->UpdateParamsUI(), PF_Err_NONE);
        ExpectCleanReport(session->LastReport());
        EXPECT_TRUE(session->ParamUiUpdates().empty());
        const auto held = session->Definitions()[static_cast<std::size_t>(module.frame_selector)].def.u.sd;
        EXPECT_EQ(held.valid_max, module.initial_max);
        EXPECT_EQ(held.slider_max, module.initial_max);
        const auto calls = CallNames(session->LastReport());
        ASSERT_GE(calls.size(), 3u);
        const std::vector<std::string> releases(calls.end() - 3, calls.end());
        EXPECT_EQ(releases, (std::vector<std::string>{"AEGP_DisposeStreamValue", "AEGP_DisposeStream",
                                                      "AEGP_DisposeEffect"}));
    }
}

// Every fallible call of UPDATE_PARAMS_UI fails in turn, with a brush whose
// range differs and without a brush.
inline void ExpectUpdateSweepClean(const ModuleUnderUi& module)
{
    for (double brush_seconds : {10.0, 0.0}) {
        SCOPED_TRACE("brush of " + std::to_string(brush_seconds) + " s");
        ExpectSweepClean(
            [&](const quillet::host::FaultPlan& plan) {
                quillet::host::HostOptions options;
                options.faults = plan;
                options.keep_trace = true;
                auto session = StartedUiSession(module, {25, brush_seconds, {}}, options);
                session->UpdateParamsUI();
                return session->LastReport();
            },
            PF_Cmd_UPDATE_PARAMS_UI);
    }
}

}  // namespace quillet::test
