/*
 * Builds the fixtures the host tests share: a path to a probe module chosen by variant name, one
 * probe module loaded once and handed to every caller, a small scene assembled in code, setting
 * helpers tied to the scene file "probe.json", and readers for the probe's key=value reports and
 * for the clock strip in rendered pictures. Every scene piece carries a Location whose JSON
 * pointer mirrors where it would sit in a scene file, so binding errors can name a place.
 */
#include "tests/host/HostTestSupport.h"

#include "host/scene/GeneratedSources.h"
#include "tests/scene/SceneBuilders.h"

#include <sstream>

namespace quillet::host::testing {

std::string ProbePath(const char* which)
{
    const std::string name = which;
    if (name == "mismatch") {
        return QUILLET_HOST_PROBE_MISMATCH;
    }
    if (name == "no-entry") {
        return QUILLET_HOST_PROBE_NO_ENTRY;
    }
    if (name == "no-pipl") {
        return QUILLET_HOST_PROBE_NO_PIPL;
    }
    // Any name other than the three variants, including the default "probe" and a misspelling,
    // falls back to the plain probe.
    return QUILLET_HOST_PROBE;
}

std::shared_ptr<LoadedModule> ProbeModule()
{
    // A function-local static is initialised once, on the first call, and every later call returns
    // the same LoadedModule. If Load throws, the static stays uninitialised and the next call
    // tries the load again.
    static const std::shared_ptr<LoadedModule> module = LoadedModule::Load(ProbePath());
    return module;
}

namespace {

scene::Location Place(const std::string& pointer)
{
    return scene::Location{"probe.json", pointer};
}

BezierVertex Corner(double x, double y)
{
    // Only the position is set; the other fields keep BezierVertex's defaults.
    BezierVertex v;
    v.x = x;
    v.y = y;
    return v;
}

}  // namespace

scene::Scene ProbeScene()
{
    scene::Scene scene;
    scene.file = "probe.json";
    scene.comp.width = kSceneWidth;
    scene.comp.height = kSceneHeight;
    scene.comp.frame_rate = 25;
    scene.comp.duration = 2;

    scene::Layer paper = quillet::testing::SolidLayer(kPaperLayer, "Paper", kSceneWidth, kSceneHeight,
                                                      scene::Color{1, 1, 1, 1});
    paper.where = Place("/layers/0");
    scene.layers.push_back(paper);

    scene::Layer clock;
    clock.id = kClockLayer;
    clock.name = "Clock";
    clock.offset = kClockOffset;
    clock.duration = kClockDuration;
    clock.source.kind = scene::SourceKind::Generated;
    clock.source.generator = "clock";
    clock.source.width = kSceneWidth;
    clock.source.height = kSceneHeight;
    clock.source.frame_rate = 25;
    clock.source.color = scene::Color{0.2, 0.4, 0.8, 1};
    clock.where = Place("/layers/1");
    scene.layers.push_back(clock);

    scene::Mask line;
    line.name = "Line";
    line.closed = false;
    line.opacity.value = 100;
    // Both the mask and its shape are marked open, so "Line" stays an open three-vertex path.
    line.shape.value.closed = false;
    line.shape.value.vertices = {Corner(10, 10), Corner(60, 30), Corner(110, 10)};
    line.where = Place("/masks/0");
    scene.masks.push_back(line);

    scene::Mask box;
    box.name = "Box";
    box.mode = PF_MaskMode_SUBTRACT;
    box.inverted = true;
    box.opacity.value = 80;
    box.feather.value = Vec2{3, 2};
    BezierPath start;
    start.vertices = {Corner(20, 10), Corner(60, 10), Corner(60, 30), Corner(20, 30)};
    BezierPath moved = start;
    // The keyed end shape is the start square shifted right: (20,10) becomes (28,10), and so on
    // for each vertex.
    for (BezierVertex& v : moved.vertices) {
        v.x += 8;
    }
    box.shape.value = start;
    // At 25 fps, key 1.0 falls on frame 25, so over render frames 0 to 9 the box is part of the
    // way along its 8-pixel move.
    box.shape.keys = {{0.0, start}, {1.0, moved}};
    box.where = Place("/masks/1");
    scene.masks.push_back(box);

    scene.effect.module = "probe";
    scene.effect.layer_id = kPaperLayer;
    scene.effect.where = Place("/effect");
    scene.render.first_frame = 0;
    scene.render.last_frame = 9;
    return scene;
}

scene::ParamSetting Setting(const std::string& label, nlohmann::json value)
{
    return quillet::testing::LabelSetting("probe.json", label, std::move(value));
}

scene::ParamSetting SettingAt(int index, nlohmann::json value)
{
    return quillet::testing::IndexSetting("probe.json", index, std::move(value));
}

scene::ParamSetting KeyedSetting(const std::string& label,
                                 std::vector<std::pair<double, nlohmann::json>> keys)
{
    // The plain value is null, so the keys alone carry the setting.
    scene::ParamSetting setting = Setting(label, nullptr);
    setting.keys = std::move(keys);
    return setting;
}

std::map<std::string, std::string> ParseFacts(const std::string& text)
{
    std::map<std::string, std::string> facts;
    std::istringstream words(text);
    std::string word;
    // The text is split on whitespace, and words without '=' are skipped. A word splits at its
    // first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key keeps its last value.
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos) {
            facts[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return facts;
}

int ReadClockFrame(const Image& picture)
{
    const scene::ClockLayout layout = scene::ClockLayoutFor(picture.width(), picture.height());
    int frame = 0;
    bool any = false;
    // Sampling the middle row of the strip, at the centre of each cell, keeps the read away from
    // the cell edges.
    const int y = static_cast<int>(layout.strip_height / 2);
    for (int cell = 0; cell < scene::ClockLayout::kBits; ++cell) {
        const int x = static_cast<int>((cell + 0.5) * layout.cell_width);
        const bool on = picture.Row8(y)[x].alpha > 127;
        any = any || on;
        // Cells are read most significant first: if the last three cells read on, off, on and the
        // rest off, frame becomes 5.
        frame = frame * 2 + (on ? 1 : 0);
    }
    // Frame 0 shows no filled cell either; the clock's disc tells it apart
    // from an empty picture.
    const bool disc =
        picture.Row8(static_cast<int>(layout.center_y))[static_cast<int>(layout.center_x)].alpha > 0;
    return any || disc ? frame : -1;
}

}  // namespace quillet::host::testing
