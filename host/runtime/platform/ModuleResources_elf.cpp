/*
 * Finds the .pipl section of an ELF file by reading the whole file into memory and walking its
 * section header table. Every offset is checked against the file size before it is read. Only
 * 64-bit little-endian files are accepted, and section names are looked up in the string table
 * that e_shstrndx selects.
 */
#include "host/runtime/platform/ModuleResources.h"

#include "host/runtime/HostError.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace quillet::host {
namespace {

constexpr const char* kPiplSection = ".pipl";

std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw HostError(path + ": cannot open the module file");
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T ReadAt(const std::vector<std::uint8_t>& file, std::uint64_t offset, const std::string& path)
{
    // The subtraction form avoids overflow when a corrupt header gives a huge offset.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        throw HostError(path + ": truncated ELF file");
    }
    T value;
    // memcpy is used because offsets taken from the file need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadModulePipl(const std::string& path)
{
    const std::vector<std::uint8_t> file = ReadWholeFile(path);
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        throw HostError(path + ": not an ELF shared library");
    }
    if (file[EI_CLASS] != ELFCLASS64 || file[EI_DATA] != ELFDATA2LSB) {
        throw HostError(path + ": not a 64-bit little-endian ELF module");
    }
    const auto header = ReadAt<Elf64_Ehdr>(file, 0, path);
    // With an entry size equal to sizeof(Elf64_Shdr), index times size locates each entry, and
    // e_shstrndx must name an existing section.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        throw HostError(path + ": ELF section table is malformed");
    }
    auto section = [&](unsigned index) {
        return ReadAt<Elf64_Shdr>(file, header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr), path);
    };
    const Elf64_Shdr names = section(header.e_shstrndx);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr candidate = section(i);
        const std::uint64_t name_at = names.sh_offset + candidate.sh_name;
        // A name outside the string table or the file is skipped rather than treated as an error.
        if (name_at >= file.size() || candidate.sh_name >= names.sh_size) {
            continue;
        }
        const char* name = reinterpret_cast<const char*>(file.data() + name_at);
        const std::size_t room = file.size() - name_at;
        // A name that reaches the end of the file without a NUL is skipped, so strcmp never reads
        // past the buffer.
        if (strnlen(name, room) == room || std::strcmp(name, kPiplSection) != 0) {
            continue;
        }
        // An SHT_NOBITS section holds no bytes in the file, so there is nothing to copy.
        if (candidate.sh_type == SHT_NOBITS || candidate.sh_offset > file.size() ||
            file.size() - candidate.sh_offset < candidate.sh_size) {
            throw HostError(path + ": the .pipl section lies outside the file");
        }
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(candidate.sh_offset);
        return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(candidate.sh_size));
    }
    return std::nullopt;
}

}  // namespace quillet::host
