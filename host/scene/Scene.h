// The scene model: one composition, its layers, the effect layer's masks, the
// effect with its parameter settings, and what to render. Loaded from a JSON
// scene file by LoadScene (SceneLoader.h); consumed by the host runtime.
//
// Units: times are comp seconds unless a field says otherwise; positions and
// mask coordinates are full-resolution layer pixels; colours are 0..1.
// Every element keeps `where`, the place it came from in the file
// ("scene.json: /layers/2/source/path"), so that later checks (parameter
// binding, missing frames) can name it in their messages.
#pragma once

#include "host/geometry/BezierPath.h"
#include "hostapi/HostEffect.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::scene {

using host::BezierPath;
using host::BezierVertex;
using host::Vec2;
using host::Vec3;

/// A place in a scene file, for messages: "<file>: <JSON pointer>".
struct Location {
    std::string file;
    std::string pointer;
    std::string ToString() const { return file + ": " + (pointer.empty() ? "/" : pointer); }
};

/// A value that may change over time: keys sorted by time (comp seconds).
/// With no keys the value is `value`. Between keys the value is interpolated
/// linearly (or held, for types that cannot be interpolated); before the first
/// key and after the last it holds that key's value.
template <class T>
struct Animated {
    T value{};
    std::vector<std::pair<double, T>> keys;
    bool IsAnimated() const { return !keys.empty(); }
};

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

enum class SourceKind {
    Solid,       // a flat colour of width x height
    Image,       // one PNG file (8- or 16-bit)
    Sequence,    // numbered PNG files, one per frame of the sequence's rate
    Generated,   // a picture drawn by the host, changing over time
};

struct LayerSource {
    SourceKind kind = SourceKind::Solid;
    Location where;
    // The size in pixels: given for Solid and Generated; for Image and
    // Sequence read from the file (the sequence's first frame) at load.
    int width = 0;
    int height = 0;
    // Solid: the colour. Generated: the main colour.
    Color color;
    // Image: the file, resolved against the scene file's folder.
    std::string path;
    // Sequence: printf-style pattern with one integer conversion
    // ("frames/brush_%04d.png", resolved like `path`), the first number, the
    // number of frames and their rate (frames per second). Generated: the
    // rate at which the picture's frame counter advances.
    std::string pattern;
    int first = 0;
    int count = 0;
    double frame_rate = 0;
    // Generated: which picture ("clock": a hand that turns once per second
    // over a disc, so every frame differs; see LayerRenderer.h for the list).
    std::string generator;
};

struct Layer {
    int id = 0;                 // non-zero, unique in the comp
    std::string name;
    double offset = 0;          // comp time at which the layer's own time is 0
    double in_point = 0;        // layer time at which it becomes active
    double duration = 0;        // seconds of activity from in_point
    LayerSource source;
    Location where;
};

/// The comp camera: a layer of its own (id unique among the layers).
struct CameraLayer {
    int id = 0;
    std::string name;
    double offset = 0;
    double in_point = 0;
    double duration = 0;
    Animated<Vec3> position;
    /// When set, the camera looks at this point (two-node camera); otherwise
    /// its axes come from `orientation` alone.
    std::optional<Animated<Vec3>> point_of_interest;
    Animated<Vec3> orientation;  // degrees about x, y, z
    Animated<double> zoom;       // pixels
    Location where;
};

struct Mask {
    std::string name;
    bool closed = true;
    PF_MaskMode mode = PF_MaskMode_ADD;
    bool inverted = false;
    Animated<Vec2> feather;            // pixels (x, y)
    Animated<double> opacity;          // percent, default 100
    /// The outline; keyed shapes must keep their vertex count and are
    /// interpolated vertex by vertex.
    Animated<BezierPath> shape;
    Location where;
};

/// One parameter setting of the effect, not yet checked against the module's
/// definitions (that happens once the module has declared its parameters).
/// Exactly one of `index` (>= 1) and `label` names the parameter. Values stay
/// raw JSON: a number for sliders and angles (degrees), a bool for
/// checkboxes, a number (1-based) or choice name for popups, [x, y] pixels for
/// points, a layer id or layer name for layer parameters, a 1-based mask
/// index or mask name for paths (null or 0: none).
struct ParamSetting {
    int index = -1;
    std::string label;
    nlohmann::json value;
    std::vector<std::pair<double, nlohmann::json>> keys;  // comp seconds, sorted
    Location where;
};

struct Effect {
    std::string module;        // "Quillet" or "Quillet_Fill" (or a path to a module file)
    int layer_id = 0;          // the layer that carries the effect
    std::vector<ParamSetting> params;
    Location where;
};

struct Composition {
    int width = 0;
    int height = 0;
    double frame_rate = 25;
    double duration = 0;       // seconds
    int bit_depth = 8;         // 8 or 16
    std::optional<CameraLayer> camera;
};

struct RenderSettings {
    int first_frame = 0;       // comp frames, inclusive
    int last_frame = 0;
    int downsample = 1;        // render at 1/downsample resolution
    PF_Quality quality = PF_Quality_HI;
    int bit_depth = 8;         // defaults to the comp's
};

struct Scene {
    std::string file;          // the scene file as given
    std::string folder;        // its folder: relative paths resolve against it
    Composition comp;
    std::vector<Layer> layers;
    std::vector<Mask> masks;   // masks of the effect layer, in index order
    Effect effect;
    RenderSettings render;
};

}  // namespace quillet::scene
