/*
 * Runs a module's global and parameter setup in a host session on a fixed scene and returns the
 * definitions, copied out before the session finishes.
 */
#include "fuzz/ModuleParams.h"

#include "host/scene/SceneLoader.h"

#include <string>

namespace quillet::fuzz {

std::vector<host::ParamDefinition> DeclaredParams(const std::shared_ptr<host::LoadedModule>& module)
{
    // One 0.04 s frame at 25 per second of an 8 by 8 white solid.
    const std::string text = R"({
      "composition": {"width": 8, "height": 8, "frame_rate": 25, "duration": 0.04},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}}],
      "effect": {"module": "module", "layer": 1}
    })";
    host::Session session(module, scene::ParseScene(text, "seed.json", ""));
    if (session.GlobalSetup() != PF_Err_NONE || session.ParamsSetup() != PF_Err_NONE) {
        __builtin_trap();
    }
    std::vector<host::ParamDefinition> definitions = session.Definitions();
    session.Finish();
    return definitions;
}

}  // namespace quillet::fuzz
