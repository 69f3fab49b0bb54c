/*
 * Keeps the instance's parameters as two parallel vectors indexed by parameter number:
 * definitions_ holds each ParamDefinition behind a pointer, and tracks_ holds its value and keys.
 * Every write pushes to or clears both together, so an index valid in one is valid in the other.
 * Reset seeds index 0 with the host's input layer, Add appends the module's parameters after it,
 * and UpdateUi later narrows ranges and flags in place. Readers take the shared lock and writers
 * the exclusive one. ValueAt chooses blending or holding by type, and Fill, ToStreamValue and
 * FromStreamValue convert that value to the module's or the stream's form.
 */
#include "host/runtime/ParamStore.h"

#include "host/runtime/HostContract.h"
#include "host/runtime/Interpolation.h"
#include "host/runtime/SceneModel.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace quillet::host {
namespace {

// Sliders, angles and points move between keys; every other type holds.
bool Interpolates(PF_ParamType type)
{
    return type == PF_Param_SLIDER || type == PF_Param_FIX_SLIDER || type == PF_Param_FLOAT_SLIDER ||
           type == PF_Param_ANGLE || type == PF_Param_POINT || type == PF_Param_COLOR;
}

// Interpolates every numeric member whatever the parameter's type, since only the member that type
// reads matters; layer_id and path_id are not blended and come from `a`. Example: numbers 10 and
// 20 at u = 0.25 give 12.5.
ParamValue Blend(const ParamValue& a, const ParamValue& b, double u)
{
    ParamValue out = a;
    out.number = Lerp(a.number, b.number, u);
    out.x = Lerp(a.x, b.x, u);
    out.y = Lerp(a.y, b.y, u);
    out.color = scene::Color{Lerp(a.color.red, b.color.red, u), Lerp(a.color.green, b.color.green, u),
                             Lerp(a.color.blue, b.color.blue, u), Lerp(a.color.alpha, b.color.alpha, u)};
    return out;
}

// Ignores the second value and the fraction, so a held type never takes an in-between value.
ParamValue Hold(const ParamValue& a, const ParamValue&, double)
{
    return a;
}

// Reads at most `limit` bytes, so text with no terminator inside the limit is cut there rather
// than read past; null gives an empty string.
std::string CopyBoundedText(const A_char* text, std::size_t limit)
{
    if (text == nullptr) {
        return {};
    }
    return std::string(text, strnlen(text, limit));
}

// Popup names and checkbox texts have no stated limit; this only stops a
// missing terminator from reading on forever.
constexpr std::size_t kMaxModuleText = 64 * 1024;

}  // namespace

// Only a reference to the model is kept, so the model must outlive the store; Reset runs here so
// that parameter 0 exists from the start.
ParamStore::ParamStore(const SceneModel& model) : model_(model)
{
    Reset();
}

void ParamStore::Reset()
{
    std::unique_lock lock(mutex_);
    definitions_.clear();
    tracks_.clear();
    // Parameter 0 is the effect's input layer, made by the host rather than added by the module;
    // its track takes the effect layer's id directly instead of going through DefaultValue.
    auto input = std::make_unique<ParamDefinition>();
    input->def.param_type = PF_Param_LAYER;
    input->def.u.ld.dephault = PF_LayerDefault_MYSELF;
    ParamTrack track;
    track.value.layer_id = model_.effect_layer().id;
    definitions_.push_back(std::move(input));
    tracks_.push_back(track);
}

