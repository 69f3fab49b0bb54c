// Layer pictures kept between frames: a solid, a still image or a still
// generated picture is the same at every frame, and a sequence frame is the
// same for every comp frame that shows it.
#pragma once

#include "host/image/Image.h"
#include "host/scene/Scene.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace quillet::host {

class LayerPictureCache {
public:
    /// The picture RenderLayerSource makes of `layer` at `layer_seconds`,
    /// made once and shared for as long as what it depends on stays the
    /// same: the layer, the downsample, the depth and, for files, the decoded
    /// file shown (a sequence's frame; a file changed on disk is read
    /// again). A picture that changes with time (the "clock") is made anew
    /// every time. One picture per layer, downsample and depth is kept.
    /// Thread-safe. Throws LayerSourceError.
    std::shared_ptr<const Image> Picture(const scene::Layer& layer, double layer_seconds, int downsample,
                                         BitDepth depth);

    /// The same picture as one the caller owns and may change. A solid,
    /// and a picture made anew every time, are made straight into it:
    /// filling a solid costs no more than copying a kept one would, and
    /// keeps no frame-sized copy. Others are copied from the kept picture.
    Image OwnedPicture(const scene::Layer& layer, double layer_seconds, int downsample, BitDepth depth);

private:
    using Key = std::tuple<const scene::Layer*, int, BitDepth>;
    struct Entry {
        std::shared_ptr<const Image> decoded;  // the file it was made from, if any
        std::shared_ptr<const Image> picture;
    };

    std::mutex mutex_;
    std::map<Key, Entry> entries_;
};

}  // namespace quillet::host
