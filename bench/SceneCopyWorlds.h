// What a scene's effect draws its copies from, made the way the host hands
// it to the effect: the scene's own brush layer, checked out as the host
// checks a layer parameter out. The frame check (FrameCheck.h) proves that
// replaying a frame's calls from these worlds gives the rendered frame.
#pragma once

#include "bench/TraceReplay.h"
#include "host/image/Image.h"
#include "host/scene/Scene.h"

namespace quillet::bench {

/// The copy worlds of `scene` at comp frame `frame`: the one layer besides
/// the effect layer is the brush; the stroke draws motion-blurred copies
/// from it in the middle of a world twice its size. Throws
/// std::runtime_error when the scene has no such single layer.
CopyWorlds SceneCopyWorlds(const scene::Scene& scene, int frame);

/// The effect layer's own picture at comp frame `frame`, as the effect
/// checks out its input.
host::Image EffectLayerPicture(const scene::Scene& scene, int frame);

}  // namespace quillet::bench
