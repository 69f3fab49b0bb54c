/*
 * Parses a module's PiPL bytes in two passes. The loop walks the header and each
 * vendor/key/id/length record into a map of raw data keyed by the four-character key, and it
 * rejects truncation, a vendor other than 8BIM, a repeated key or leftover bytes. PropertyReader
 * then pulls each needed property out of that map in its expected format. Every problem throws a
 * PiplError prefixed with `where`, and aeFL is the only property that may be absent.
 */
#include "host/runtime/Pipl.h"

#include <algorithm>
#include <map>

namespace quillet::host {
namespace {

// The count sits at offset 6, after the two-byte kind and the four-byte version.
constexpr std::size_t kHeaderSize = 10;          // u16 kind, u32 version, u32 count
// The four fields sit at offsets 0, 4, 8 and 12; the id at 8 is never read.
constexpr std::size_t kPropertyHeaderSize = 16;  // vendor, key, id, length

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Four-character codes are stored as little-endian numbers whose most
// significant byte is the first character.
std::string FourCC(std::uint32_t code)
{
    // The top byte comes first, so on disk the bytes of "kind" appear in the order d, n, i, k.
    return std::string{static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF),
                       static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

struct RawProperty {
    std::vector<std::uint8_t> data;
};

class PropertyReader {
public:
    PropertyReader(std::map<std::string, RawProperty> properties, std::string where)
        : properties_(std::move(properties)), where_(std::move(where))
    {
    }

    // Returns a reference into the reader's map that is valid as long as the reader is; checking
    // min_size here lets callers index the first bytes with no further check.
    const std::vector<std::uint8_t>& Need(const std::string& key, std::size_t min_size) const
    {
        auto found = properties_.find(key);
        if (found == properties_.end()) {
            throw PiplError(where_ + ": PiPL has no '" + key + "' property");
        }
        if (found->second.data.size() < min_size) {
            throw PiplError(where_ + ": PiPL property '" + key + "' is too short");
        }
        return found->second.data;
    }

    bool Has(const std::string& key) const { return properties_.count(key) != 0; }

    std::string PascalString(const std::string& key) const
    {
        const auto& data = Need(key, 1);
        // The first byte is the length: data 3, 'a', 'b', 'c' gives "abc", while a length of 5
        // over four bytes throws.
        const std::size_t length = data[0];
        if (length + 1 > data.size()) {
            throw PiplError(where_ + ": PiPL property '" + key + "' has a string longer than its data");
        }
        return std::string(data.begin() + 1, data.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    }

    std::string CString(const std::string& key) const
    {
        const auto& data = Need(key, 1);
        std::string text;
        // Stops at the first NUL, so any bytes after it are ignored.
        for (std::uint8_t c : data) {
            if (c == 0) {
                return text;
            }
            text += static_cast<char>(c);
        }
        throw PiplError(where_ + ": PiPL property '" + key + "' is not NUL-terminated");
    }

    std::uint32_t U32(const std::string& key) const { return ReadU32(Need(key, 4).data()); }
    std::uint16_t U16(const std::string& key, std::size_t at = 0) const
    {
        // Needs at + 2 bytes, so reading ePVR's minor at offset 2 requires four.
        return ReadU16(Need(key, at + 2).data() + at);
    }

private:
    std::map<std::string, RawProperty> properties_;
    std::string where_;
};

}  // namespace

PiplInfo ParsePipl(const std::vector<std::uint8_t>& bytes, const std::string& where)
{
    if (bytes.size() < kHeaderSize) {
        throw PiplError(where + ": PiPL is shorter than its header");
    }
    if (ReadU16(bytes.data()) != 1) {
        throw PiplError(where + ": PiPL header does not start with the value 1");
    }
    const std::uint32_t count = ReadU32(bytes.data() + 6);
    std::map<std::string, RawProperty> properties;
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never exceeds bytes.size(), so this subtraction cannot wrap; the check comes before
        // any of the 16 header bytes are read.
        if (bytes.size() - at < kPropertyHeaderSize) {
            throw PiplError(where + ": PiPL is truncated in property " + std::to_string(i + 1) + " of " +
                            std::to_string(count));
        }
        const std::string vendor = FourCC(ReadU32(bytes.data() + at));
        const std::string key = FourCC(ReadU32(bytes.data() + at + 4));
        const std::uint32_t length = ReadU32(bytes.data() + at + 12);
        at += kPropertyHeaderSize;
        // Comparing against the remaining bytes rather than computing at + length means a huge
        // length cannot overflow the sum.
        if (bytes.size() - at < length) {
            throw PiplError(where + ": PiPL property '" + key + "' runs past the end of the list");
        }
        if (vendor != "8BIM") {
            throw PiplError(where + ": PiPL property '" + key + "' has vendor '" + vendor + "', not '8BIM'");
        }
        if (properties.count(key) != 0) {
            throw PiplError(where + ": PiPL property '" + key + "' appears twice");
        }
        properties[key].data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        // Data is padded to a multiple of 4; the padding may or may not be
        // counted in the length (eINF's is not).
        const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
        // The clamp lets the last property's padding be missing: a 5-byte property advances `at`
        // by 8, or only to the end if fewer bytes remain.
        at = std::min(bytes.size(), at + padded);
    }
    if (at != bytes.size()) {
        throw PiplError(where + ": PiPL has " + std::to_string(bytes.size() - at) +
                        " bytes after its last property");
    }

    const PropertyReader reader(std::move(properties), where);
    PiplInfo info;
    // The whole list is kept alongside the parsed fields.
    info.bytes = bytes;
    info.kind = FourCC(reader.U32("kind"));
    if (info.kind != "eFKT") {
        throw PiplError(where + ": PiPL kind is '" + info.kind + "', not an effect ('eFKT')");
    }
    info.name = reader.PascalString("name");
    info.category = reader.PascalString("catg");
    info.entry_point = reader.CString("8664");
    // A string that begins with NUL passes the reader as empty and is refused here.
    if (info.entry_point.empty()) {
        throw PiplError(where + ": PiPL names an empty entry point");
    }
    info.pvr_major = static_cast<A_short>(reader.U16("ePVR"));
    info.pvr_minor = static_cast<A_short>(reader.U16("ePVR", 2));
    info.svr_major = static_cast<A_short>(reader.U16("eSVR"));
    info.svr_minor = static_cast<A_short>(reader.U16("eSVR", 2));
    info.version = reader.U32("eVER");
    // eINF's length may be 2, so only two bytes are read.
    info.info = static_cast<A_short>(reader.U16("eINF"));
    info.global_flags = static_cast<A_long>(reader.U32("eGLO"));
    info.global_flags2 = static_cast<A_long>(reader.U32("eGL2"));
    info.match_name = reader.PascalString("eMNA");
    // Without aeFL the flags are 0.
    info.ae_flags = reader.Has("aeFL") ? static_cast<A_long>(reader.U32("aeFL")) : 0;
    return info;
}

}  // namespace quillet::host