PF_Err ParamStore::Add(PF_ParamIndex index_argument, const PF_ParamDef& def, std::string* why)
{
    auto definition = std::make_unique<ParamDefinition>();
    definition->def = def;
    definition->index_argument = index_argument;
    // The name is read only up to the array's size, so a label filling the whole array with no NUL
    // still copies; the array is then zero-filled and gets at most size - 1 characters, so the
    // stored def.name is always terminated.
    definition->name = CopyBoundedText(def.name, sizeof(def.name));
    std::memset(definition->def.name, 0, sizeof(definition->def.name));
    std::memcpy(definition->def.name, definition->name.data(),
                std::min(definition->name.size(), sizeof(definition->def.name) - 1));
    // Popup and checkbox texts are copied out of module memory and their pointers cleared, so the
    // stored definition holds no module address; Fill aims the pointers at these copies again.
    if (def.param_type == PF_Param_POPUP) {
        if (def.u.pd.namesptr == nullptr) {
            *why = "popup \"" + definition->name + "\" has no names string";
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        definition->popup_names = CopyBoundedText(def.u.pd.namesptr, kMaxModuleText);
        definition->def.u.pd.namesptr = nullptr;
    } else if (def.param_type == PF_Param_CHECKBOX) {
        definition->checkbox_text = CopyBoundedText(def.u.bd.nameptr, kMaxModuleText);
        definition->def.u.bd.nameptr = nullptr;
    }

    // The lock is taken only here: the copies above touch no shared state, while `next` must be
    // read under the same lock as the push so that two concurrent adds cannot claim one slot. With
    // the input layer and two parameters stored, next is 3, so -1 or 3 is accepted and 2 is
    // refused.
    std::unique_lock lock(mutex_);
    const auto next = static_cast<PF_ParamIndex>(definitions_.size());
    if (index_argument != -1 && index_argument != next) {
        *why = "index " + std::to_string(index_argument) + " names no free slot (the next is " +
               std::to_string(next) + ")";
        return PF_Err_INVALID_INDEX;
    }
    ParamTrack track;
    track.value = DefaultValue(*definition);
    definitions_.push_back(std::move(definition));
    tracks_.push_back(track);
    return PF_Err_NONE;
}

int ParamStore::Count() const
{
    std::shared_lock lock(mutex_);
    return static_cast<int>(definitions_.size());
}

PF_ParamType ParamStore::Type(PF_ParamIndex index) const
{
    std::shared_lock lock(mutex_);
    return definitions_.at(static_cast<std::size_t>(index))->def.param_type;
}

ParamDefinition ParamStore::Definition(PF_ParamIndex index) const
{
    std::shared_lock lock(mutex_);
    // Returns a copy that the caller can keep after the lock is released; later updates do not
    // change it.
    return *definitions_.at(static_cast<std::size_t>(index));
}

std::vector<ParamDefinition> ParamStore::Definitions() const
{
    std::shared_lock lock(mutex_);
    // All copies are taken under one lock, so the list is consistent as a whole even while
    // UpdateUi runs.
    std::vector<ParamDefinition> copies;
    copies.reserve(definitions_.size());
    for (const auto& definition : definitions_) {
        copies.push_back(*definition);
    }
    return copies;
}

PF_Err ParamStore::UpdateUi(PF_ParamIndex index, const PF_ParamDef& def, ParamDefinition* recorded,
                            std::string* why)
{
    std::unique_lock lock(mutex_);
    // Index 0 is the host's input layer and cannot be updated, hence the lower bound of 1.
    if (index < 1 || index >= static_cast<PF_ParamIndex>(definitions_.size())) {
        *why = "no parameter " + std::to_string(index) + " to update";
        return PF_Err_INVALID_INDEX;
    }
    ParamDefinition& stored = *definitions_[static_cast<std::size_t>(index)];
    // The type may not change, because the stored track's value and the switch below follow the
    // stored type.
    if (def.param_type != stored.def.param_type) {
        *why = "parameter " + std::to_string(index) + " is of type " + std::to_string(stored.def.param_type) +
               ", the update is of type " + std::to_string(def.param_type);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only ui_flags and the ranges of sliders, float sliders and angles are taken over; the
    // default, name, texts and every other field stay as added, and the track's value is left as
    // it is.
    stored.def.ui_flags = def.ui_flags;
    switch (def.param_type) {
        case PF_Param_SLIDER:
            stored.def.u.sd.valid_min = def.u.sd.valid_min;
            stored.def.u.sd.valid_max = def.u.sd.valid_max;
            stored.def.u.sd.slider_min = def.u.sd.slider_min;
            stored.def.u.sd.slider_max = def.u.sd.slider_max;
            break;
        case PF_Param_FLOAT_SLIDER:
            stored.def.u.fs_d.valid_min = def.u.fs_d.valid_min;
            stored.def.u.fs_d.valid_max = def.u.fs_d.valid_max;
            stored.def.u.fs_d.slider_min = def.u.fs_d.slider_min;
            stored.def.u.fs_d.slider_max = def.u.fs_d.slider_max;
            break;
        case PF_Param_ANGLE:
            stored.def.u.ad.valid_min = def.u.ad.valid_min;
            stored.def.u.ad.valid_max = def.u.ad.valid_max;
            break;
        default:
            break;
    }
    if (recorded != nullptr) {
        // What the module handed, with its texts taken from the host's copies.
        *recorded = stored;
        // Clearing the pointers leaves the record holding no address in module memory; the texts
        // stay readable through popup_names and checkbox_text.
        recorded->def = def;
        if (def.param_type == PF_Param_POPUP) {
            recorded->def.u.pd.namesptr = nullptr;
        } else if (def.param_type == PF_Param_CHECKBOX) {
            recorded->def.u.bd.nameptr = nullptr;
        }
    }
    return PF_Err_NONE;
}

ParamTrack ParamStore::Track(PF_ParamIndex index) const
{
    std::shared_lock lock(mutex_);
    return tracks_.at(static_cast<std::size_t>(index));
}

void ParamStore::SetTrack(PF_ParamIndex index, ParamTrack track)
{
    std::unique_lock lock(mutex_);
    tracks_.at(static_cast<std::size_t>(index)) = std::move(track);
}

void ParamStore::SetValue(PF_ParamIndex index, const ParamValue& value)
{
    std::unique_lock lock(mutex_);
    ParamTrack& track = tracks_.at(static_cast<std::size_t>(index));
    track.value = value;
    // With no keys left, the new value holds at every time.
    track.keys.clear();
}

ParamValue ParamStore::ValueAt(PF_ParamIndex index, double comp_seconds) const
{
    std::shared_lock lock(mutex_);
    const ParamTrack& track = tracks_.at(static_cast<std::size_t>(index));
    // Plain indexing is enough here: tracks_.at has already checked this index, and both vectors
    // always have the same length.
    const PF_ParamType type = definitions_[static_cast<std::size_t>(index)]->def.param_type;
    return Interpolates(type) ? SampleKeys(track.keys, track.value, comp_seconds, Blend)
                              : SampleKeys(track.keys, track.value, comp_seconds, Hold);
}

void ParamStore::Fill(PF_ParamIndex index, double comp_seconds, PF_ParamDef* out, A_long* layer_id) const
{
    // ValueAt takes the shared lock itself, so it is called before this function takes its own
    // lock rather than under it.
    const ParamValue value = ValueAt(index, comp_seconds);
    std::shared_lock lock(mutex_);
    const ParamDefinition& definition = *definitions_.at(static_cast<std::size_t>(index));
    *out = definition.def;
    // Every type except a layer reports layer 0.
    if (layer_id != nullptr) {
        *layer_id = 0;
    }
    switch (definition.def.param_type) {
        case PF_Param_SLIDER:
            // Rounded to the nearest integer, so 2.5 from halfway between keys 2 and 3 becomes 3.
            out->u.sd.value = static_cast<A_long>(std::lround(value.number));
            break;
        case PF_Param_FLOAT_SLIDER:
            out->u.fs_d.value = value.number;
            break;
        case PF_Param_ANGLE:
            // Degrees become 16.16 fixed point: 45.5 degrees gives 45.5 * 65536 = 2981888.
            out->u.ad.value = static_cast<PF_Fixed>(std::lround(value.number * 65536.0));
            break;
        case PF_Param_CHECKBOX:
            out->u.bd.value = value.number != 0 ? 1 : 0;
            // The pointer aims into the stored definition rather than at the module's buffer.
            out->u.bd.nameptr = definition.checkbox_text.c_str();
            break;
        case PF_Param_POPUP:
            out->u.pd.value = static_cast<A_long>(std::lround(value.number));
            out->u.pd.namesptr = definition.popup_names.c_str();
            break;
        case PF_Param_POINT:
            // Stored points are in full-resolution pixels and are converted here using the model's
            // current downsample.
            out->u.td.x_value = contract::PointToFixed(value.x, model_.downsample());
            out->u.td.y_value = contract::PointToFixed(value.y, model_.downsample());
            break;
        case PF_Param_PATH:
            out->u.path_d.path_id = value.path_id;
            break;
        case PF_Param_LAYER: {
            const A_long dephault = definition.def.u.ld.dephault;
            // Only dephault survives the reset, so the module sees the declared default but no
            // pixels.
            out->u.ld = PF_LayerDef{};
            out->u.ld.dephault = dephault;
            if (layer_id != nullptr) {
                *layer_id = value.layer_id;
            }
            break;
        }
        default:
            break;
    }
}

PF_Err ParamStore::ToStreamValue(PF_ParamIndex index, double comp_seconds, AEGP_StreamVal2* out) const
{
    const ParamValue value = ValueAt(index, comp_seconds);
    *out = AEGP_StreamVal2{};
    // Type takes its own shared lock after ValueAt has released its lock.
    switch (Type(index)) {
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
            // Integer sliders report the rounded value even when blending between keys leaves a
            // fraction.
            out->one_d = std::round(value.number);
            return PF_Err_NONE;
        case PF_Param_POPUP:
        case PF_Param_CHECKBOX:
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
            out->one_d = value.number;
            return PF_Err_NONE;
        case PF_Param_POINT:
            out->two_d = AEGP_TwoDVal{value.x, value.y};
            return PF_Err_NONE;
        case PF_Param_LAYER:
            out->layer_id = value.layer_id;
            return PF_Err_NONE;
        case PF_Param_PATH:
            out->mask_id = static_cast<AEGP_MaskIDVal>(value.path_id);
            return PF_Err_NONE;
        case PF_Param_COLOR:
            out->color =
                AEGP_ColorVal{value.color.alpha, value.color.red, value.color.green, value.color.blue};
            return PF_Err_NONE;
        default:
            return PF_Err_BAD_CALLBACK_PARAM;  // groups and NO_DATA have no value
    }
}

PF_Err ParamStore::FromStreamValue(PF_ParamIndex index, const AEGP_StreamVal2& in, ParamValue* out) const
{
    *out = ValueAt(index, 0);
    switch (Type(index)) {
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
        case PF_Param_POPUP:
            // Popups share the integer rounding, so a stream value of 2.6 selects entry 3.
            out->number = std::round(in.one_d);
            return PF_Err_NONE;
        case PF_Param_CHECKBOX:
            out->number = in.one_d != 0 ? 1 : 0;
            return PF_Err_NONE;
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
            out->number = in.one_d;
            return PF_Err_NONE;
        case PF_Param_POINT:
            out->x = in.two_d.x;
            out->y = in.two_d.y;
            return PF_Err_NONE;
        case PF_Param_LAYER:
            out->layer_id = in.layer_id;
            return PF_Err_NONE;
        case PF_Param_PATH:
            out->path_id = static_cast<PF_PathID>(in.mask_id);
            return PF_Err_NONE;
        case PF_Param_COLOR:
            out->color = scene::Color{in.color.redF, in.color.greenF, in.color.blueF, in.color.alphaF};
            return PF_Err_NONE;
        default:
            return PF_Err_BAD_CALLBACK_PARAM;
    }
}

ParamValue ParamStore::DefaultValue(const ParamDefinition& definition) const
{
    const PF_ParamDef& def = definition.def;
    ParamValue value;
    switch (def.param_type) {
        case PF_Param_SLIDER:
            value.number = def.u.sd.value;
            break;
        case PF_Param_FLOAT_SLIDER:
            value.number = def.u.fs_d.value;
            break;
        case PF_Param_ANGLE:
            // The declared angle is 16.16 fixed point, so 2981888 gives 45.5 degrees.
            value.number = def.u.ad.value / 65536.0;
            break;
        case PF_Param_CHECKBOX:
            value.number = def.u.bd.value != 0 ? 1 : 0;
            break;
        case PF_Param_POPUP:
            value.number = def.u.pd.value;
            break;
        case PF_Param_POINT:
            value.x = contract::PointDefaultToPixels(def.u.td.x_dephault, model_.effect_layer().width);
            value.y = contract::PointDefaultToPixels(def.u.td.y_dephault, model_.effect_layer().height);
            break;
        case PF_Param_LAYER:
            // Only the MYSELF default names a layer; any other default leaves 0, meaning none.
            value.layer_id = def.u.ld.dephault == PF_LayerDefault_MYSELF ? model_.effect_layer().id : 0;
            break;
        case PF_Param_PATH: {
            // The default is a 1-based mask number: with 3 masks, 2 gives the path id of mask
            // index 1, while 0 or 4 gives PF_PathID_NONE.
            const A_long mask_number = def.u.path_d.dephault;
            value.path_id = mask_number >= 1 && mask_number <= model_.mask_count()
                                ? contract::PathIdForMaskIndex(mask_number - 1)
                                : PF_PathID_NONE;
            break;
        }
        default:
            break;
    }
    return value;
}

}  // namespace quillet::host
