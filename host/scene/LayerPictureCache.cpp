#include "host/scene/LayerPictureCache.h"

#include "host/scene/LayerRenderer.h"

namespace quillet::host {

std::shared_ptr<const Image> LayerPictureCache::Picture(const scene::Layer& layer, double layer_seconds,
                                                        int downsample, BitDepth depth)
{
    if (SourceChangesWithTime(layer.source)) {
        return std::make_shared<const Image>(RenderLayerSource(layer, layer_seconds, downsample, depth));
    }
    // For a file source the decoded file stands for what is shown: the
    // sequence frame at this time, re-read when the file changed on disk.
    std::shared_ptr<const Image> decoded = DecodedSourceFile(layer, layer_seconds);
    const Key key{&layer, downsample, depth};
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found != entries_.end() && found->second.decoded == decoded) {
            return found->second.picture;
        }
    }
    // Made outside the lock; frames that race here make the same picture.
    auto picture =
        std::make_shared<const Image>(decoded ? RenderDecodedSource(layer, *decoded, downsample, depth)
                                              : RenderLayerSource(layer, layer_seconds, downsample, depth));
    std::lock_guard lock(mutex_);
    entries_[key] = Entry{std::move(decoded), picture};
    return picture;
}

Image LayerPictureCache::OwnedPicture(const scene::Layer& layer, double layer_seconds, int downsample,
                                      BitDepth depth)
{
    if (layer.source.kind == scene::SourceKind::Solid || SourceChangesWithTime(layer.source)) {
        return RenderLayerSource(layer, layer_seconds, downsample, depth);
    }
    return *Picture(layer, layer_seconds, downsample, depth);
}

}  // namespace quillet::host
