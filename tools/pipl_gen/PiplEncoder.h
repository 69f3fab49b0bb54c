// Lays a property list out in the bytes the host reads: a 16-bit 1, a 32-bit
// version 0 and a 32-bit count, then each property as vendor, key, id, length
// and data, zero-filled to a multiple of four. Integers are little-endian and
// the four-character codes are little-endian 32-bit values, so their
// characters appear reversed in the bytes.
#pragma once

#include "PiplProperty.h"

#include <cstdint>
#include <vector>

namespace pipl {

std::vector<std::uint8_t> EncodePipl(const std::vector<PiplProperty>& properties);

}  // namespace pipl
