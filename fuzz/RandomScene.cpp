/*
 * Turns the fuzzer's bytes into a JSON scene by handing one shared FuzzBytes to the mask,
 * parameter, layer, camera and render helpers in a fixed order, so that order fixes what each byte
 * means and reordering changes what every saved input produces. CompSize carries the composition's
 * size and length, which the helpers scale coordinates and key times to. Parameter values follow
 * the module's declared definitions, their valid ranges, popup names and kCostCaps.
 */
#include "fuzz/RandomScene.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quillet::fuzz {
namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;

// Size in pixels and length in seconds; positions span a range around it and second keys fall at
// its duration.
struct CompSize {
    int width = 1;
    int height = 1;
    double duration = 1;
};

// Parameters that multiply the copies drawn, held low enough that a render
// stays in milliseconds: the maximum used for each, by label.
const std::map<std::string, double> kCostCaps = {
    {"Repetition", 24},
    {"Repeat brush in place", 3},
};

// Channels run from 0 to 1, and alpha is 1 unless Chance(50) fires, which it never does on a spent
// input, so short inputs give opaque colors.
json Color(FuzzBytes& in)
{
    return json::array(
        {in.Number(0, 1), in.Number(0, 1), in.Number(0, 1), in.Chance(50) ? in.Number(0, 1) : 1.0});
}

// ---------------------------------------------------------------------------
// Layers

json BrushSource(FuzzBytes& in, const std::vector<std::string>& brush_files)
{
    // With no brush files the Chance is never evaluated, so no byte is read here and every later
    // choice shifts by one byte.
    if (!brush_files.empty() && in.Chance(50)) {
        return json{{"type", "image"}, {"path", in.Pick(brush_files)}};
    }
    json source{{"type", "generated"},
                {"generator", in.Bool() ? "clock" : "disc"},
                {"width", in.Int(1, 15)},
                {"height", in.Int(1, 15)},
                {"color", Color(in)}};
    if (source["generator"] == "clock" && in.Chance(30)) {
        source["frame_rate"] = in.Pick(std::vector<double>{1, 7.5, 25, 60});
    }
    return source;
}

// Layers 2 and 3; each timing field is written only when its Chance fires, so a spent input leaves
// them out.
json BrushLayer(FuzzBytes& in, int id, const std::vector<std::string>& brush_files)
{
    json layer{{"id", id}, {"name", "Brush " + std::to_string(id)}, {"source", BrushSource(in, brush_files)}};
    if (in.Chance(30)) {
        layer["offset"] = in.Number(-0.2, 0.2);
    }
    if (in.Chance(20)) {
        layer["in_point"] = in.Number(0, 0.2);
    }
    if (in.Chance(20)) {
        layer["duration"] = in.Number(0.01, 0.3);
    }
    return layer;
}

json EffectLayer(FuzzBytes& in)
{
    if (in.Chance(30)) {
        return json{{"id", 1}, {"name", "Paper"}, {"source", {{"type", "generated"}, {"generator", "disc"}}}};
    }
    return json{{"id", 1}, {"name", "Paper"}, {"source", {{"type", "solid"}, {"color", Color(in)}}}};
}

// Position reaches one composition size past each edge, and -500 to 100 in z, keyed over the whole
// composition in 30 percent. A point of interest follows in 60 percent, otherwise orientation in
// 28 percent (0.4 × 0.7) and neither in 12.
json Camera(FuzzBytes& in, const CompSize& comp)
{
    const auto position = [&] {
        return json::array({in.Number(-comp.width, 2.0 * comp.width),
                            in.Number(-comp.height, 2.0 * comp.height), in.Number(-500, 100)});
    };
    json camera;
    camera["position"] =
        in.Chance(30) ? json{{"keys", {{0, position()}, {comp.duration, position()}}}} : position();
    if (in.Chance(60)) {
        camera["point_of_interest"] =
            json::array({in.Number(-comp.width, 2.0 * comp.width), in.Number(-comp.height, 2.0 * comp.height),
                         in.Number(-100, 100)});
    } else if (in.Chance(70)) {
        camera["orientation"] =
            json::array({in.Number(-180, 180), in.Number(-180, 180), in.Number(-180, 180)});
    }
    if (in.Chance(50)) {
        camera["zoom"] = in.Number(1, 400);
    }
    return camera;
}

// ---------------------------------------------------------------------------
// Masks

struct Vertex {
    double x = 0, y = 0;
    // Tangent offsets from the vertex; all four zero marks a sharp corner, which VertexJson writes
    // as a bare [x, y] pair instead of an object.
    double in_x = 0, in_y = 0, out_x = 0, out_y = 0;
};

