// Scene parameter settings -> the instance's parameter values, checked
// against the definitions the module added.
#pragma once

#include "host/runtime/ParamDefinition.h"
#include "host/runtime/ParamValue.h"
#include "host/scene/Scene.h"

#include <vector>

namespace quillet::host {

class SceneModel;

/// The parameter a setting names: its index (>= 1), or its label when exactly
/// one parameter bears it. Throws ParamBindingError naming the setting's place.
int ResolveParamIndex(const std::vector<ParamDefinition>& definitions, const scene::ParamSetting& setting);

/// The setting's value and keys for parameter `index`. Throws
/// ParamBindingError for a value of the wrong type or outside the valid range.
ParamTrack BindParamSetting(const ParamDefinition& definition, int index, const scene::ParamSetting& setting,
                            const SceneModel& model);

}  // namespace quillet::host
