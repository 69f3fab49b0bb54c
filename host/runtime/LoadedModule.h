// A module opened through the real loading path: PiPL read from the file,
// checked, library opened, entry point found by the name the PiPL gives.
#pragma once

#include "host/runtime/HostError.h"
#include "host/runtime/Pipl.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace quillet::host {

class DynamicLibrary;

/// The module cannot be used: missing file, missing or malformed PiPL, not an
/// effect, entry point absent, or a setup that disagrees with its PiPL. The
/// message names the file.
class ModuleError : public HostError {
public:
    using HostError::HostError;
};

class LoadedModule {
public:
    /// Reads and checks the PiPL of the file at `path`, opens the library and
    /// finds its entry point. Throws ModuleError with one clear message.
    static std::shared_ptr<LoadedModule> Load(const std::string& path);

    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return path_; }
    const PiplInfo& pipl() const { return pipl_; }
    PF_EntryPointFunc entry_point() const { return entry_; }

    /// The AEGP plug-in id the host gives this module when it registers:
    /// non-zero, the same for every load of the same file.
    AEGP_PluginID plugin_id() const { return plugin_id_; }

private:
    LoadedModule(std::string path, PiplInfo pipl, std::unique_ptr<DynamicLibrary> library,
                 PF_EntryPointFunc entry, AEGP_PluginID plugin_id);

    std::string path_;
    PiplInfo pipl_;
    std::unique_ptr<DynamicLibrary> library_;
    PF_EntryPointFunc entry_ = nullptr;
    AEGP_PluginID plugin_id_ = 0;
};

}  // namespace quillet::host
