// Small pieces the AEGP suites share: handle checks and time conversions.
#pragma once

#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"
#include "hostapi/HostAEGPSuites.h"

namespace quillet::host {

/// The layer behind a handle of this session, or NULL (with a problem noted).
inline const LayerRecord* LayerOf(ServedCall& call, AEGP_LayerH layer)
{
    const SceneModel& model = call.context().session().model();
    if (layer == nullptr || !model.IsLayer(layer)) {
        call.Problem(layer == nullptr ? "NULL layer" : "a layer handle of no layer of this comp");
        return nullptr;
    }
    return reinterpret_cast<const LayerRecord*>(layer);
}

inline bool IsComp(ServedCall& call, AEGP_CompH comp)
{
    if (reinterpret_cast<void*>(comp) != call.context().session().comp()) {
        call.Problem(comp == nullptr ? "NULL comp" : "a comp handle of no comp of this session");
        return false;
    }
    return true;
}

/// Seconds of an A_Time; a zero scale counts as time 0 (an effect may pass a
/// time record it never set where the time does not matter).
inline double SecondsOf(const A_Time& time)
{
    return time.scale == 0 ? 0.0 : static_cast<double>(time.value) / static_cast<double>(time.scale);
}

/// A duration or instant in the comp's units.
inline A_Time CompTime(const SessionState& session, A_long value)
{
    return A_Time{value, session.model().time_scale()};
}

/// The plug-in id a module passes must be the one it was given.
inline bool CheckPluginId(ServedCall& call, AEGP_PluginID id)
{
    if (id != call.context().session().module().plugin_id()) {
        call.Problem("plug-in id " + std::to_string(id) + " is not the one the host gave (" +
                     std::to_string(call.context().session().module().plugin_id()) + ")");
        return false;
    }
    return true;
}

template <class T>
T* ObjectOf(ServedCall& call, ResourceKind kind, const void* handle)
{
    T* object = call.context().session().resources().Find<T>(kind, handle);
    if (object == nullptr) {
        call.Problem(std::string(handle == nullptr ? "NULL " : "unknown or disposed ") +
                     ResourceKindName(kind));
    }
    return object;
}

}  // namespace quillet::host
