#include "host/runtime/LoadedModule.h"

#include "host/runtime/HostContract.h"
#include "host/runtime/platform/DynamicLibrary.h"
#include "host/runtime/platform/ModuleResources.h"

#include <atomic>

namespace quillet::host {
namespace {

AEGP_PluginID NextPluginId()
{
    static std::atomic<AEGP_PluginID> next{contract::kFirstPluginId};
    return next++;
}

}  // namespace

std::shared_ptr<LoadedModule> LoadedModule::Load(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = ReadModulePipl(path);
    } catch (const HostError& error) {
        throw ModuleError(error.what());
    }
    if (!bytes) {
        throw ModuleError(path + ": the module has no PiPL (refused: the host cannot tell what it is)");
    }
    PiplInfo pipl;
    try {
        pipl = ParsePipl(*bytes, path);
    } catch (const PiplError& error) {
        throw ModuleError(error.what());
    }

    std::string why;
    std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Open(path, &why);
    if (!library) {
        throw ModuleError(path + ": cannot load the module: " + why);
    }
    void* symbol = library->Symbol(pipl.entry_point);
    if (symbol == nullptr) {
        throw ModuleError(path + ": the module does not export the entry point '" + pipl.entry_point +
                          "' that its PiPL names");
    }
    // The entry point's type is fixed by the interface; a symbol found by name
    // is the only way to reach it.
    auto entry = reinterpret_cast<PF_EntryPointFunc>(symbol);
    return std::shared_ptr<LoadedModule>(
        new LoadedModule(path, std::move(pipl), std::move(library), entry, NextPluginId()));
}

LoadedModule::LoadedModule(std::string path, PiplInfo pipl, std::unique_ptr<DynamicLibrary> library,
                           PF_EntryPointFunc entry, AEGP_PluginID plugin_id)
    : path_(std::move(path)),
      pipl_(std::move(pipl)),
      library_(std::move(library)),
      entry_(entry),
      plugin_id_(plugin_id)
{
}

LoadedModule::~LoadedModule() = default;

}  // namespace quillet::host
