// Shared pieces of the stroke renderer tests: the module, a small scene built
// in code, one render through the stand-in host, and a reader that finds the
// copies of an opaque brush in the output.
#pragma once

#include "host/runtime/Host.h"
#include "host/scene/Scene.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillet::stroke_test {

namespace scene = quillet::scene;
using quillet::host::CommandReport;
using quillet::host::HostOptions;
using quillet::host::Image;

constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr int kEffectLayer = 1;  // a blue solid carrying the effect
constexpr int kBrushLayer = 2;   // a red opaque square
constexpr int kBrushSize = 6;

std::shared_ptr<quillet::host::LoadedModule> StrokeModule();

/// An open straight mask from (x0, y) to (x1, y).
scene::Mask Line(const std::string& name, double x0, double x1, double y);

/// A 200 x 100 comp at 25 fps, 2 s: the blue effect layer, the red 6 x 6
/// brush, one mask "Line" from (40, 50) to (160, 50); the effect draws the
/// brush along it ("Mask Path 1" = 1, "Brush" = 2). Renders frame 10.
scene::Scene LineScene(int bit_depth = 8);

scene::ParamSetting Set(const std::string& label, nlohmann::json value);
scene::ParamSetting SetAt(int index, nlohmann::json value);
/// Replaces any earlier setting of the same label or index.
void Put(scene::Scene& s, scene::ParamSetting setting);

struct Rendered {
    PF_Err result = PF_Err_NONE;
    Image image;
    CommandReport report;
    std::vector<quillet::host::ParamUiUpdate> ui_updates;
};

/// One session, one RENDER of `frame` (default: the scene's first frame).
Rendered RenderOnce(const scene::Scene& s, HostOptions options = {}, int frame = -1);

/// RenderOnce with the trace kept and the `fail_call`-th fallible call of the
/// RENDER answered with `fail_code` (no fault when `fail_call` is 0).
Rendered RenderWithFailedCall(const scene::Scene& s, int fail_call, PF_Err fail_code);

/// A connected area of non-zero alpha: its alpha-weighted centre, its pixel
/// count and its largest alpha (0..255 at either depth).
struct Blob {
    double x = 0, y = 0;
    int pixels = 0;
    double max_alpha = 0;
    double min_x = 0, max_x = 0;
};
/// The blobs of the picture, ordered by x.
std::vector<Blob> FindCopies(const Image& picture);

/// Alpha and colour of one pixel, on the 0..255 scale at either depth.
struct Pixel {
    double alpha, red, green, blue;
};
Pixel At(const Image& picture, int x, int y);

}  // namespace quillet::stroke_test
