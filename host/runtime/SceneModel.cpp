/*
 * Builds the host's view of a scene and answers questions about it over time. The constructor
 * checks the comp, picks the time scale, downsample and bit depth, and turns each scene layer,
 * then the optional camera, into a LayerRecord with its timing in seconds and in time-scale units;
 * it throws HostError when the effect layer is missing, is the camera or has no size. Every
 * effect/comp time conversion goes through the effect layer's offset_units, so comp time is effect
 * time plus that offset. Layer pictures come from the picture cache and are brought to the render
 * depth, while mask and camera values are sampled linearly at comp seconds.
 */
#include "host/runtime/SceneModel.h"

#include "host/image/WorldLimits.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/HostError.h"
#include "host/runtime/Interpolation.h"
#include "host/scene/LayerRenderer.h"

#include <cmath>

namespace quillet::host {
namespace {

// A layer or camera whose duration is not given stays active to the end of
// the comp.
double EffectiveDuration(double duration, double in_point, double offset, double comp_duration)
{
    // A positive duration is used as given; zero or a negative value means none was given.
    if (duration > 0) {
        return duration;
    }
    // What is left of the comp after the layer starts: comp 10 s, offset 2 s, in_point 1 s gives 7
    // s; a layer starting after the comp ends gets 0.
    const double rest = comp_duration - offset - in_point;
    return rest > 0 ? rest : 0;
}

}  // namespace

SceneModel::SceneModel(const scene::Scene& scene) : scene_(scene)
{
    // Prefix for the error messages: the scene's file, or "scene" when it has none.
    const std::string where = scene.file.empty() ? std::string("scene") : scene.file;
    if (scene.comp.width <= 0 || scene.comp.height <= 0) {
        throw HostError(where + ": the comp has no size");
    }
    // Written as a negated test so that a NaN frame rate is refused as well.
    if (!(scene.comp.frame_rate > 0)) {
        throw HostError(where + ": the comp's frame rate must be above 0");
    }
    time_scale_ = contract::TimeScaleForFrameRate(scene.comp.frame_rate);
    // A downsample of 0 or below means full resolution (1).
    downsample_ = scene.render.downsample < 1 ? 1 : scene.render.downsample;
    // Only 8 or 16 in the render settings overrides the comp; any other value falls back to the
    // comp's depth, and then anything but 16 becomes eight-bit. Render 32 with comp 16 gives
    // sixteen-bit.
    const int bits = scene.render.bit_depth == 8 || scene.render.bit_depth == 16 ? scene.render.bit_depth
                                                                                 : scene.comp.bit_depth;
    depth_ = bits == 16 ? BitDepth::Sixteen : BitDepth::Eight;

    for (const scene::Layer& layer : scene.layers) {
        auto record = std::make_unique<LayerRecord>();
        record->id = layer.id;
        record->name = layer.name;
        // The record points into the scene, so the scene must outlive this model, just as scene_
        // does.
        record->layer = &layer;
        record->offset = layer.offset;
        record->in_point = layer.in_point;
        record->duration =
            EffectiveDuration(layer.duration, layer.in_point, layer.offset, scene.comp.duration);
        record->offset_units = contract::SecondsToUnits(layer.offset, time_scale_);
        // An unreadable source surfaces as HostError with the same message.
        try {
            LayerSourceSize(layer, &record->width, &record->height);
        } catch (const LayerSourceError& error) {
            throw HostError(error.what());
        }
        layers_.push_back(std::move(record));
    }
    // The camera record takes the comp's size and leaves layer NULL; it is added after every
    // layer, so with a shared id FindLayer returns the ordinary layer.
    if (scene.comp.camera) {
        const scene::CameraLayer& camera = *scene.comp.camera;
        auto record = std::make_unique<LayerRecord>();
        record->id = camera.id;
        record->name = camera.name;
        record->camera = &camera;
        record->offset = camera.offset;
        record->in_point = camera.in_point;
        record->duration =
            EffectiveDuration(camera.duration, camera.in_point, camera.offset, scene.comp.duration);
        record->offset_units = contract::SecondsToUnits(camera.offset, time_scale_);
        record->width = scene.comp.width;
        record->height = scene.comp.height;
        // Safe to keep across later pushes: the record lives in its own heap block, not in the
        // vector's storage.
        camera_ = record.get();
        layers_.push_back(std::move(record));
    }
    effect_layer_ = FindLayer(scene.effect.layer_id);
    // A camera id is found by FindLayer but has no layer, so the effect can only sit on an
    // ordinary layer.
    if (effect_layer_ == nullptr || effect_layer_->layer == nullptr) {
        throw HostError(scene.effect.where.ToString() + ": no layer with id " +
                        std::to_string(scene.effect.layer_id) + " to carry the effect");
    }
    if (effect_layer_->width <= 0 || effect_layer_->height <= 0) {
        throw HostError(effect_layer_->layer->where.ToString() + ": the effect layer has no size");
    }
}

// Linear search in scene order; with duplicate ids the first record wins.
const LayerRecord* SceneModel::FindLayer(int id) const
{
    for (const auto& record : layers_) {
        if (record->id == id) {
            return record.get();
        }
    }
    return nullptr;
}

// Compares addresses only, so a handle from a module can be checked before it is ever dereferenced
// as a LayerRecord.
bool SceneModel::IsLayer(const void* handle) const
{
    for (const auto& record : layers_) {
        if (record.get() == handle) {
            return true;
        }
    }
    return false;
}

int SceneModel::output_width() const
{
    return contract::DownsampledSize(effect_layer_->width, downsample_);
}

int SceneModel::output_height() const
{
    return contract::DownsampledSize(effect_layer_->height, downsample_);
}

A_long SceneModel::comp_duration_units() const
{
    return contract::SecondsToUnits(scene_.comp.duration, time_scale_);
}

double SceneModel::EffectTimeToCompSeconds(A_long effect_time, A_u_long scale) const
{
    // With the comp's own scale the offset is added in whole units and converted once; with
    // another scale each part is converted to seconds and the seconds are added.
    if (scale == time_scale_) {
        // Whole units: the same sum the effect makes with the offsets it reads.
        return contract::UnitsToSeconds(effect_time + effect_layer_->offset_units, time_scale_);
    }
    return contract::UnitsToSeconds(effect_time, scale) +
           contract::UnitsToSeconds(effect_layer_->offset_units, time_scale_);
}

A_long SceneModel::EffectToCompUnits(A_long effect_time, A_u_long scale) const
{
    if (scale == time_scale_) {
        return contract::EffectToCompTime(effect_time, effect_layer_->offset_units);
    }
    // Another scale goes through seconds and back to time_scale units, so the result is rounded
    // once there.
    return contract::SecondsToUnits(EffectTimeToCompSeconds(effect_time, scale), time_scale_);
}

A_long SceneModel::EffectTimeOfFrame(int frame) const
{
    // If CompTimeOfFrame gives 400 units and the effect layer's offset_units is 100, the effect
    // time is 300.
    return contract::CompTimeOfFrame(frame) - effect_layer_->offset_units;
}

double SceneModel::CompSecondsOfFrame(int frame) const
{
    return contract::UnitsToSeconds(contract::CompTimeOfFrame(frame), time_scale_);
}

bool SceneModel::IsActive(const LayerRecord& layer, double comp_seconds) const
{
    // Compare in whole units so that a frame exactly at the end of the span
    // is not let in (or kept out) by rounding.
    const A_long comp_units = contract::SecondsToUnits(comp_seconds, time_scale_);
    // Layer time is comp time with the layer's offset taken off, both in whole units.
    const A_long layer_units = contract::CompToLayerTime(comp_units, layer.offset_units);
    const A_long start = contract::SecondsToUnits(layer.in_point, time_scale_);
    const A_long end = contract::SecondsToUnits(layer.in_point + layer.duration, time_scale_);
    // The span is half-open: in_point 1 s with duration 2 s lets in layer time 1 s but not 3 s.
    return layer_units >= start && layer_units < end;
}

Image SceneModel::RenderLayer(const LayerRecord& layer, double comp_seconds) const
{
    const int width = contract::DownsampledSize(layer.width, downsample_);
    const int height = contract::DownsampledSize(layer.height, downsample_);
    // Camera records and inactive layers give a blank image of the downsampled size, so callers
    // always get a picture of the expected dimensions.
    if (layer.layer == nullptr || !IsActive(layer, comp_seconds)) {
        return Image(width, height, depth_);
    }
    // The cache is asked for layer seconds, i.e. comp seconds minus the layer's offset.
    Image picture = pictures_.OwnedPicture(*layer.layer, comp_seconds - layer.offset, downsample_, depth_);
    // Pictures whose depth differs from the render's are converted to it.
    if (picture.depth() != depth_) {
        picture = picture.ConvertedTo(depth_);
    }
    return picture;
}

std::uint64_t SceneModel::LayerPictureBytes(const LayerRecord& layer) const
{
    // Same size computation as RenderLayer, so this matches the pixels it returns, blank ones
    // included.
    return PixelBytes(contract::DownsampledSize(layer.width, downsample_),
                      contract::DownsampledSize(layer.height, downsample_), depth_);
}

BezierPath SceneModel::MaskShape(int index, double comp_seconds) const
{
    // mask() indexes the scene's vector directly, so index must lie in [0, mask_count()).
    const scene::Mask& m = mask(index);
    BezierPath shape = SampleLinear(m.shape, comp_seconds);
    // Whether the path is closed comes from the mask, not from the sampled shape.
    shape.closed = m.closed;
    return shape;
}

Vec2 SceneModel::MaskFeather(int index, double comp_seconds) const
{
    return SampleLinear(mask(index).feather, comp_seconds);
}

double SceneModel::MaskOpacity(int index, double comp_seconds) const
{
    return SampleLinear(mask(index).opacity, comp_seconds);
}

CameraPose SceneModel::CameraPoseAt(double comp_seconds) const
{
    CameraPose pose;
    // Without a camera the default pose is returned.
    if (camera_ == nullptr) {
        return pose;
    }
    const scene::CameraLayer& camera = *camera_->camera;
    pose.position = SampleLinear(camera.position, comp_seconds);
    // The point of interest is sampled only when the scene gives one; otherwise the pose keeps its
    // default.
    if (camera.point_of_interest) {
        pose.point_of_interest = SampleLinear(*camera.point_of_interest, comp_seconds);
    }
    pose.orientation = SampleLinear(camera.orientation, comp_seconds);
    return pose;
}

double SceneModel::CameraZoomAt(double comp_seconds) const
{
    // Zoom is 0 when the comp has no camera.
    return camera_ == nullptr ? 0.0 : SampleLinear(camera_->camera->zoom, comp_seconds);
}

}  // namespace quillet::host
