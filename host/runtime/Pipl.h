// The plug-in property list (PiPL) a module carries: what the host reads from
// the module file before it runs any code of it.
#pragma once

#include "host/runtime/HostError.h"
#include "hostapi/HostTypes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::host {

/// The properties the host acts on, parsed from the PiPL bytes.
struct PiplInfo {
    std::string kind;         // four-character code, "eFKT" for an effect
    std::string name;         // "name": shown in the effect menu
    std::string category;     // "catg"
    std::string entry_point;  // "8664": the exported entry point's name
    A_short pvr_major = 0;    // "ePVR"
    A_short pvr_minor = 0;
    A_short svr_major = 0;  // "eSVR"
    A_short svr_minor = 0;
    A_u_long version = 0;             // "eVER", must equal my_version after global setup
    A_short info = 0;                 // "eINF"
    A_long global_flags = 0;          // "eGLO", must equal out_flags after global setup
    A_long global_flags2 = 0;         // "eGL2", must equal out_flags2 after global setup
    std::string match_name;           // "eMNA"
    A_long ae_flags = 0;              // "aeFL"
    std::vector<std::uint8_t> bytes;  // the whole list as stored in the module
};

/// A PiPL that is missing, truncated or lacks a property the host needs.
class PiplError : public HostError {
public:
    using HostError::HostError;
};

/// Parses PiPL bytes (little-endian layout: header, then vendor/key/id/length
/// properties padded to 4 bytes). `where` names the source in messages.
/// Throws PiplError naming `where` and the first thing wrong.
PiplInfo ParsePipl(const std::vector<std::uint8_t>& bytes, const std::string& where);

}  // namespace quillet::host
