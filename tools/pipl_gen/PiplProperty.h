// One entry of a plug-in property list, as read from the source and before it
// is laid out in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pipl {

struct PiplProperty {
    std::string vendor;          // four characters, e.g. "8BIM"
    std::string key;             // four characters, e.g. "eGLO"
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;  // without the zero fill
    // The host counts the fill bytes in the length of strings but not of
    // numbers: a Pascal or C string's length field is its padded size, while
    // a 16-bit number keeps length 2 and is followed by two uncounted bytes.
    bool fillCountedInLength = false;
};

}  // namespace pipl
