// The scene as the host serves it: layers with their timing in the comp's
// time units, the effect layer, the camera, the masks at any time.
#pragma once

#include "host/geometry/BezierPath.h"
#include "host/geometry/Camera.h"
#include "host/image/Image.h"
#include "host/scene/LayerPictureCache.h"
#include "host/scene/Scene.h"
#include "hostapi/HostEffect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet::host {

/// A layer of the comp; AEGP_LayerH handles point at these.
struct LayerRecord {
    int id = 0;
    std::string name;
    const scene::Layer* layer = nullptr;         // NULL for the camera
    const scene::CameraLayer* camera = nullptr;  // NULL for other layers
    double offset = 0;                           // seconds
    double in_point = 0;                         // layer seconds
    double duration = 0;                         // seconds of activity (> 0)
    A_long offset_units = 0;                     // offset in time_scale units
    int width = 0;                               // full-resolution size
    int height = 0;
};

class SceneModel {
public:
    /// Throws HostError naming the scene place when the scene cannot be
    /// served (no effect layer, bad sizes, an unreadable layer source).
    explicit SceneModel(const scene::Scene& scene);

    const scene::Scene& scene() const { return scene_; }
    double frame_rate() const { return scene_.comp.frame_rate; }
    A_u_long time_scale() const { return time_scale_; }
    int downsample() const { return downsample_; }
    BitDepth depth() const { return depth_; }
    PF_Quality quality() const { return scene_.render.quality; }

    const LayerRecord& effect_layer() const { return *effect_layer_; }
    const LayerRecord* camera() const { return camera_; }
    const LayerRecord* FindLayer(int id) const;
    /// Layers (the camera included) in scene order.
    const std::vector<std::unique_ptr<LayerRecord>>& layers() const { return layers_; }
    /// True when `handle` is the address of one of this scene's layers.
    bool IsLayer(const void* handle) const;

    /// Output (and effect layer) size at the render's downsample.
    int output_width() const;
    int output_height() const;
    A_long comp_duration_units() const;

    // --- Time ----------------------------------------------------------------
    /// Comp seconds of an effect time given in units of `scale`.
    double EffectTimeToCompSeconds(A_long effect_time, A_u_long scale) const;
    /// Effect time (time_scale units) at the start of comp frame `frame`.
    A_long EffectTimeOfFrame(int frame) const;
    double CompSecondsOfFrame(int frame) const;
    /// Comp time (time_scale units) of an effect time in units of `scale`.
    A_long EffectToCompUnits(A_long effect_time, A_u_long scale) const;
    bool IsActive(const LayerRecord& layer, double comp_seconds) const;

    /// The layer's picture at `comp_seconds`, at the render's downsample and
    /// depth; transparent outside its active span. A picture that does not
    /// change between frames is made once (LayerPictureCache); each call
    /// gets its own copy, which the module may write. Throws
    /// LayerSourceError.
    Image RenderLayer(const LayerRecord& layer, double comp_seconds) const;
    /// Bytes of the pixels RenderLayer makes of `layer`.
    std::uint64_t LayerPictureBytes(const LayerRecord& layer) const;

    // --- Masks of the effect layer (full-resolution pixels) ----------------------
    int mask_count() const { return static_cast<int>(scene_.masks.size()); }
    const scene::Mask& mask(int index) const { return scene_.masks[static_cast<std::size_t>(index)]; }
    BezierPath MaskShape(int index, double comp_seconds) const;
    Vec2 MaskFeather(int index, double comp_seconds) const;
    double MaskOpacity(int index, double comp_seconds) const;

    // --- Camera ------------------------------------------------------------------
    CameraPose CameraPoseAt(double comp_seconds) const;
    double CameraZoomAt(double comp_seconds) const;

private:
    const scene::Scene& scene_;
    A_u_long time_scale_ = 0;
    int downsample_ = 1;
    BitDepth depth_ = BitDepth::Eight;
    std::vector<std::unique_ptr<LayerRecord>> layers_;
    const LayerRecord* effect_layer_ = nullptr;
    const LayerRecord* camera_ = nullptr;
    mutable LayerPictureCache pictures_;
};

}  // namespace quillet::host
