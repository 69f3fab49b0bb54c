// The command line of quillet-render:
//
//   quillet-render [render] [SCENE.json] [-o DIR] [--frames A:B] [--threads N]
//                  [--trace FILE] [--fail-call N [--fail-code E]]
//                  [--cancel-at N] [--refuse-suite NAME]... [--fault-command CMD]
//                  [--force] [--memory-budget SIZE] [--png fast|smallest]
//   quillet-render describe MODULE [--json]
//
// "render" may be left out; without a scene it renders the built-in example
// (examples/example.json of the source tree) into ./out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quillet::cli {

/// Parses `args` (without the program name), runs the command and returns
/// the exit code (ExitCodes.h).
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// The scene rendered when none is given.
std::string BuiltInExampleScene();

}  // namespace quillet::cli
