// "AEGP Stream Suite" and "AEGP Dynamic Stream Suite": effect parameters,
// mask feather and opacity, and a camera's zoom as streams.
#include "host/runtime/HostContract.h"
#include "host/runtime/suites/AegpSupport.h"
#include "host/runtime/suites/Suites.h"

namespace quillet::host::suites {
namespace {

/// Comp seconds of a stream time: layer time is the effect layer's own time
/// (effect parameters and masks belong to it).
double StreamCompSeconds(const SessionState& session, AEGP_LTimeMode mode, const A_Time& time)
{
    const double seconds = SecondsOf(time);
    // Only layer time is shifted. Any other mode, comp time included, passes the seconds through
    // unchanged. Layer time adds the effect layer's offset, converted from model units at the
    // model's time scale. For example, 1.0 s asked in layer time with an offset worth 0.5 s reads
    // the comp at 1.5 s.
    if (mode == AEGP_LTimeMode_LayerTime) {
        return seconds + contract::UnitsToSeconds(session.model().effect_layer().offset_units,
                                                  session.model().time_scale());
    }
    return seconds;
}

// Gives out a stream for effect parameter `index`. The stream ref is the address of the stored
// resource record, which DisposeStream and the value calls look up again as ResourceKind::Stream.
A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream)
{
    return Serve(ContextForThread("AEGP_GetNewEffectStreamByIndex"), "AEGP_GetNewEffectStreamByIndex",
                 Fallible::Acquire, [&](ServedCall& call) -> A_long {
                     call.Arg("index", index);
                     // The out-pointer is checked first so that every later failure can leave it
                     // NULL.
                     if (stream == nullptr) {
                         call.Problem("NULL out-pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *stream = nullptr;
                     // A bad plugin id or an unknown effect reference fails the same way, with
                     // *stream already set to NULL.
                     if (!CheckPluginId(call, plugin_id) ||
                         ObjectOf<EffectObject>(call, ResourceKind::Effect, effect) == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     CommandContext& context = call.context();
                     // An index beyond the effect's parameters is reported as
                     // PF_Err_INVALID_INDEX, not as a bad parameter, so the two failures stay
                     // distinguishable.
                     if (!context.session().params().IsValidIndex(index)) {
                         call.Problem("no parameter " + std::to_string(index));
                         return PF_Err_INVALID_INDEX;
                     }
                     // The object keeps only the kind and the index. Values are fetched from the
                     // session's params at each read, not copied here.
                     auto object = std::make_unique<StreamObject>();
                     object->kind = StreamObject::Kind::EffectParam;
                     object->param_index = index;
                     // No key is passed, so the address of the record that Add returns becomes the
                     // AEGP_StreamRefH handed back.
                     auto* stored = context.session().resources().Add(
                         ResourceKind::Stream, nullptr, context.id(),
                         "stream of parameter " + std::to_string(index), std::move(object));
                     *stream = reinterpret_cast<AEGP_StreamRefH>(stored);
                     return PF_Err_NONE;
                 });
}

// Makes a stream for one of a mask's streams. Opacity, feather and expansion are the only kinds
// accepted.
A_Err GetNewMaskStream(AEGP_PluginID plugin_id, AEGP_MaskRefH mask, AEGP_MaskStream which,
                       AEGP_StreamRefH* stream)
{
    return Serve(ContextForThread("AEGP_GetNewMaskStream"), "AEGP_GetNewMaskStream", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("which", which);
                     if (stream == nullptr) {
                         call.Problem("NULL out-pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *stream = nullptr;
                     // The mask is looked up before the plugin id is checked, but the two results
                     // are tested together, and either failing refuses the call.
                     const MaskObject* mask_object = ObjectOf<MaskObject>(call, ResourceKind::Mask, mask);
                     if (!CheckPluginId(call, plugin_id) || mask_object == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // Any other mask stream is refused with a problem naming its number, and no
                     // stream object is made for it.
                     if (which != AEGP_MaskStream_OPACITY && which != AEGP_MaskStream_FEATHER &&
                         which != AEGP_MaskStream_EXPANSION) {
                         call.Problem("mask stream " + std::to_string(which) + " is not served");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     auto object = std::make_unique<StreamObject>();
                     object->kind = StreamObject::Kind::Mask;
                     // The mask's index is stored rather than its reference, so later reads ask
                     // the scene model by index.
                     object->mask_index = mask_object->index;
                     object->which = which;
                     CommandContext& context = call.context();
                     // The label counts masks from one: mask index 0 is labelled "mask 1".
                     auto* stored =
                         context.session().resources().Add(ResourceKind::Stream, nullptr, context.id(),
                                                           "stream " + std::to_string(which) + " of mask " +
                                                               std::to_string(mask_object->index + 1),
                                                           std::move(object));
                     *stream = reinterpret_cast<AEGP_StreamRefH>(stored);
                     return PF_Err_NONE;
                 });
}

// Releases a stream made by either GetNew call. A reference not found as a Stream resource is
// refused, and no plugin id is checked here.
A_Err DisposeStream(AEGP_StreamRefH stream)
{
    return Serve(ContextForThread("AEGP_DisposeStream"), "AEGP_DisposeStream", Fallible::Release,
                 [&](ServedCall& call) -> A_long {
                     if (ObjectOf<StreamObject>(call, ResourceKind::Stream, stream) == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     CommandContext& context = call.context();
                     // Passes the calling command's id, as Add was given the creating command's
                     // id.
                     context.session().resources().Remove(ResourceKind::Stream, stream, context.id());
                     return PF_Err_NONE;
                 });
}

// Reads a stream at a time into *value and records a StreamValue token, which DisposeStreamValue
// later matches by stream.
A_Err GetNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode time_mode,
                        const A_Time* time, A_Boolean pre_expression, AEGP_StreamValue2* value)
{
    return Serve(
        ContextForThread("AEGP_GetNewStreamValue"), "AEGP_GetNewStreamValue", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            call.Arg("time_mode", time_mode);
            call.Arg("pre_expression", pre_expression != 0);
            // Both time and the out-pointer are required. Time is needed before the stream is even
            // looked up, because its value and scale are traced.
            if (time == nullptr || value == nullptr) {
                call.Problem("NULL time or out-pointer");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            call.Arg("time", time->value);
            call.Arg("scale", time->scale);
            const StreamObject* object = ObjectOf<StreamObject>(call, ResourceKind::Stream, stream);
            if (!CheckPluginId(call, plugin_id) || object == nullptr) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            CommandContext& context = call.context();
            SessionState& session = context.session();
            // The time is converted once and used by every kind of stream below.
            const double comp_seconds = StreamCompSeconds(session, time_mode, *time);
            // Value-initialised, so any part a branch does not write stays zero. For example, an
            // opacity read leaves the two-dimensional fields zero.
            AEGP_StreamValue2 read{};
            // streamH is what DisposeStreamValue uses to find this read's token.
            read.streamH = stream;
            // Effect parameters are converted by the session's params. Any error from
            // ToStreamValue is returned unchanged, and no token is recorded.
            if (object->kind == StreamObject::Kind::EffectParam) {
                call.Arg("index", object->param_index);
                const PF_Err err =
                    session.params().ToStreamValue(object->param_index, comp_seconds, &read.val);
                if (err != PF_Err_NONE) {
                    call.Problem("parameter " + std::to_string(object->param_index) + " has no value");
                    return err;
                }
            } else if (object->which == AEGP_MaskStream_FEATHER) {
                const Vec2 feather = session.model().MaskFeather(object->mask_index, comp_seconds);
                read.val.two_d = AEGP_TwoDVal{feather.x, feather.y};
            } else if (object->which == AEGP_MaskStream_OPACITY) {
                read.val.one_d = session.model().MaskOpacity(object->mask_index, comp_seconds);
            } else {
                read.val.one_d = 0;  // masks here are never expanded
            }
            // one_d is traced for every kind of stream, feather reads included.
            if (call.tracing()) {
                call.Arg("one_d", read.val.one_d);
            }
            // One token is added per successful read, keyed by the stream it came from, not by the
            // value's address.
            auto token = std::make_unique<StreamValueObject>();
            token->stream = stream;
            session.resources().Add(ResourceKind::StreamValue, nullptr, context.id(), "stream value",
                                    std::move(token));
            *value = read;
            return PF_Err_NONE;
        });
}

// Finds a token only by the value's streamH. A value with a stream that has no outstanding token
// is refused.
A_Err DisposeStreamValue(AEGP_StreamValue2* value)
{
    return Serve(ContextForThread("AEGP_DisposeStreamValue"), "AEGP_DisposeStreamValue", Fallible::Release,
                 [&](ServedCall& call) -> A_long {
                     if (value == nullptr) {
                         call.Problem("NULL value");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     const AEGP_StreamRefH stream = value->streamH;
                     // RemoveIf's result tells whether a matching token existed. If none did, the
                     // value was never read, or it has already been disposed.
                     const bool removed = call.context().session().resources().RemoveIf(
                         ResourceKind::StreamValue, [stream](const Resource& resource) {
                             // The cast relies on RemoveIf passing only resources of the kind
                             // named, and every StreamValue resource is added as a
                             // StreamValueObject.
                             return static_cast<const StreamValueObject&>(resource).stream == stream;
                         });
                     if (!removed) {
                         call.Problem("disposed a stream value that was not read, or twice");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     return PF_Err_NONE;
                 });
}

// Writes an effect parameter through its stream. Mask streams are refused because they are
// read-only.
A_Err SetStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamValue2* value)
{
    return Serve(ContextForThread("AEGP_SetStreamValue"), "AEGP_SetStreamValue", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     const StreamObject* object = ObjectOf<StreamObject>(call, ResourceKind::Stream, stream);
                     // A NULL value is refused along with a bad plugin id or an unknown stream,
                     // all as bad parameters.
                     if (!CheckPluginId(call, plugin_id) || object == nullptr || value == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     if (object->kind != StreamObject::Kind::EffectParam) {
                         call.Problem("mask streams are read-only here");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     call.Arg("index", object->param_index);
                     // one_d is traced whatever the parameter's type.
                     call.Arg("one_d", value->val.one_d);
                     CommandContext& context = call.context();
                     SessionState& session = context.session();
                     ParamValue converted;
                     // The stream value is first converted into the parameter's own form. SetValue
                     // runs only if that succeeds, so a failed conversion leaves the parameter as
                     // it was.
                     const PF_Err err =
                         session.params().FromStreamValue(object->param_index, value->val, &converted);
                     if (err != PF_Err_NONE) {
                         call.Problem("parameter " + std::to_string(object->param_index) + " has no value");
                         return err;
                     }
                     session.params().SetValue(object->param_index, converted);
                     // Each successful write is also recorded with its index, converted value and
                     // command name.
                     session.RecordStreamWrite(StreamWrite{object->param_index, converted, context.name()});
                     return PF_Err_NONE;
                 });
}

// Reads a layer's transform stream at a time. Camera layers come from the scene model, and other
// layers get fixed values. stream_type0 may be NULL.
A_Err GetLayerStreamValue(AEGP_LayerH layer, AEGP_LayerStream which, AEGP_LTimeMode time_mode,
                          const A_Time* time, A_Boolean pre_expression, AEGP_StreamVal2* stream_value,
                          AEGP_StreamType* stream_type0)
{
    return Serve(
        ContextForThread("AEGP_GetLayerStreamValue"), "AEGP_GetLayerStreamValue", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            call.Arg("which", which);
            call.Arg("time_mode", time_mode);
            call.Arg("pre_expression", pre_expression != 0);
            const LayerRecord* record = LayerOf(call, layer);
            // The layer, time and stream_value are required. stream_type0 is the only optional
            // pointer.
            if (record == nullptr || time == nullptr || stream_value == nullptr) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            call.Arg("layer", record->id);
            call.Arg("time", time->value);
            const SessionState& session = call.context().session();
            const SceneModel& model = session.model();
            double comp_seconds = SecondsOf(*time);
            // This is the same shift as StreamCompSeconds, but it uses this layer's own offset,
            // not the effect layer's.
            if (time_mode == AEGP_LTimeMode_LayerTime) {
                comp_seconds += contract::UnitsToSeconds(record->offset_units, model.time_scale());
            }
            AEGP_StreamVal2 out{};
            // Every served case sets the type. Unserved cases return before anything is written
            // out.
            AEGP_StreamType type = AEGP_StreamType_NO_DATA;
            if (record->camera != nullptr) {
                // The pose is read once for all camera cases, though zoom takes its value from
                // CameraZoomAt instead.
                const CameraPose pose = model.CameraPoseAt(comp_seconds);
                switch (which) {
                    case AEGP_LayerStream_ZOOM:
                        out.one_d = model.CameraZoomAt(comp_seconds);
                        type = AEGP_StreamType_OneD;
                        break;
                    case AEGP_LayerStream_POSITION:
                        out.three_d = AEGP_ThreeDVal{pose.position.x, pose.position.y, pose.position.z};
                        // Position is a spatial three-dimensional stream. Orientation, below, is a
                        // plain ThreeD stream.
                        type = AEGP_StreamType_ThreeD_SPATIAL;
                        break;
                    case AEGP_LayerStream_ANCHORPOINT:  // a camera's point of interest
                        // The point of interest is optional in the pose. Without one, an
                        // anchor-point read is refused.
                        if (!pose.point_of_interest) {
                            call.Problem("the camera has no point of interest");
                            return PF_Err_BAD_CALLBACK_PARAM;
                        }
                        out.three_d = AEGP_ThreeDVal{pose.point_of_interest->x, pose.point_of_interest->y,
                                                     pose.point_of_interest->z};
                        type = AEGP_StreamType_ThreeD_SPATIAL;
                        break;
                    case AEGP_LayerStream_ORIENTATION:
                        out.three_d =
                            AEGP_ThreeDVal{pose.orientation.x, pose.orientation.y, pose.orientation.z};
                        type = AEGP_StreamType_ThreeD;
                        break;
                    // Scale, rotation, opacity and every other stream are refused for cameras.
                    default:
                        call.Problem("camera stream " + std::to_string(which) + " is not served");
                        return PF_Err_BAD_CALLBACK_PARAM;
                }
            } else {
                // A layer of this host: centred in the comp plane, at
                // full scale and opacity, unrotated.
                switch (which) {
                    // Anchor point and position are both the layer's centre. For example, a
                    // 1920x1080 layer gives (960, 540, 0).
                    case AEGP_LayerStream_ANCHORPOINT:
                    case AEGP_LayerStream_POSITION:
                        out.three_d = AEGP_ThreeDVal{record->width * 0.5, record->height * 0.5, 0};
                        type = AEGP_StreamType_ThreeD_SPATIAL;
                        break;
                    case AEGP_LayerStream_SCALE:
                        // Scale is in percent, 100 on each axis.
                        out.three_d = AEGP_ThreeDVal{100, 100, 100};
                        type = AEGP_StreamType_ThreeD;
                        break;
                    case AEGP_LayerStream_ROTATION:
                        out.one_d = 0;
                        type = AEGP_StreamType_OneD;
                        break;
                    case AEGP_LayerStream_OPACITY:
                        out.one_d = 100;
                        type = AEGP_StreamType_OneD;
                        break;
                    // Any other stream is refused, with the layer's id in the problem.
                    default:
                        call.Problem("layer stream " + std::to_string(which) + " is not served for layer " +
                                     std::to_string(record->id));
                        return PF_Err_BAD_CALLBACK_PARAM;
                }
            }
            *stream_value = out;
            if (stream_type0 != nullptr) {
                *stream_type0 = type;
            }
            // one_d is traced even when the result is three-dimensional.
            call.Arg("one_d", out.one_d);
            return PF_Err_NONE;
        });
}

// --- Dynamic streams -----------------------------------------------------------------

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags one_flag, A_Boolean undoable,
                           A_Boolean set)
{
    return Serve(ContextForThread("AEGP_SetDynamicStreamFlag"), "AEGP_SetDynamicStreamFlag",
                 Fallible::Acquire, [&](ServedCall& call) -> A_long {
                     call.Arg("flag", one_flag);
                     call.Arg("undoable", undoable != 0);
                     call.Arg("set", set != 0);
                     const StreamObject* object = ObjectOf<StreamObject>(call, ResourceKind::Stream, stream);
                     if (object == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     if (object->kind != StreamObject::Kind::EffectParam) {
                         call.Problem("dynamic flags are served for effect parameters only");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     call.Arg("index", object->param_index);
                     call.context().session().SetStreamFlag(object->param_index, one_flag, set != 0);
                     return PF_Err_NONE;
                 });
}

A_Err GetDynamicStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags)
{
    return Serve(
        ContextForThread("AEGP_GetDynamicStreamFlags"), "AEGP_GetDynamicStreamFlags", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            const StreamObject* object = ObjectOf<StreamObject>(call, ResourceKind::Stream, stream);
            if (object == nullptr || flags == nullptr || object->kind != StreamObject::Kind::EffectParam) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            *flags = call.context().session().StreamFlagsOf(object->param_index);
            call.Arg("index", object->param_index);
            call.Arg("flags", *flags);
            return PF_Err_NONE;
        });
}

// Aggregate initialisation is positional, so the order here must match the suite struct's member
// order.
const AEGP_StreamSuite9 kStream = {GetNewEffectStreamByIndex, GetNewMaskStream,   DisposeStream,
                                   GetNewStreamValue,         DisposeStreamValue, SetStreamValue,
                                   GetLayerStreamValue};
// Positional as well: the setter comes first, then the getter.
const AEGP_DynamicStreamSuite5 kDynamicStream = {SetDynamicStreamFlag, GetDynamicStreamFlags};

}  // namespace

// Returns the address of a static const table, the same pointer on every call.
const AEGP_StreamSuite9* StreamSuite9()
{
    return &kStream;
}
const AEGP_DynamicStreamSuite5* DynamicStreamSuite5()
{
    return &kDynamicStream;
}

}  // namespace quillet::host::suites
