// Pictures of a layer's source at a point of the layer's own time.
#pragma once

#include "host/image/Image.h"
#include "host/scene/Scene.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace quillet::host {

/// A layer source that cannot be rendered (missing or unreadable file, a
/// frame missing from a sequence). what() names the place in the scene.
class LayerSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The layer's full-resolution size (its source's size).
void LayerSourceSize(const scene::Layer& layer, int* width, int* height);

/// The source's picture at `layer_seconds` of the layer's own time, at
/// 1/downsample of its full size (rounded up), in `depth`. Activity (in point
/// and duration) is not checked here: the caller shows a transparent world
/// outside the layer's active span. Throws LayerSourceError.
Image RenderLayerSource(const scene::Layer& layer, double layer_seconds, int downsample, BitDepth depth);

/// Whether the source's picture can change with the layer's time by itself,
/// whatever file it reads (the "clock" does; a sequence changes only with the
/// file it shows).
bool SourceChangesWithTime(const scene::LayerSource& source);

/// The file a file source shows at `layer_seconds` (its image, or the
/// sequence frame), decoded (scene::CachedPng), or NULL for a source that
/// reads no file. Throws LayerSourceError.
std::shared_ptr<const Image> DecodedSourceFile(const scene::Layer& layer, double layer_seconds);

/// RenderLayerSource for a file source whose file `decoded` was read already.
Image RenderDecodedSource(const scene::Layer& layer, const Image& decoded, int downsample, BitDepth depth);

}  // namespace quillet::host
