// The AEGP suites of the project: Utility (registration), PF Interface,
// Layer, Layer Mask, Comp, Camera and Effect.
#include "host/geometry/Camera.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/suites/AegpSupport.h"
#include "host/runtime/suites/Suites.h"

#include <cstring>

namespace quillet::host::suites {
namespace {

// --- Utility -------------------------------------------------------------------

A_Err RegisterWithAEGP(AEGP_GlobalRefcon, const A_char* plugin_name, AEGP_PluginID* plugin_id)
{
    // The context comes from the calling thread, not from an effect ref, because registration
    // carries no effect ref.
    CommandContext* context = ContextForThread("AEGP_RegisterWithAEGP");
    return Serve(context, "AEGP_RegisterWithAEGP", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        // The out-pointer is checked before anything else, so a NULL here records no registration.
        if (plugin_id == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // A NULL name is recorded as the empty string.
        const std::string name = plugin_name != nullptr ? plugin_name : "";
        call.Arg("name", name);
        // Every module receives the id its session holds, whatever name it registers.
        // CheckPluginId later compares against this same id.
        context->session().RecordRegistration(name);
        *plugin_id = context->session().module().plugin_id();
        call.Arg("id", *plugin_id);
        return PF_Err_NONE;
    });
}

// --- PF Interface ------------------------------------------------------------------

A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer)
{
    // The effect ref picks the command context here. The Layer, Mask, Comp and Effect functions
    // below use the thread's context instead.
    CommandContext* context = ContextForEffectRef(effect_ref, "AEGP_GetEffectLayer");
    return Serve(context, "AEGP_GetEffectLayer", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        if (layer == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The handle is the address of the model's LayerRecord. LayerOf turns it back with the
        // reverse cast once model.IsLayer accepts it. The const_cast exists only to fit the handle
        // type.
        const LayerRecord& effect_layer = context->session().model().effect_layer();
        *layer = reinterpret_cast<AEGP_LayerH>(const_cast<LayerRecord*>(&effect_layer));
        call.Arg("layer", effect_layer.id);
        return PF_Err_NONE;
    });
}

A_Err GetNewEffectForEffect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "AEGP_GetNewEffectForEffect");
    return Serve(context, "AEGP_GetNewEffectForEffect", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        // The NULL check comes first because the out-pointer is written to on every path after it.
        if (effect == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *effect = nullptr;
        // The out-pointer has already been cleared, so a refused plug-in id leaves NULL rather
        // than whatever the caller had there.
        if (!CheckPluginId(call, plugin_id)) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The new EffectObject is stored in the session's resource ledger under this command's id.
        // The handle is the stored pointer, and DisposeEffect finds and removes it under
        // ResourceKind::Effect.
        auto* stored = context->session().resources().Add(ResourceKind::Effect, nullptr, context->id(),
                                                          "effect handle", std::make_unique<EffectObject>());
        *effect = reinterpret_cast<AEGP_EffectRefH>(stored);
        return PF_Err_NONE;
    });
}

A_Err ConvertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale, A_Time* comp_time)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "AEGP_ConvertEffectToCompTime");
    return Serve(context, "AEGP_ConvertEffectToCompTime", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        // The inputs are recorded before validation, so a refused call still shows what was
        // passed.
        call.Arg("time", what_time);
        call.Arg("time_scale", time_scale);
        // A zero scale is refused here, unlike SecondsOf, which reads a zero scale as time 0.
        if (comp_time == nullptr || time_scale == 0) {
            call.Problem("NULL out-pointer or time_scale 0");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The effect time becomes comp units, and CompTime pairs those with the model's time
        // scale. The result's scale is therefore the comp's, not the time_scale passed in.
        const SessionState& session = context->session();
        *comp_time = CompTime(session, session.model().EffectToCompUnits(what_time, time_scale));
        call.Arg("comp_time", comp_time->value);
        return PF_Err_NONE;
    });
}