json VertexJson(const Vertex& v)
{
    if (v.in_x == 0 && v.in_y == 0 && v.out_x == 0 && v.out_y == 0) {
        return json::array({v.x, v.y});
    }
    return json{{"x", v.x}, {"y", v.y}, {"in", {v.in_x, v.in_y}}, {"out", {v.out_x, v.out_y}}};
}

// Picks one of five outline families with Int(0, 4), each scaled by the composition's size, then
// in a quarter of inputs replaces every vertex's tangents.
std::vector<Vertex> MaskOutline(FuzzBytes& in, const CompSize& comp)
{
    const double w = comp.width, h = comp.height;
    std::vector<Vertex> outline;
    switch (in.Int(0, 4)) {
        case 0: {  // anywhere around the layer, crossing its borders and itself
            const int count = in.Chance(10) ? in.Int(1, 2) : in.Int(3, 8);
            for (int k = 0; k < count; ++k) {
                outline.push_back(Vertex{in.Number(-w, 2 * w), in.Number(-h, 2 * h)});
            }
            break;
        }
        case 1: {  // tiny: within a pixel or two
            // All vertices lie within a square of side up to 2 pixels whose corner is (x, y),
            // which may sit just off the layer.
            const double x = in.Number(-2, w + 2), y = in.Number(-2, h + 2), size = in.Number(0, 2);
            const int count = in.Int(2, 5);
            for (int k = 0; k < count; ++k) {
                outline.push_back(Vertex{x + in.Number(0, size), y + in.Number(0, size)});
            }
            break;
        }
        case 2: {  // a straight rectangle, often wider or taller than the layer
            // Left is drawn at most w/2 and right at least w/2, likewise top and bottom, so the
            // rectangle is never flipped, though it may be empty.
            const double left = in.Number(-w, w / 2), right = in.Number(w / 2, 2 * w);
            const double top = in.Number(-h, h / 2), bottom = in.Number(h / 2, 2 * h);
            outline = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
            break;
        }
        case 3: {  // a star whose edges cross one another
            const double cx = in.Number(-w / 2, 1.5 * w), cy = in.Number(-h / 2, 1.5 * h);
            const double radius = in.Number(0.5, std::max(w, h));
            const int points = in.Int(5, 7);
            for (int k = 0; k < points; ++k) {
                // Stepping two points at a time draws a star: with 5 points k visits 0, 2, 4, 1, 3
                // and with 7 it visits 0, 2, 4, 6, 1, 3, 5.
                const double angle = 2 * kPi * (2 * k % points) / points;
                outline.push_back(Vertex{cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
            }
            break;
        }
        default: {  // an ellipse of four curved segments
            const double cx = in.Number(-w / 2, 1.5 * w), cy = in.Number(-h / 2, 1.5 * h);
            // 0.5523 is the usual Bézier handle length, as a fraction of the radius, for a quarter
            // circle; radii start at 0.1 so the ellipse never collapses.
            const double rx = in.Number(0.1, w), ry = in.Number(0.1, h), k = 0.5523;
            outline = {{cx + rx, cy, 0, -k * ry, 0, k * ry},
                       {cx, cy + ry, k * rx, 0, -k * rx, 0},
                       {cx - rx, cy, 0, k * ry, 0, -k * ry},
                       {cx, cy - ry, -k * rx, 0, k * rx, 0}};
            break;
        }
    }
    if (in.Chance(25)) {  // random tangents on top: loops and cusps
        for (Vertex& v : outline) {
            v.in_x = in.Number(-w, w);
            v.in_y = in.Number(-h, h);
            v.out_x = in.Number(-w, w);
            v.out_y = in.Number(-h, h);
        }
    }
    return outline;
}

json ShapeJson(const std::vector<Vertex>& outline)
{
    json shape = json::array();
    for (const Vertex& v : outline) {
        shape.push_back(VertexJson(v));
    }
    return shape;
}

// The outline is drawn before the mask's flags, so its bytes come first; an animated shape keys a
// copy whose vertices move by up to a composition size, keeping count and tangents.
json Mask(FuzzBytes& in, const CompSize& comp)
{
    static const std::vector<std::string> kModes = {"add",    "subtract",   "intersect", "lighten",
                                                    "darken", "difference", "none"};
    const std::vector<Vertex> outline = MaskOutline(in, comp);
    // On a spent input Chance is false and Pick reads index 0, so the mask is closed, not inverted
    // and in add mode.
    json mask{{"closed", !in.Chance(15)}, {"mode", in.Pick(kModes)}, {"inverted", in.Chance(25)}};
    if (in.Chance(20)) {
        std::vector<Vertex> moved = outline;
        for (Vertex& v : moved) {
            v.x += in.Number(-comp.width, comp.width);
            v.y += in.Number(-comp.height, comp.height);
        }
        mask["shape"] = json{{"keys", {{0, ShapeJson(outline)}, {comp.duration, ShapeJson(moved)}}}};
    } else {
        mask["shape"] = ShapeJson(outline);
    }
    if (in.Chance(35)) {
        const auto feather = [&] { return json::array({in.Number(0, 25), in.Number(0, 25)}); };
        mask["feather"] =
            in.Chance(20) ? json{{"keys", {{0, feather()}, {comp.duration, feather()}}}} : feather();
    }
    if (in.Chance(30)) {
        mask["opacity"] = in.Number(0, 100);
    }
    return mask;
}

// ---------------------------------------------------------------------------
// Parameters

bool Settable(const host::ParamDefinition& d)
{
    // These are the types RandomValue knows; EffectParams checks this before its random picks,
    // since RandomValue's default branch answers with a point.
    switch (d.def.param_type) {
        case PF_Param_SLIDER:
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_CHECKBOX:
        case PF_Param_POPUP:
        case PF_Param_POINT:
            return true;
        default:
            return false;
    }
}

int UsableChoices(const host::ParamDefinition& d)
{
    // Names are separated by '|', so pipes plus one counts them; for example "A|B|C" with
    // num_choices 4 gives 3, and num_choices 0 gives 1.
    const int named = static_cast<int>(std::count(d.popup_names.begin(), d.popup_names.end(), '|')) + 1;
    return std::max(1, std::min<int>(d.def.u.pd.num_choices, named));
}

json RandomValue(FuzzBytes& in, const host::ParamDefinition& d, const CompSize& comp)
{
    const auto cap = kCostCaps.find(d.name);
    switch (d.def.param_type) {
        case PF_Param_SLIDER: {
            const int low = d.def.u.sd.valid_min;
            int high = d.def.u.sd.valid_max;
            if (cap != kCostCaps.end()) {
                high = std::min(high, static_cast<int>(cap->second));
            }
            if (in.Chance(15)) {
                return in.Bool() ? low : high;
            }
            // Int reads at most two bytes, so the span is cut to 65536 values: a slider valid from
            // 0 to 100000 draws 0 to 65535, though the endpoint branch can still give 100000.
            return in.Int(low, std::min(high, low + 65535));
        }
        case PF_Param_FLOAT_SLIDER: {
            const double low = d.def.u.fs_d.valid_min;
            double high = d.def.u.fs_d.valid_max;
            if (cap != kCostCaps.end()) {
                high = std::min(high, cap->second);
            }
            if (in.Chance(15)) {
                return in.Bool() ? low : high;
            }
            return in.Number(low, high);
        }
        case PF_Param_ANGLE:
            return in.Number(-720, 720);
        case PF_Param_CHECKBOX:
            return in.Bool();
        case PF_Param_POPUP:
            return in.Int(1, UsableChoices(d));
        default:  // PF_Param_POINT
            return json::array(
                {in.Number(-comp.width, 2.0 * comp.width), in.Number(-comp.height, 2.0 * comp.height)});
    }
}

json Setting(FuzzBytes& in, int index, const host::ParamDefinition& d, const CompSize& comp)
{
    json setting{{"index", index}};
    // Parameters flagged as unable to vary over time get a plain value without reading the Chance
    // byte; otherwise 15 percent get keys at 0 and at a later time.
    if ((d.def.flags & PF_ParamFlag_CANNOT_TIME_VARY) == 0 && in.Chance(15)) {
        setting["keys"] = {{0, RandomValue(in, d, comp)},
                           {in.Number(0.001, comp.duration), RandomValue(in, d, comp)}};
    } else {
        setting["value"] = RandomValue(in, d, comp);
    }
    return setting;
}

json EffectParams(FuzzBytes& in, const std::vector<host::ParamDefinition>& definitions, const CompSize& comp,
                  int mask_count)
{
    // Keyed by index, so a later pass replaces an earlier setting and the output comes out one
    // entry per index, ascending.
    std::map<int, json> settings;
    const int count = static_cast<int>(definitions.size());
    for (int index = 1; index < count; ++index) {
        const host::ParamDefinition& d = definitions[static_cast<std::size_t>(index)];
        switch (d.def.param_type) {
            case PF_Param_LAYER:  // a brush, the effect's own layer or none; keys switch between them
                // Layer values 1 to 3 are the ids RandomScene gives the effect layer and the two
                // brushes; 10 percent of plain values pick 0 or 1, the rest a brush.
                if (in.Chance(15)) {
                    settings[index] =
                        json{{"index", index},
                             {"keys", {{0, in.Int(1, 3)}, {in.Number(0.001, comp.duration), in.Int(1, 3)}}}};
                } else {
                    settings[index] =
                        json{{"index", index}, {"value", in.Chance(10) ? in.Int(0, 1) : in.Int(2, 3)}};
                }
                break;
            case PF_Param_PATH:
                // Mask indices start at 1; 0 is written when there are no masks, in which case no
                // Chance byte is read, or in a tenth of the rest.
                settings[index] =
                    json{{"index", index},
                         {"value", mask_count > 0 && !in.Chance(10) ? in.Int(1, mask_count) : 0}};
                break;
            case PF_Param_POPUP:     // the modes: blending, time sampling, 2D or 3D, length
            case PF_Param_CHECKBOX:  // motion blur, z sort, composite on original, all masks...
                if (in.Bool()) {
                    settings[index] = Setting(in, index, d, comp);
                }
                break;
            default:
                break;
        }
    }
    // Up to six more settings at random indices, which may replace those above; a pick that lands
    // on an unsettable type is spent with no effect.
    for (int picks = in.Int(0, 6); picks > 0; --picks) {
        const int index = in.Int(1, count - 1);
        const host::ParamDefinition& d = definitions[static_cast<std::size_t>(index)];
        if (Settable(d)) {
            settings[index] = Setting(in, index, d, comp);
        }
    }
    // The copies the cost caps bound must never come from a default above them.
    for (int index = 1; index < count; ++index) {
        const host::ParamDefinition& d = definitions[static_cast<std::size_t>(index)];
        if (kCostCaps.count(d.name) != 0 && settings.count(index) == 0) {
            settings[index] = json{{"index", index}, {"value", RandomValue(in, d, comp)}};
        }
    }
    json params = json::array();
    for (auto& [index, setting] : settings) {
        params.push_back(std::move(setting));
    }
    return params;
}

}  // namespace

json RandomScene(FuzzBytes& in, const std::vector<EffectChoice>& effects,
                 const std::vector<std::string>& brush_files)
{
    // What matters most is chosen first, so that short inputs decide it too.
    const EffectChoice& effect = in.Pick(effects);

    CompSize comp;
    comp.width = in.Int(1, 40);
    comp.height = in.Int(1, 40);
    // Duration is a whole number of frames: 3 frames at 29.97 give 0.1001 seconds, and 8 frames at
    // 2 per second give the longest, 4 seconds.
    const double frame_rate = in.Pick(std::vector<double>{25, 10, 29.97, 60, 2});
    const int frames = in.Int(1, 8);
    comp.duration = frames / frame_rate;
    const int bit_depth = in.Bool() ? 16 : 8;

    json masks = json::array();
    // An input spent by here gives exactly one mask, since Chance(5) is false and Int(1, 3) then
    // reads 1.
    for (int count = in.Chance(5) ? 0 : in.Int(1, 3); count > 0; --count) {
        masks.push_back(Mask(in, comp));
    }
    json params = EffectParams(in, effect.definitions, comp, static_cast<int>(masks.size()));

    json layers =
        json::array({EffectLayer(in), BrushLayer(in, 2, brush_files), BrushLayer(in, 3, brush_files)});
    json composition{{"width", comp.width},
                     {"height", comp.height},
                     {"frame_rate", frame_rate},
                     {"duration", comp.duration},
                     {"bit_depth", bit_depth}};
    if (in.Chance(40)) {
        composition["camera"] = Camera(in, comp);
    }

    // One frame or two neighbours inside the composition: with 8 frames and first 7, the last is
    // min(7, 8) = 7. Downsample 1 fills three of the six slots.
    const int first = in.Int(0, frames - 1);
    json render{{"frames", {first, std::min(frames - 1, first + in.Int(0, 1))}},
                {"downsample", in.Pick(std::vector<int>{1, 1, 1, 2, 3, 5})},
                {"quality", in.Chance(30) ? "draft" : "high"}};
    if (in.Chance(15)) {
        render["bit_depth"] = in.Bool() ? 16 : 8;
    }

    return json{{"composition", composition},
                {"layers", layers},
                {"masks", masks},
                {"effect", {{"module", effect.module}, {"layer", 1}, {"params", params}}},
                {"render", render}};
}

}  // namespace quillet::fuzz
