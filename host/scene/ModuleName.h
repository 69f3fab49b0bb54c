// How a scene or a command line names an effect module: by its name
// ("Quillet", "Quillet_Fill"), looked up in the module folders only, or by a
// path to its file. A path is anything with a slash (or a backslash) or with
// a module file's suffix (".so", ".aex"), so that "Mine.so" is the file
// beside the scene, never a module to search for.
#pragma once

#include <string>

namespace quillet::scene {

/// Whether `module` is a path to a module file rather than a module name.
bool IsModulePath(const std::string& module);

}  // namespace quillet::scene
