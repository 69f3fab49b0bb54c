/*
 * Lays out a 10-byte list header and then, for each property in the given order, a 16-byte header,
 * its data and zero fill up to the next multiple of four.
 */
#include "PiplEncoder.h"

#include "ByteOrder.h"

namespace pipl {

namespace {

// E.g. 5 gives 8, 8 stays 8 and 0 stays 0.
std::size_t RoundUpToFour(std::size_t n)
{
    return (n + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace

std::vector<std::uint8_t> EncodePipl(const std::vector<PiplProperty>& properties)
{
    std::vector<std::uint8_t> out;
    AppendLittleEndian(out, 1, 2);  // list kind
    AppendLittleEndian(out, 0, 4);  // list version
    AppendLittleEndian(out, static_cast<std::uint32_t>(properties.size()), 4);

    for (const PiplProperty& property : properties) {
        const std::size_t padded = RoundUpToFour(property.data.size());
        // A Pascal "Quillet" (8 bytes) gets length 8, while a u16 (2 bytes) gets length 2 and is
        // followed by two fill bytes.
        const std::size_t length = property.fillCountedInLength ? padded : property.data.size();
        AppendLittleEndian(out, FourCharCode(property.vendor), 4);
        AppendLittleEndian(out, FourCharCode(property.key), 4);
        AppendLittleEndian(out, property.id, 4);
        AppendLittleEndian(out, static_cast<std::uint32_t>(length), 4);
        out.insert(out.end(), property.data.begin(), property.data.end());
        out.insert(out.end(), padded - property.data.size(), 0);
    }
    return out;
}

}  // namespace pipl
