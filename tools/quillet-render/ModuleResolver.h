// Finding a module file from what a scene or the describe command names.
//
// A path (a slash or a module file's suffix, scene::IsModulePath) is used as
// it is: the scene loader has made a scene's paths relative to the scene's
// folder, and one from the command line is relative to the current folder.
// A name ("Quillet", "Quillet_Fill") becomes a file name (Quillet.so;
// Quillet.aex on Windows) looked for only in these folders, in this order,
// and never in the current folder (unless one of them names it):
//   1. each folder of the QUILLET_MODULE_PATH environment variable
//      (separated by ':', or ';' on Windows; empty entries are skipped);
//   2. the folder of the quillet-render executable;
//   3. the folders where this build tree puts the modules (fixed when
//      quillet-render is compiled).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::cli {

class ModuleNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModuleSearch {
    std::string environment_path;       // the value of QUILLET_MODULE_PATH
    std::string executable_folder;      // "" when unknown
    std::vector<std::string> built_in;  // the build tree's module folders
};

/// The search the running program uses (environment, own folder, build tree).
ModuleSearch DefaultModuleSearch();

/// The module file for `name`. Throws ModuleNotFound listing the folders
/// searched.
std::string ResolveModule(const std::string& name, const ModuleSearch& search);

/// The folder holding the running executable, or "" when it cannot be told.
std::string ExecutableFolder();

}  // namespace quillet::cli