A_Err GetEffectCamera(PF_ProgPtr effect_ref, const A_Time* comp_time, AEGP_LayerH* camera_layer)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "AEGP_GetEffectCamera");
    return Serve(context, "AEGP_GetEffectCamera", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        if (comp_time == nullptr || camera_layer == nullptr) {
            call.Problem("NULL time or out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The time is recorded raw, as value and scale, before it is turned into seconds.
        call.Arg("comp_time", comp_time->value);
        call.Arg("scale", comp_time->scale);
        *camera_layer = nullptr;
        // The out-pointer has been set to NULL. It stays NULL, with PF_Err_NONE, when the model
        // has no camera or the camera is not active at that time, so callers must test the handle,
        // not the error.
        const SceneModel& model = context->session().model();
        const LayerRecord* camera = model.camera();
        // SecondsOf divides value by scale. For example, {60, 30} is 2.0 seconds.
        if (camera != nullptr && model.IsActive(*camera, SecondsOf(*comp_time))) {
            *camera_layer = reinterpret_cast<AEGP_LayerH>(const_cast<LayerRecord*>(camera));
            call.Arg("camera", camera->id);
        }
        return PF_Err_NONE;
    });
}

// --- Layer ----------------------------------------------------------------------

A_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp)
{
    // The Layer functions below trust no handle: LayerOf and IsComp check each one against the
    // session's model and note a problem when it fails.
    return Serve(ContextForThread("AEGP_GetLayerParentComp"), "AEGP_GetLayerParentComp", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // Only the layer handle is checked. Any valid layer yields the session's one
                     // comp pointer, the same pointer IsComp accepts.
                     if (LayerOf(call, layer) == nullptr || comp == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *comp = reinterpret_cast<AEGP_CompH>(call.context().session().comp());
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerFromLayerID(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer)
{
    return Serve(ContextForThread("AEGP_GetLayerFromLayerID"), "AEGP_GetLayerFromLayerID", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("id", id);
                     // IsComp accepts only the exact pointer session().comp() returns.
                     if (!IsComp(call, comp) || layer == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *layer = nullptr;
                     // An unknown id is a failure, not a NULL success. The out-pointer, already
                     // cleared, stays NULL.
                     const LayerRecord* found = call.context().session().model().FindLayer(id);
                     if (found == nullptr) {
                         call.Problem("no layer with id " + std::to_string(id));
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *layer = reinterpret_cast<AEGP_LayerH>(const_cast<LayerRecord*>(found));
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerID(AEGP_LayerH layer, AEGP_LayerIDVal* id)
{
    return Serve(ContextForThread("AEGP_GetLayerID"), "AEGP_GetLayerID", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // The id returned is the record's own id, the same id GetLayerFromLayerID
                     // looks up, so the two calls invert each other.
                     const LayerRecord* record = LayerOf(call, layer);
                     if (record == nullptr || id == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *id = record->id;
                     call.Arg("id", *id);
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerDuration(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* duration)
{
    return Serve(ContextForThread("AEGP_GetLayerDuration"), "AEGP_GetLayerDuration", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("time_mode", time_mode);
                     // time_mode is recorded but plays no part in the result. The record's
                     // duration in seconds is converted to units at the model's time scale.
                     const LayerRecord* record = LayerOf(call, layer);
                     if (record == nullptr || duration == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // Layers are never stretched here: the duration is the
                     // same in layer and in comp time.
                     const SessionState& session = call.context().session();
                     *duration = CompTime(
                         session, contract::SecondsToUnits(record->duration, session.model().time_scale()));
                     call.Arg("layer", record->id);
                     call.Arg("value", duration->value);
                     call.Arg("scale", duration->scale);
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerOffset(AEGP_LayerH layer, A_Time* offset)
{
    return Serve(ContextForThread("AEGP_GetLayerOffset"), "AEGP_GetLayerOffset", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // offset_units is already in comp units, so, unlike the duration, it is only
                     // paired with the comp's scale.
                     const LayerRecord* record = LayerOf(call, layer);
                     if (record == nullptr || offset == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *offset = CompTime(call.context().session(), record->offset_units);
                     call.Arg("layer", record->id);
                     call.Arg("value", offset->value);
                     call.Arg("scale", offset->scale);
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerToWorldXformFromView(AEGP_LayerH layer, const A_Time* view_time, const A_Time* comp_time,
                                   A_Matrix4* transform)
{
    return Serve(
        ContextForThread("AEGP_GetLayerToWorldXformFromView"), "AEGP_GetLayerToWorldXformFromView",
        Fallible::Acquire, [&](ServedCall& call) -> A_long {
            // All four pointers must be non-NULL, although view_time plays no part in the result.
            const LayerRecord* record = LayerOf(call, layer);
            if (record == nullptr || view_time == nullptr || comp_time == nullptr || transform == nullptr) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            call.Arg("layer", record->id);
            call.Arg("comp_time", comp_time->value);
            // Only a layer that carries a camera gets a real pose, which is taken from the model
            // at comp_time.
            if (record->camera != nullptr) {
                *transform =
                    CameraLayerToWorld(call.context().session().model().CameraPoseAt(SecondsOf(*comp_time)));
            } else {
                // Layers of this host carry no transform of their own:
                // they lie in the comp plane, axes aligned.
                *transform = A_Matrix4{};
                // A zeroed matrix with ones on the diagonal is the identity.
                for (int i = 0; i < 4; ++i) {
                    transform->mat[i][i] = 1.0;
                }
            }
            return PF_Err_NONE;
        });
}

// --- Layer Mask ---------------------------------------------------------------------

A_Err GetLayerNumMasks(AEGP_LayerH layer, A_long* num_masks)
{
    return Serve(ContextForThread("AEGP_GetLayerNumMasks"), "AEGP_GetLayerNumMasks", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // Any valid layer is accepted, but only the effect layer can report masks.
                     const LayerRecord* record = LayerOf(call, layer);
                     if (record == nullptr || num_masks == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // The comparison is by address: the handle must be the model's own effect
                     // layer record. Every other layer reports 0.
                     const SceneModel& model = call.context().session().model();
                     *num_masks = record == &model.effect_layer() ? model.mask_count() : 0;
                     call.Arg("count", *num_masks);
                     return PF_Err_NONE;
                 });
}

A_Err GetLayerMaskByIndex(AEGP_LayerH layer, A_long mask_index, AEGP_MaskRefH* mask)
{
    return Serve(
        ContextForThread("AEGP_GetLayerMaskByIndex"), "AEGP_GetLayerMaskByIndex", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            // The index is recorded before validation, so a bad index still appears in the record.
            call.Arg("index", mask_index);
            const LayerRecord* record = LayerOf(call, layer);
            if (record == nullptr || mask == nullptr) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            *mask = nullptr;
            CommandContext& context = call.context();
            const SceneModel& model = context.session().model();
            // Indices start at zero. With 3 masks, indices 0 to 2 are served, while 3 or -1 return
            // PF_Err_INVALID_INDEX with the out-pointer NULL.
            if (record != &model.effect_layer() || mask_index < 0 || mask_index >= model.mask_count()) {
                call.Problem("no mask " + std::to_string(mask_index) + " on layer " +
                             std::to_string(record->id));
                return PF_Err_INVALID_INDEX;
            }
            // Each call creates and stores a new MaskObject, so every handle handed out here needs
            // its own DisposeMask.
            auto object = std::make_unique<MaskObject>();
            object->index = mask_index;
            // The label counts from 1, so index 0 is labelled "mask 1".
            auto* stored = context.session().resources().Add(ResourceKind::Mask, nullptr, context.id(),
                                                             "mask " + std::to_string(mask_index + 1),
                                                             std::move(object));
            *mask = reinterpret_cast<AEGP_MaskRefH>(stored);
            return PF_Err_NONE;
        });
}

A_Err DisposeMask(AEGP_MaskRefH mask)
{
    return Serve(ContextForThread("AEGP_DisposeMask"), "AEGP_DisposeMask", Fallible::Release,
                 [&](ServedCall& call) -> A_long {
                     CommandContext& context = call.context();
                     // ObjectOf notes a problem both for a NULL handle and for one the ledger does
                     // not hold, such as one already disposed. Either way the call fails with
                     // PF_Err_BAD_CALLBACK_PARAM.
                     if (ObjectOf<MaskObject>(call, ResourceKind::Mask, mask) == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // Removal names the same kind and command id the handle was stored under in
                     // GetLayerMaskByIndex.
                     context.session().resources().Remove(ResourceKind::Mask, mask, context.id());
                     return PF_Err_NONE;
                 });
}

// --- Comp, Camera, Effect ----------------------------------------------------------------

A_Err GetCompFramerate(AEGP_CompH comp, A_FpLong* fps)
{
    return Serve(ContextForThread("AEGP_GetCompFramerate"), "AEGP_GetCompFramerate", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // The comp handle must be the session's comp pointer, and the rate is the
                     // model's frame rate whichever comp is asked about.
                     if (!IsComp(call, comp) || fps == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *fps = call.context().session().model().frame_rate();
                     call.Arg("fps", *fps);
                     return PF_Err_NONE;
                 });
}

A_Err GetDefaultCameraDistanceToImagePlane(AEGP_CompH comp, A_FpLong* distance)
{
    return Serve(ContextForThread("AEGP_GetDefaultCameraDistanceToImagePlane"),
                 "AEGP_GetDefaultCameraDistanceToImagePlane", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     if (!IsComp(call, comp) || distance == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *distance = contract::DefaultCameraDistance(call.context().session().scene().comp.width);
                     call.Arg("distance", *distance);
                     return PF_Err_NONE;
                 });
}

A_Err DisposeEffect(AEGP_EffectRefH effect)
{
    return Serve(ContextForThread("AEGP_DisposeEffect"), "AEGP_DisposeEffect", Fallible::Release,
                 [&](ServedCall& call) -> A_long {
                     CommandContext& context = call.context();
                     // This is the same check as in DisposeMask, here for handles from
                     // GetNewEffectForEffect.
                     if (ObjectOf<EffectObject>(call, ResourceKind::Effect, effect) == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     context.session().resources().Remove(ResourceKind::Effect, effect, context.id());
                     return PF_Err_NONE;
                 });
}

// The order in each table must follow the members of its suite struct, because modules call the
// functions through those members.
const AEGP_UtilitySuite11 kUtility = {RegisterWithAEGP};
const AEGP_PFInterfaceSuite1 kPFInterface = {GetEffectLayer, GetNewEffectForEffect, ConvertEffectToCompTime,
                                             GetEffectCamera};
// The basic suite also serves this table for version 12 of the Layer suite.
const AEGP_LayerSuite13 kLayer = {GetLayerParentComp, GetLayerFromLayerID, GetLayerID,
                                  GetLayerDuration,   GetLayerOffset,      GetLayerToWorldXformFromView};
const AEGP_LayerMaskSuite6 kLayerMask = {GetLayerNumMasks, GetLayerMaskByIndex, DisposeMask};
const AEGP_CompSuite15 kComp = {GetCompFramerate};
const AEGP_CameraSuite2 kCamera = {GetDefaultCameraDistanceToImagePlane};
const AEGP_EffectSuite3 kEffect = {DisposeEffect};

}  // namespace

// The tables are constants at namespace scope, so every caller gets the same pointer and it stays
// valid for the program's lifetime.
const AEGP_UtilitySuite11* UtilitySuite11()
{
    return &kUtility;
}
const AEGP_PFInterfaceSuite1* PFInterfaceSuite1()
{
    return &kPFInterface;
}
const AEGP_LayerSuite13* LayerSuite13()
{
    return &kLayer;
}
const AEGP_LayerMaskSuite6* LayerMaskSuite6()
{
    return &kLayerMask;
}
const AEGP_CompSuite15* CompSuite15()
{
    return &kComp;
}
const AEGP_CameraSuite2* CameraSuite2()
{
    return &kCamera;
}
const AEGP_EffectSuite3* EffectSuite3()
{
    return &kEffect;
}

}  // namespace quillet::host::suites
