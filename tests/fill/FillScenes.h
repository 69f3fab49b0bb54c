// Small fill scenes built in code, and readers for what a render left: the
// picture, the command report and its trace.
#pragma once

#include "host/runtime/Host.h"
#include "host/scene/Scene.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillet::fill_test {

constexpr int kEffectLayer = 1;  // an opaque green solid carrying the effect
constexpr int kBrushLayer = 2;   // an opaque red solid, the brush

std::shared_ptr<host::LoadedModule> FillModule();

/// A comp of the effect layer's size at 25 fps, 2 s long, nearest-neighbour
/// quality, rendering frame 10. The brush is a `brush` x `brush` red solid.
/// The effect is set for a plain grid: brush chosen, grid angle 0, "Follow
/// mask" off with the anchor at (0, 0), no randomness; "Mask Path 1" is the
/// first mask. No mask is added: see AddBox.
scene::Scene GridScene(int width, int height, int distance, int brush = 4, int bit_depth = 8);

/// A closed axis-aligned rectangle mask (layer pixels).
scene::Mask& AddBox(scene::Scene& scene, double left, double top, double right, double bottom);

/// A setting by index (labels like "Follow alpha" are not unique).
scene::ParamSetting At(int index, nlohmann::json value);
/// Replaces or adds the setting of parameter `index`.
void Set(scene::Scene& scene, int index, nlohmann::json value);
void SetKeyed(scene::Scene& scene, int index, std::vector<std::pair<double, nlohmann::json>> keys);

struct Rendered {
    PF_Err result = PF_Err_NONE;
    host::Image image;
    host::CommandReport report;
    std::vector<nlohmann::json> calls;  // the trace's call lines, in order
};

/// Starts a session on `scene` (trace kept) and renders its first frame.
Rendered RenderOnce(const scene::Scene& scene, const host::FaultPlan& faults = {});

/// The calls named `name`, in order.
std::vector<nlohmann::json> CallsNamed(const std::vector<nlohmann::json>& calls, const std::string& name);
/// Positions of the names in the trace, in call order (one per call).
std::vector<std::string> CallNames(const std::vector<nlohmann::json>& calls);

/// 8-bit view of a pixel, whatever the image's depth (alpha and red 0..255).
struct Px {
    int alpha = 0, red = 0, green = 0, blue = 0;
};
Px PixelAt(const host::Image& image, int x, int y);

}  // namespace quillet::fill_test
