/*
 * Builds the stroke tests' scenes in code, runs one render per session through the host, and reads
 * the output back. Scenes come from LineScene and Line and are edited with Put, so a later setting
 * replaces an earlier one with the same label or index. RenderOnce starts a session, renders one
 * frame, and copies out the result, image, report and parameter UI updates before finishing the
 * session. At and FindCopies read the image at either depth on a 0..255 scale; FindCopies groups
 * non-zero alpha into 4-connected blobs ordered by x.
 */
#include "StrokeRenderSupport.h"

#include "tests/scene/SceneBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quillet::stroke_test {

using quillet::host::LoadedModule;
using quillet::host::Session;

std::shared_ptr<LoadedModule> StrokeModule()
{
    // The module is loaded on the first call only; every later call, and so every test, shares the
    // same handle.
    static std::shared_ptr<LoadedModule> module = LoadedModule::Load(QUILLET_STROKE_MODULE);
    return module;
}

scene::Mask Line(const std::string& name, double x0, double x1, double y)
{
    scene::Mask mask;
    mask.name = name;
    mask.closed = false;
    mask.opacity.value = 100;
    scene::BezierPath path;
    path.closed = false;
    scene::BezierVertex a;
    a.x = x0;
    a.y = y;
    scene::BezierVertex b;
    b.x = x1;
    b.y = y;
    path.vertices = {a, b};
    mask.shape.value = path;
    return mask;
}

scene::Scene LineScene(int bit_depth)
{
    scene::Scene s;
    s.file = "(stroke line scene)";
    s.comp.width = kWidth;
    s.comp.height = kHeight;
    s.comp.frame_rate = 25;
    s.comp.duration = 2;
    s.comp.bit_depth = bit_depth;

    s.layers.push_back(
        quillet::testing::SolidLayer(kEffectLayer, "Paper", kWidth, kHeight, scene::Color{0, 0, 1, 1}));
    s.layers.push_back(
        quillet::testing::SolidLayer(kBrushLayer, "Brush", kBrushSize, kBrushSize, scene::Color{1, 0, 0, 1}));

    // The mask spans x 40 to 160 along y 50, the middle row of the 200 x 100 comp.
    s.masks.push_back(Line("Line", 40, 160, 50));
    s.effect.module = QUILLET_STROKE_MODULE;
    s.effect.layer_id = kEffectLayer;
    s.effect.params.push_back(Set("Mask Path 1", 1));
    s.effect.params.push_back(Set("Brush", kBrushLayer));
    // Only frame 10 is rendered unless RenderOnce is given another frame.
    s.render.first_frame = 10;
    s.render.last_frame = 10;
    s.render.bit_depth = bit_depth;
    return s;
}

scene::ParamSetting Set(const std::string& label, nlohmann::json value)
{
    return quillet::testing::LabelSetting("(test)", label, std::move(value));
}

scene::ParamSetting SetAt(int index, nlohmann::json value)
{
    return quillet::testing::IndexSetting("(test)", index, std::move(value));
}

void Put(scene::Scene& s, scene::ParamSetting setting)
{
    auto& params = s.effect.params;
    // An index matches only when the new setting's index is above zero, and a label only when its
    // label is non-empty. For example, Put(s, Set("Repetition", 5)) after Set("Repetition", 2)
    // leaves a single entry, the new one, at the end of params.
    params.erase(std::remove_if(params.begin(), params.end(),
                                [&](const scene::ParamSetting& p) {
                                    return (setting.index > 0 && p.index == setting.index) ||
                                           (!setting.label.empty() && p.label == setting.label);
                                }),
                 params.end());
    params.push_back(std::move(setting));
}

Rendered RenderOnce(const scene::Scene& s, HostOptions options, int frame)
{
    Rendered out;
    Session session(StrokeModule(), s, std::move(options));
    session.Start();
    // A negative frame, which is the default -1, means the scene's first frame.
    out.result = session.RenderFrame(frame >= 0 ? frame : s.render.first_frame, &out.image);
    out.report = session.LastReport();
    out.ui_updates = session.ParamUiUpdates();
    session.Finish();
    return out;
}

Rendered RenderWithFailedCall(const scene::Scene& s, int fail_call, PF_Err fail_code)
{
    HostOptions options;
    options.keep_trace = true;
    options.faults.only_command = PF_Cmd_RENDER;
    options.faults.fail_call = fail_call;
    options.faults.fail_code = fail_code;
    return RenderOnce(s, options);
}

Pixel At(const Image& picture, int x, int y)
{
    if (picture.deep()) {
        const PF_Pixel16& p = picture.Row16(y)[x];
        // 16-bit channels run 0..PF_MAX_CHAN16, so scaling by 255 / PF_MAX_CHAN16 puts them on the
        // 8-bit 0..255 scale, and a full 16-bit alpha reads as 255.
        const double k = 255.0 / PF_MAX_CHAN16;
        return Pixel{p.alpha * k, p.red * k, p.green * k, p.blue * k};
    }
    const PF_Pixel& p = picture.Row8(y)[x];
    return Pixel{double(p.alpha), double(p.red), double(p.green), double(p.blue)};
}

std::vector<Blob> FindCopies(const Image& picture)
{
    const int w = picture.width();
    const int h = picture.height();
    // A pixel is marked when it is queued, so each pixel joins at most one blob.
    std::vector<char> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<Blob> blobs;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const size_t i0 = static_cast<size_t>(y0) * static_cast<size_t>(w) + static_cast<size_t>(x0);
            if (seen[i0] || At(picture, x0, y0).alpha <= 0) {
                continue;
            }
            Blob blob;
            blob.min_x = x0;
            blob.max_x = x0;
            double weight = 0;
            // A flood fill with an explicit stack over the four edge neighbours, so pixels that
            // touch only diagonally fall into separate blobs.
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[i0] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                const double a = At(picture, x, y).alpha;
                // Centres are taken at pixel centres and weighted by alpha: a lone opaque pixel at
                // x = 40 gives blob.x 40.5.
                blob.x += a * (x + 0.5);
                blob.y += a * (y + 0.5);
                weight += a;
                blob.pixels += 1;
                blob.max_alpha = std::max(blob.max_alpha, a);
                blob.min_x = std::min<double>(blob.min_x, x);
                blob.max_x = std::max<double>(blob.max_x, x);
                const int nx[4] = {x - 1, x + 1, x, x};
                const int ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) {
                        continue;
                    }
                    const size_t i =
                        static_cast<size_t>(ny[k]) * static_cast<size_t>(w) + static_cast<size_t>(nx[k]);
                    if (!seen[i] && At(picture, nx[k], ny[k]).alpha > 0) {
                        seen[i] = 1;
                        todo.emplace_back(nx[k], ny[k]);
                    }
                }
            }
            // The weight is above zero, because the seed pixel passed the alpha > 0 test.
            blob.x /= weight;
            blob.y /= weight;
            blobs.push_back(blob);
        }
    }
    // Ordering by centre x lets tests index the copies left to right along a horizontal line.
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.x < b.x; });
    return blobs;
}

}  // namespace quillet::stroke_test
