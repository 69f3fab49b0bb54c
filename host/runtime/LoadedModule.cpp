#include "host/runtime/LoadedModule.h"

#include "host/runtime/HostContract.h"
#include "host/runtime/platform/DynamicLibrary.h"
#include "host/runtime/platform/ModuleResources.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace quillet::host {
namespace {

// One id per module file: the same file opened twice is one library in
// memory, with one module-wide plug-in id, so both loads must agree on it.
AEGP_PluginID PluginIdFor(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, AEGP_PluginID> ids;
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    const std::string key = canonical.empty() ? path : canonical.string();
    std::lock_guard lock(mutex);
    auto found = ids.find(key);
    if (found == ids.end()) {
        found = ids.emplace(key, contract::kFirstPluginId + static_cast<AEGP_PluginID>(ids.size())).first;
    }
    return found->second;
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
        new LoadedModule(path, std::move(pipl), std::move(library), entry, PluginIdFor(path)));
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
