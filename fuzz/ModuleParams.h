// What a module declares, learnt the way a render starts: global setup and
// parameter setup on a tiny built-in scene.
#pragma once

#include "host/runtime/Host.h"

#include <memory>
#include <vector>

namespace quillet::fuzz {

/// The module's parameter definitions, index 0 (the input layer) first.
/// Traps when the module fails to set up: the modules' setup is not what a
/// fuzz target tests.
std::vector<host::ParamDefinition> DeclaredParams(const std::shared_ptr<host::LoadedModule>& module);

}  // namespace quillet::fuzz
