// Reading a module file's embedded PiPL without running any of its code.
// One implementation per platform: the ELF section ".pipl" here, the Windows
// resource "PIPL" 16000 in ModuleResources_win32.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::host {

/// The PiPL bytes of the module file at `path`; nullopt when the file has
/// none. Throws HostError when the file cannot be read or is not a module of
/// this platform (the message names the file).
std::optional<std::vector<std::uint8_t>> ReadModulePipl(const std::string& path);

}  // namespace quillet::host
