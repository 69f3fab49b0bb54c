// Reads a module's PiPL source: a JSON document of the form
//
//   { "properties": [
//       { "key": "kind", "fourcc": "eFKT" },
//       { "key": "name", "pascal": "Quillet" },
//       { "key": "8664", "cstring": "EntryPointFunc" },
//       { "key": "ePVR", "u16pair": [2, 0] },
//       { "key": "eINF", "u16": 0 },
//       { "key": "eGLO", "u32": "0x2000002" },
//       ... ] }
//
// Each property has a "key" (four characters), optionally "vendor" (four
// characters, "8BIM" when absent) and "id" (0 when absent), and exactly one
// value field:
//   "fourcc"  four characters, stored as a little-endian 32-bit code
//   "pascal"  a length byte and up to 255 characters, no NUL
//   "cstring" the characters and a NUL
//   "u16"     a 16-bit number
//   "u32"     a 32-bit number
//   "u16pair" two 16-bit numbers, e.g. major and minor of a version
// Numbers are decimal, or hexadecimal written as a string "0x...".
#pragma once

#include "PiplProperty.h"

#include <string>
#include <vector>

namespace pipl {

/// Throws SourceError naming the line of the first fault.
std::vector<PiplProperty> ReadPiplSource(const std::string& text);

}  // namespace pipl
