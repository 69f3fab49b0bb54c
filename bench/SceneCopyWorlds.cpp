/*
 * Builds a scene's copy worlds by rendering its single brush layer at a frame, using a doubled
 * copy as the motion world for stroke scenes. It also renders the effect layer's own picture at a
 * frame.
 */
#include "bench/SceneCopyWorlds.h"

#include "host/runtime/SceneModel.h"

#include <filesystem>
#include <stdexcept>

namespace quillet::bench {
namespace {

bool IsStroke(const scene::Scene& scene)
{
    // Only the stem of the effect module's path is compared; directory and extension play no part.
    return std::filesystem::path(scene.effect.module).stem() == "Quillet";
}

}  // namespace

CopyWorlds SceneCopyWorlds(const scene::Scene& scene, int frame)
{
    const host::SceneModel model(scene);
    const host::LayerRecord* brush = nullptr;
    for (const auto& record : model.layers()) {
        // Records without a layer, and the effect layer itself, are skipped; exactly one other
        // record must remain.
        if (record->layer == nullptr || record.get() == &model.effect_layer()) {
            continue;
        }
        if (brush != nullptr) {
            throw std::runtime_error(scene.file +
                                     ": the benchmark expects one brush layer besides the effect's");
        }
        brush = record.get();
    }
    if (brush == nullptr) {
        throw std::runtime_error(scene.file + ": no brush layer besides the effect's");
    }
    CopyWorlds worlds;
    worlds.plain = model.RenderLayer(*brush, model.CompSecondsOfFrame(frame));
    // A scene that isn't a stroke uses the plain picture for motion calls as well.
    worlds.motion = IsStroke(scene) ? Doubled(worlds.plain) : worlds.plain;
    return worlds;
}

host::Image EffectLayerPicture(const scene::Scene& scene, int frame)
{
    const host::SceneModel model(scene);
    return model.RenderLayer(model.effect_layer(), model.CompSecondsOfFrame(frame));
}

}  // namespace quillet::bench
