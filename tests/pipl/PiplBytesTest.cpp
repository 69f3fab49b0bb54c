// The generated property lists against the layout the host reads, written out
// byte by byte here rather than produced by the generator under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Vendor '8BIM' and each key are little-endian 32-bit codes: characters
// reversed. Then id 0, the length, the data and the zero fill.
const Bytes kStrokePipl = {
    0x01, 0x00,                                  // list kind 1
    0x00, 0x00, 0x00, 0x00,                      // version 0
    0x0c, 0x00, 0x00, 0x00,                      // 12 properties
    // kind: 'eFKT'
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    'T', 'K', 'F', 'e',
    // name: Pascal "Quillet", 8 bytes, no fill
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x07, 'Q', 'u', 'i', 'l', 'l', 'e', 't',
    // catg: Pascal "Kyv"
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x03, 'K', 'y', 'v',
    // 8664: "EntryPointFunc" and NUL, 15 bytes, fill counted: length 16
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n', 't', 'F', 'u', 'n', 'c', 0x00, 0x00,
    // ePVR: 2, 0
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00,
    // eSVR: 13, 27
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x0d, 0x00, 0x1b, 0x00,
    // eVER: 0x80001
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x08, 0x00,
    // eINF: 16-bit 0, length 2, fill not counted
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
    // eGLO: 0x2000002
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x02,
    // eGL2: 0x8000003
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x08,
    // eMNA: Pascal "Kyv Quillet", 12 bytes
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00,
    0x0b, 'K', 'y', 'v', ' ', 'Q', 'u', 'i', 'l', 'l', 'e', 't',
    // aeFL: 0
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};

const Bytes kFillPipl = {
    0x01, 0x00,
    0x00, 0x00, 0x00, 0x00,
    0x0c, 0x00, 0x00, 0x00,
    // kind: 'eFKT'
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    'T', 'K', 'F', 'e',
    // name: Pascal "Quillet_Fill", 13 bytes, fill counted: length 16
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x0c, 'Q', 'u', 'i', 'l', 'l', 'e', 't', '_', 'F', 'i', 'l', 'l', 0x00, 0x00, 0x00,
    // catg: Pascal "Kyv"
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x03, 'K', 'y', 'v',
    // 8664
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n', 't', 'F', 'u', 'n', 'c', 0x00, 0x00,
    // ePVR
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00,
    // eSVR
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x0d, 0x00, 0x1b, 0x00,
    // eVER
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x08, 0x00,
    // eINF
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
    // eGLO
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x02,
    // eGL2: 0x8000000, threaded rendering only
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x08,
    // eMNA: Pascal "Kyv Quillet_Fill", 17 bytes, fill counted: length 20
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x10, 'K', 'y', 'v', ' ', 'Q', 'u', 'i', 'l', 'l', 'e', 't', '_', 'F', 'i', 'l',
    'l', 0x00, 0x00, 0x00,
    // aeFL
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};

std::uint64_t Little(const Bytes& b, std::size_t at, int size)
{
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    }
    return v;
}

// The contents of one section of a 64-bit little-endian ELF file, or nothing.
Bytes ElfSection(const Bytes& elf, const char* wanted)
{
    if (elf.size() < 64 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 2 || elf[5] != 1) {
        ADD_FAILURE() << "not a 64-bit little-endian ELF file";
        return {};
    }
    const std::size_t sectionTable = Little(elf, 0x28, 8);
    const std::size_t entrySize = Little(elf, 0x3a, 2);
    const std::size_t count = Little(elf, 0x3c, 2);
    const std::size_t namesIndex = Little(elf, 0x3e, 2);
    const std::size_t namesOffset = Little(elf, sectionTable + namesIndex * entrySize + 0x18, 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t header = sectionTable + i * entrySize;
        const std::size_t nameAt = namesOffset + Little(elf, header, 4);
        if (std::strcmp(reinterpret_cast<const char*>(&elf.at(nameAt)), wanted) == 0) {
            const std::size_t offset = Little(elf, header + 0x18, 8);
            const std::size_t size = Little(elf, header + 0x20, 8);
            return Bytes(elf.begin() + static_cast<std::ptrdiff_t>(offset),
                         elf.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
    }
    ADD_FAILURE() << "no section " << wanted;
    return {};
}

// Reports the first differing offset, which names the property at fault far
// better than a dump of two arrays.
void ExpectSameBytes(const Bytes& expected, const Bytes& actual)
{
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        ASSERT_EQ(expected[i], actual[i]) << "first difference at byte offset " << i;
    }
    EXPECT_EQ(expected.size(), actual.size());
}

// Guards against a stroke PiPL the host would reject or misread (flags,
// lengths, fill, byte order).
TEST(PiplBytes, StrokeModuleMatchesTheHandWrittenLayout)
{
    ExpectSameBytes(kStrokePipl, ReadAll(QUILLET_STROKE_PIPL));
}

// Guards against the fill PiPL drifting from its own name, match name and
// flags (it is not a copy of the stroke one).
TEST(PiplBytes, FillModuleMatchesTheHandWrittenLayout)
{
    ExpectSameBytes(kFillPipl, ReadAll(QUILLET_FILL_PIPL));
}

// Guards against the build step not embedding the list, padding it (e.g. a
// sanitizer's redzone) or putting it where the host does not look.
TEST(PiplBytes, ModuleFileCarriesTheListInItsPiplSection)
{
    ExpectSameBytes(kStrokePipl, ElfSection(ReadAll(QUILLET_PIPL_FIXTURE_MODULE), ".pipl"));
    ExpectSameBytes(kStrokePipl, ReadAll(QUILLET_PIPL_FIXTURE_MODULE_PIPL));
}

// Guards against a module pointing its build at another PiPL source, or
// shipping without the list the host looks for.
TEST(PiplBytes, ShippedModulesCarryTheirOwnLists)
{
#if defined(QUILLET_STROKE_MODULE) && defined(QUILLET_FILL_MODULE)
    ExpectSameBytes(kStrokePipl, ElfSection(ReadAll(QUILLET_STROKE_MODULE), ".pipl"));
    ExpectSameBytes(kFillPipl, ElfSection(ReadAll(QUILLET_FILL_MODULE), ".pipl"));
#else
    GTEST_SKIP() << "the module targets are not part of this build";
#endif
}

}  // namespace
