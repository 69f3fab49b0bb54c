// libFuzzer target: a scene file through the loader, then its parameter
// settings bound to the definitions the named module declares (the stroke's
// unless the scene names Quillet_Fill), as a render would before its first
// frame. A scene or binding error is an expected answer; a crash, a
// sanitizer report, a hang or any other exception is a fault.
#include "fuzz/ModuleParams.h"
#include "host/runtime/Host.h"
#include "host/runtime/ParamBinding.h"
#include "host/runtime/SceneModel.h"
#include "host/scene/SceneLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillet;

// Relative paths in fuzzed scenes resolve here: the PNG seeds, so that image
// sources can name real files.
const char* const kFolder = QUILLET_FUZZ_PNG_FOLDER;

// The modules stay loaded for the whole run: libFuzzer keeps counting in
// their code, which must not be unloaded under it.
struct Modules {
    std::shared_ptr<host::LoadedModule> stroke_module = host::LoadedModule::Load(QUILLET_STROKE_MODULE);
    std::shared_ptr<host::LoadedModule> fill_module = host::LoadedModule::Load(QUILLET_FILL_MODULE);
    std::vector<host::ParamDefinition> stroke = fuzz::DeclaredParams(stroke_module);
    std::vector<host::ParamDefinition> fill = fuzz::DeclaredParams(fill_module);
};

const Modules& LoadedModules()
{
    static const Modules modules;
    return modules;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LoadedModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Modules& modules = LoadedModules();
    const std::string text(reinterpret_cast<const char*>(data), size);
    scene::Scene scene;
    try {
        scene = scene::ParseScene(text, "fuzz.json", kFolder);
    } catch (const scene::SceneError&) {
        return 0;
    }
    const std::vector<host::ParamDefinition>& definitions =
        scene.effect.module == "Quillet_Fill" ? modules.fill : modules.stroke;
    try {
        const host::SceneModel model(scene);
        for (const scene::ParamSetting& setting : scene.effect.params) {
            const int index = host::ResolveParamIndex(definitions, setting);
            host::BindParamSetting(definitions[static_cast<std::size_t>(index)], index, setting, model);
        }
    } catch (const host::HostError&) {
    }
    return 0;
}
