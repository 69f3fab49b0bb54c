// Writes the PiPL bytes as a C source whose only object lands in an ELF
// section named ".pipl". Compiled into a Linux module, it lets the host read
// the property list from the module file, before running any of its code,
// just as the real host reads the resource from a Windows module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pipl {

/// `origin` names the source file in the generated header comment.
std::string WritePiplCSource(const std::vector<std::uint8_t>& bytes, const std::string& origin);

}  // namespace pipl
