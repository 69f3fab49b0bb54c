// Reading a scene file into the scene model (Scene.h).
//
// A scene is one JSON object (examples/README.md shows complete files):
//
//   {
//     "composition": { "width": 320, "height": 240, "frame_rate": 25,
//                      "duration": 2, "bit_depth": 8, "camera": {...} },
//     "layers": [ { "id": 1, "name": "Paper", "offset": 0, "in_point": 0,
//                   "duration": 2, "source": {...} }, ... ],
//     "masks":  [ { "name": "Stroke", "closed": false, "mode": "add",
//                   "inverted": false, "feather": [0, 0], "opacity": 100,
//                   "shape": [[40, 120], {"x": 160, "y": 60,
//                             "in": [-40, 0], "out": [40, 0]}, [280, 120]] } ],
//     "effect": { "module": "Quillet", "layer": 1,
//                 "params": [ {"name": "Brush", "value": 2},
//                             {"index": 4, "keys": [[0, 5], [1, 40]]} ] },
//     "render": { "frames": [0, 9], "downsample": 1, "quality": "high",
//                 "bit_depth": 8 }
//   }
//
// - Times are seconds: key times and offsets in comp time, in points and
//   durations in the layer's own time. Sizes and coordinates are pixels.
// - An animatable value is either the value itself or {"keys": [[t, v], ...]}
//   with strictly increasing times t.
// - Required: composition.width, height, frame_rate, duration; layers (each
//   with id and source); effect.module and effect.layer. Everything else has
//   a default: bit_depth 8, layer name "Layer <id>", offset and in_point 0,
//   duration the composition's (a sequence: count / frame_rate), no masks, no
//   params, all frames of the composition at full size and high quality.
// - Sources ("type" picks one): "solid" {color, width, height};
//   "image" {path}; "sequence" {pattern, first, count, frame_rate};
//   "generated" {generator: "clock" | "disc", width, height, color,
//   frame_rate (clock only, default the composition's)}. Colours are
//   [r, g, b] or [r, g, b, a] in 0..1. Paths and patterns are relative to the
//   scene file's folder; a pattern has one integer conversion ("%d", "%04d").
// - A mask vertex is [x, y] (straight corners) or {"x", "y", "in": [dx, dy],
//   "out": [dx, dy]} with tangents relative to the vertex. Mask modes: "none",
//   "add", "subtract", "intersect", "lighten", "darken", "difference".
// - A parameter setting names its parameter by "index" (>= 1) or by "name"
//   (the exact label, trailing blanks kept) and gives "value" or "keys". The
//   values stay raw JSON here; they are checked once the module has declared
//   its parameters.
// - Unknown members are errors (a typo must not silently fall back to a
//   default), except "comment", which any object may carry.
//
// Every fault throws SceneError, whose message starts with the file and the
// JSON pointer of the place ("scene.json: /layers/1/source/width: ...") or,
// for malformed JSON, the file, line and column.
#pragma once

#include "host/scene/Scene.h"

#include <stdexcept>
#include <string>

namespace quillet::scene {

class SceneError : public std::runtime_error {
public:
    SceneError(Location where, const std::string& message)
        : std::runtime_error(where.ToString() + ": " + message), where_(std::move(where))
    {
    }
    /// For faults that have no JSON place (unreadable file, malformed JSON):
    /// `what` is the whole message.
    explicit SceneError(const std::string& what) : std::runtime_error(what) {}

    const Location& where() const { return where_; }

private:
    Location where_;
};

/// Reads and checks the scene in `path`. An image source's file is opened at
/// load (its size is read); a sequence's first frame likewise, the others when
/// they are rendered. Throws SceneError.
Scene LoadScene(const std::string& path);

/// The same from text already in memory; `file` names it in messages and
/// `folder` is where relative paths resolve.
Scene ParseScene(const std::string& text, const std::string& file, const std::string& folder);

/// The number of frames of the composition: duration x frame rate, rounded
/// up (a last partial frame still counts).
int CompositionFrameCount(const Composition& comp);

}  // namespace quillet::scene
