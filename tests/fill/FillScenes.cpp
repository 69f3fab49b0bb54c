/*
 * Builds and runs the scenes the fill tests use: a green effect layer as wide as the comp, a red
 * square brush layer, and the grid effect drawn on mask path 1. Set keeps one setting per
 * parameter index, so a later Set of the same index replaces the earlier one. RenderOnce renders
 * one frame in a traced session and keeps only the trace lines that name a call; CallsNamed and
 * CallNames then read those lines. PixelAt brings 16-bit pixels to the 8-bit scale, so one check
 * serves both depths.
 */
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"
#include "tests/scene/SceneBuilders.h"

#include <algorithm>

namespace quillet::fill_test {

std::shared_ptr<host::LoadedModule> FillModule()
{
    // The function-local static loads the module on the first call only; every later test shares
    // that one module.
    static const std::shared_ptr<host::LoadedModule> module = host::LoadedModule::Load(QUILLET_FILL_MODULE);
    return module;
}

namespace {

scene::Location Place(const std::string& pointer)
{
    return scene::Location{"fill-test.json", pointer};
}

scene::Layer SolidLayer(int id, const char* name, int width, int height, scene::Color color)
{
    scene::Layer layer = quillet::testing::SolidLayer(id, name, width, height, color);
    // Layer ids start at 1, so layer id 1 points at "/layers/0".
    layer.where = Place("/layers/" + std::to_string(id - 1));
    return layer;
}

}  // namespace

scene::ParamSetting At(int index, nlohmann::json value)
{
    return quillet::testing::IndexSetting("fill-test.json", index, std::move(value));
}

void Set(scene::Scene& scene, int index, nlohmann::json value)
{
    auto& params = scene.effect.params;
    // Erase-remove drops every earlier setting of this index before the new one is appended.
    params.erase(std::remove_if(params.begin(), params.end(),
                                [&](const scene::ParamSetting& s) { return s.index == index; }),
                 params.end());
    params.push_back(At(index, std::move(value)));
}

void SetKeyed(scene::Scene& scene, int index, std::vector<std::pair<double, nlohmann::json>> keys)
{
    // Set always appends its setting last, so back() is the setting just made; the null value is
    // only a placeholder beside the keys.
    Set(scene, index, nullptr);
    scene.effect.params.back().keys = std::move(keys);
}

scene::Scene GridScene(int width, int height, int distance, int brush, int bit_depth)
{
    scene::Scene scene;
    scene.file = "fill-test.json";
    scene.comp.width = width;
    scene.comp.height = height;
    scene.comp.frame_rate = 25;
    scene.comp.duration = 2;
    scene.comp.bit_depth = bit_depth;
    // The effect layer goes in first and the brush second, so the brush is scene.layers[1].
    scene.layers.push_back(SolidLayer(kEffectLayer, "Paper", width, height, scene::Color{0, 1, 0, 1}));
    scene.layers.push_back(SolidLayer(kBrushLayer, "Brush", brush, brush, scene::Color{1, 0, 0, 1}));

    scene.effect.module = QUILLET_FILL_MODULE;
    scene.effect.layer_id = kEffectLayer;
    scene.effect.where = Place("/effect");
    Set(scene, FILL_MASK_PATH, 1);
    Set(scene, FILL_BRUSH, kBrushLayer);
    Set(scene, FILL_DISTANCE, distance);
    Set(scene, FILL_GRID_ANGLE, 0);
    Set(scene, FILL_FOLLOW_MASK, false);
    Set(scene, FILL_ANCHOR, nlohmann::json::array({0, 0}));

    // Frame 10 at 25 fps is 0.4 s into the 2 s comp.
    scene.render.first_frame = 10;
    scene.render.last_frame = 10;
    scene.render.quality = PF_Quality_LO;
    scene.render.bit_depth = bit_depth;
    return scene;
}

scene::Mask& AddBox(scene::Scene& scene, double left, double top, double right, double bottom)
{
    scene::Mask mask;
    // Both the name and the pointer are taken before push_back: the first box is named "Box 1" and
    // placed at "/masks/0".
    mask.name = "Box " + std::to_string(scene.masks.size() + 1);
    mask.closed = true;
    mask.opacity.value = 100;
    scene::BezierPath path;
    path.closed = true;
    for (const auto& corner : {std::pair{left, top}, {right, top}, {right, bottom}, {left, bottom}}) {
        scene::BezierVertex v;
        v.x = corner.first;
        v.y = corner.second;
        path.vertices.push_back(v);
    }
    mask.shape.value = path;
    mask.where = Place("/masks/" + std::to_string(scene.masks.size()));
    scene.masks.push_back(mask);
    // The reference stays valid only until the next push into scene.masks, such as another AddBox.
    return scene.masks.back();
}

Rendered RenderOnce(const scene::Scene& scene, const host::FaultPlan& faults)
{
    host::HostOptions options;
    options.keep_trace = true;
    options.faults = faults;
    if (faults.Any()) {
        // Faults are limited to the render command, so Start and the setup commands run unfaulted.
        options.faults.only_command = PF_Cmd_RENDER;
    }
    host::Session session(FillModule(), scene, options);
    session.Start();
    Rendered out;
    out.result = session.RenderFrame(scene.render.first_frame, &out.image);
    out.report = session.LastReport();
    for (const std::string& line : out.report.trace) {
        nlohmann::json json = nlohmann::json::parse(line);
        if (json.contains("call")) {
            out.calls.push_back(std::move(json));
        }
    }
    return out;
}

std::vector<nlohmann::json> CallsNamed(const std::vector<nlohmann::json>& calls, const std::string& name)
{
    std::vector<nlohmann::json> out;
    for (const auto& call : calls) {
        if (call["call"] == name) {
            out.push_back(call);
        }
    }
    return out;
}

std::vector<std::string> CallNames(const std::vector<nlohmann::json>& calls)
{
    std::vector<std::string> out;
    for (const auto& call : calls) {
        out.push_back(call["call"].get<std::string>());
    }
    return out;
}

Px PixelAt(const host::Image& image, int x, int y)
{
    if (image.deep()) {
        const PF_Pixel16& p = image.Row16(y)[x];
        // This rounds to nearest: 32768 gives 255, and 16384 gives (16384·255 + 16384) / 32768 =
        // 128.
        auto to8 = [](int v) { return (v * 255 + 16384) / 32768; };
        return Px{to8(p.alpha), to8(p.red), to8(p.green), to8(p.blue)};
    }
    const PF_Pixel& p = image.Row8(y)[x];
    return Px{p.alpha, p.red, p.green, p.blue};
}

}  // namespace quillet::fill_test
