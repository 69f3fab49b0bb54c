// A parameter's value as the host stores it, independent of resolution.
#pragma once

#include "host/scene/Scene.h"
#include "hostapi/HostEffect.h"

#include <utility>
#include <vector>

namespace quillet::host {

/// One value; which member counts follows the parameter's type.
struct ParamValue {
    /// Slider, float slider, angle (degrees), checkbox (0 or 1), popup (1-based).
    double number = 0;
    /// Point: full-resolution layer pixels.
    double x = 0, y = 0;
    /// Layer: the chosen layer's id (0: none).
    A_long layer_id = 0;
    /// Path: the chosen mask's path id (0: none).
    PF_PathID path_id = 0;
    /// Colour, 0..1.
    scene::Color color;
};

/// A value over time: with no keys, `value`; keys are in comp seconds, sorted.
struct ParamTrack {
    ParamValue value;
    std::vector<std::pair<double, ParamValue>> keys;
};

}  // namespace quillet::host
