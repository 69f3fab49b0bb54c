/*
 * Tests ParsePipl on byte lists built in the test, on the bytes the build generates for the probe,
 * and on malformed lists that must be refused with a PiplError naming the file and the fault.
 * Encode writes the layout: a 16-bit first value, a 32-bit zero, a property count, then for each
 * property its vendor, key, a zero, a length and the data padded to four bytes. All fields are
 * little-endian. GoodProperties supplies the well-formed list, and MalformedCases breaks it one
 * way at a time.
 */
#include "host/runtime/Pipl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillet::host {
namespace {

// A PiPL written the way the build writes one, for cases the build never
// produces.
struct Property {
    std::string vendor = "8BIM";
    std::string key;
    std::vector<std::uint8_t> data;
    // When false, the length field holds the unpadded size, though the padding bytes are still
    // written; eINF's two bytes are stored as length 2 followed by two zero bytes.
    bool pad_counted = true;
};

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Writes the low byte first, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

std::uint32_t Code(const std::string& four)
{
    // Packs the first character into the high byte. Written through PutU32, "kind" therefore
    // appears in the bytes as "dnik", which is the reversed order the parser must undo.
    return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
           (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

std::vector<std::uint8_t> Encode(const std::vector<Property>& properties, std::uint16_t first = 1)
{
    // The header is 10 bytes: the first value, a 32-bit zero and the count. The header of each
    // property adds 16 more bytes.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8)};
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(properties.size()));
    for (const Property& p : properties) {
        // Rounds up to a multiple of four: 5 bytes pad to 8, 4 stay 4, 0 stay 0.
        const std::size_t padded = (p.data.size() + 3) & ~std::size_t{3};
        PutU32(out, Code(p.vendor));
        PutU32(out, Code(p.key));
        PutU32(out, 0);
        PutU32(out, static_cast<std::uint32_t>(p.pad_counted ? padded : p.data.size()));
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.insert(out.end(), padded - p.data.size(), 0);
    }
    return out;
}

std::vector<std::uint8_t> U32(std::uint32_t v)
{
    std::vector<std::uint8_t> out;
    PutU32(out, v);
    return out;
}

std::vector<std::uint8_t> Pascal(const std::string& text)
{
    std::vector<std::uint8_t> out;
    // A single length byte, with no terminator after the characters.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

std::vector<std::uint8_t> CString(const std::string& text)
{
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::vector<Property> GoodProperties()
{
    // The fixed order matters: MalformedCases edits entries by index (0 kind, 1 name, 3 entry
    // point).
    return {
        {"8BIM", "kind", U32(Code("eFKT"))},     {"8BIM", "name", Pascal("Probe")},
        {"8BIM", "catg", Pascal("Tests")},       {"8BIM", "8664", CString("EntryPointFunc")},
        {"8BIM", "ePVR", {2, 0, 0, 0}},          {"8BIM", "eSVR", {13, 0, 27, 0}},
        {"8BIM", "eVER", U32(0x80001)},          {"8BIM", "eINF", {0, 0}, false},
        {"8BIM", "eGLO", U32(0x2000002)},        {"8BIM", "eGL2", U32(0x8000003)},
        {"8BIM", "eMNA", Pascal("Tests Probe")}, {"8BIM", "aeFL", U32(0)},
    };
}

// Guards against misreading the layout: reversed four-character codes, the
// uncounted padding of eINF, Pascal strings.
TEST(Pipl, ReadsEveryPropertyOfAWellFormedList)
{
    const PiplInfo info = ParsePipl(Encode(GoodProperties()), "good.so");
    EXPECT_EQ(info.kind, "eFKT");
    EXPECT_EQ(info.name, "Probe");
    EXPECT_EQ(info.category, "Tests");
    EXPECT_EQ(info.entry_point, "EntryPointFunc");
    EXPECT_EQ(info.pvr_major, 2);
    EXPECT_EQ(info.svr_major, 13);
    EXPECT_EQ(info.svr_minor, 27);
    EXPECT_EQ(info.version, 0x80001u);
    EXPECT_EQ(info.global_flags, 0x2000002);
    EXPECT_EQ(info.global_flags2, 0x8000003);
    EXPECT_EQ(info.match_name, "Tests Probe");
}

// Guards against the host and the build disagreeing on the bytes: the probe's
// PiPL as the build generated it parses to what its source says.
TEST(Pipl, ReadsTheBytesTheBuildGenerates)
{
    // QUILLET_HOST_PROBE_PIPL is a path to the PiPL bytes the build generated for the probe.
    std::ifstream in(QUILLET_HOST_PROBE_PIPL, std::ios::binary);
    ASSERT_TRUE(in) << QUILLET_HOST_PROBE_PIPL;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const PiplInfo info = ParsePipl(bytes, "probe");
    EXPECT_EQ(info.name, "Host Probe");
    EXPECT_EQ(info.match_name, "Tests HostProbe");
    EXPECT_EQ(info.global_flags2, 0x8000000);
    // The parsed info also keeps the raw input, unchanged.
    EXPECT_EQ(info.bytes, bytes);
}

struct MalformedCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* expected;
};

std::vector<MalformedCase> MalformedCases()
{
    std::vector<MalformedCase> cases;
    const std::vector<std::uint8_t> good = Encode(GoodProperties());
    // Three bytes are fewer than the 10-byte header.
    cases.push_back({"shorter than the header", {1, 0, 0}, "shorter than its header"});
    cases.push_back({"wrong first value", Encode(GoodProperties(), 2), "does not start with the value 1"});
    // 20 bytes hold the 10-byte header and only 10 of the first property's 16 header bytes.
    cases.push_back({"cut inside a property header",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "truncated"});
    // The last property, aeFL, declares 4 bytes of data, but only 2 remain.
    cases.push_back({"cut inside property data", std::vector<std::uint8_t>(good.begin(), good.end() - 2),
                     "runs past the end"});
    std::vector<std::uint8_t> trailing = good;
    // Four zero bytes follow the last of the counted properties.
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    cases.push_back({"bytes after the last property", trailing, "after its last property"});
    auto without = [](const std::string& key) {
        std::vector<Property> properties;
        for (const Property& p : GoodProperties()) {
            if (p.key != key) {
                properties.push_back(p);
            }
        }
        return Encode(properties);
    };
    cases.push_back({"no global flags", without("eGLO"), "no 'eGLO' property"});
    cases.push_back({"no entry point", without("8664"), "no '8664' property"});
    std::vector<Property> not_effect = GoodProperties();
    not_effect[0].data = U32(Code("AEgx"));
    cases.push_back({"not an effect", Encode(not_effect), "not an effect"});
    std::vector<Property> vendor = GoodProperties();
    vendor[3].vendor = "ADBE";
    cases.push_back({"foreign vendor", Encode(vendor), "vendor 'ADBE'"});
    std::vector<Property> unterminated = GoodProperties();
    // Four characters fill the padded size exactly, so no zero byte follows them.
    unterminated[3].data = {'E', 'n', 't', 'r'};
    cases.push_back({"entry point without NUL", Encode(unterminated), "not NUL-terminated"});
    std::vector<Property> long_name = GoodProperties();
    // The length byte claims 40 characters, but only 3 follow it.
    long_name[1].data = {40, 'a', 'b', 'c'};
    cases.push_back({"Pascal length past its data", Encode(long_name), "string longer than its data"});
    return cases;
}

// Guards against a malformed PiPL being half-read (or crashing the host)
// instead of refused with a message that names the file and the fault.
TEST(Pipl, RefusesMalformedListsNamingFileAndFault)
{
    // ADD_FAILURE does not stop the test, so an accepted list still lets the remaining cases run.
    // An exception other than PiplError escapes the loop and fails the test.
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.what);
        try {
            ParsePipl(c.bytes, "bad_module.so");
            ADD_FAILURE() << "accepted";
        } catch (const PiplError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("bad_module.so: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace quillet::host
