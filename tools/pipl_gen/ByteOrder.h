// The two byte rules of the property list: integers are little-endian, and a
// four-character code is the 32-bit number with its first character most
// significant (so, written little-endian, its characters appear reversed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pipl {

inline void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline std::uint32_t FourCharCode(const std::string& chars)
{
    std::uint32_t code = 0;
    for (char c : chars) {
        code = (code << 8) | static_cast<unsigned char>(c);
    }
    return code;
}

}  // namespace pipl
