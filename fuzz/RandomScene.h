// A small scene for one of the two effects, chosen by the fuzzer's bytes:
// a tiny composition (8 or 16 bits, sometimes with a camera), an effect
// layer, brush layers of odd sizes with partial alpha (generated pictures and
// 8- and 16-bit PNG files), masks of every kind (tiny, across the borders,
// self-crossing, curved, feathered, inverted, faded, animated), the effect's
// popups and checkboxes and a few other parameters at random values within
// their ranges (3D, motion blur and every blending mode among them), and one
// or two frames at a random downsample and quality. Parameters that set how
// many copies are drawn are kept small, so that a render takes milliseconds.
#pragma once

#include "fuzz/FuzzBytes.h"
#include "host/runtime/ParamDefinition.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quillet::fuzz {

struct EffectChoice {
    std::string module;                              // "Quillet" or "Quillet_Fill"
    std::vector<host::ParamDefinition> definitions;  // as the module declared them
};

/// The scene as a JSON object, ready for scene::ParseScene. `brush_files`
/// are absolute paths of PNG brushes, so the scene renders from anywhere.
nlohmann::json RandomScene(FuzzBytes& in, const std::vector<EffectChoice>& effects,
                           const std::vector<std::string>& brush_files);

}  // namespace quillet::fuzz
