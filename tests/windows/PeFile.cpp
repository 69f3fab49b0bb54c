/*
 * Turns PE32+ bytes into a PeFile. Parser reads the DOS header, the COFF header, the optional
 * header's data directories and the section table, then uses the sections to map RVAs to file
 * offsets for the resource tree, the export names and the import lists. Every read goes through
 * Reader, which checks the offset against the buffer and throws PeError with the origin in front
 * of the message. sections_ must be filled before Offset is called, and resource_base_ must be set
 * before Key resolves a named resource entry. ReadPeFile loads a whole file and hands it to
 * ParsePeFile.
 */
#include "PeFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quillet::pe {
namespace {

// Offsets of the fields read here, from the PE/COFF layout.
constexpr std::uint32_t kDosLfanewOffset = 0x3c;
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
// These fixed positions hold only for the PE32+ optional header, which is why Parse refuses any
// other magic before using them.
constexpr std::uint32_t kOptionalDirectoryCountOffset = 108;  // PE32+
constexpr std::uint32_t kOptionalDirectoriesOffset = 112;     // PE32+
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kImportDescriptorSize = 20;
// The top bit of a 64-bit import thunk marks an import by ordinal, and the ordinal sits in the low
// 16 bits.
constexpr std::uint64_t kImportByOrdinal = 0x8000000000000000ull;
// In a resource entry's name field, this bit marks a string name. In its data field, it marks a
// subdirectory. Either way, the remaining bits are an offset from the resource root.
constexpr std::uint32_t kResourceHighBit = 0x80000000u;
// A well-formed resource tree is type / name / language; anything deeper is a
// malformed (or looping) file.
constexpr int kResourceLevels = 3;
// Far more entries than any real table has; a larger count is a broken file.
constexpr std::uint32_t kMaxTableEntries = 1u << 16;

// One section header's placement, used by Offset to translate an RVA into a file position.
struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
};

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, std::string origin)
        : bytes_(bytes), origin_(std::move(origin))
    {
    }

    // Every message starts with the origin, so callers can tell which file or case failed.
    [[noreturn]] void Fail(const std::string& what) const { throw PeError(origin_ + ": " + what); }

    void Need(std::uint64_t offset, std::uint64_t size, const char* what) const
    {
        // Testing offset first keeps the subtraction from wrapping. For example, with a 10-byte
        // file, offset 8 and size 4 leave 2 < 4 and fail, while offset 12 fails on the first test.
        if (offset > bytes_.size() || bytes_.size() - offset < size) {
            Fail(std::string(what) + " lies outside the file");
        }
    }

    template <int Bytes>
    std::uint64_t Unsigned(std::uint64_t offset, const char* what) const
    {
        Need(offset, Bytes, what);
        std::uint64_t value = 0;
        // Little-endian: the byte at the highest offset is shifted in first. Bytes 'M','Z' at 0
        // and 1 become 0x5a4d.
        for (int i = Bytes - 1; i >= 0; --i) {
            value = (value << 8) | bytes_[offset + static_cast<std::uint64_t>(i)];
        }
        return value;
    }
    std::uint16_t U16(std::uint64_t offset, const char* what) const
    {
        return static_cast<std::uint16_t>(Unsigned<2>(offset, what));
    }
    std::uint32_t U32(std::uint64_t offset, const char* what) const
    {
        return static_cast<std::uint32_t>(Unsigned<4>(offset, what));
    }
    std::uint64_t U64(std::uint64_t offset, const char* what) const { return Unsigned<8>(offset, what); }

    // Reads up to the first NUL. The Need call makes an offset at or past the end fail as "outside
    // the file", rather than reading as an empty string.
    std::string CString(std::uint64_t offset, const char* what) const
    {
        Need(offset, 1, what);
        std::string text;
        for (std::uint64_t at = offset; at < bytes_.size(); ++at) {
            if (bytes_[at] == 0) {
                return text;
            }
            text.push_back(static_cast<char>(bytes_[at]));
        }
        Fail(std::string(what) + " runs past the end of the file");
    }

    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::uint32_t size, const char* what) const
    {
        Need(offset, size, what);
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(begin, begin + size);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::string origin_;
};

class Parser {
public:
    Parser(const std::vector<std::uint8_t>& bytes, const std::string& origin) : read_(bytes, origin) {}

    PeFile Parse()
    {
        PeFile file;
        if (read_.U16(0, "the DOS header") != 0x5a4d) {  // "MZ"
            read_.Fail("not a PE file (no MZ signature)");
        }
        // e_lfanew is taken as it stands. A value beyond the file makes the signature read fail in
        // Need.
        const std::uint32_t pe = read_.U32(kDosLfanewOffset, "the DOS header");
        if (read_.U32(pe, "the PE signature") != 0x00004550) {  // "PE\0\0"
            read_.Fail("not a PE file (no PE signature)");
        }
        // The COFF header follows the 4-byte signature. Machine is at +0, the section count at +2,
        // the optional header size at +16 and the characteristics at +18.
        const std::uint64_t coff = pe + 4ull;
        file.machine = read_.U16(coff, "the COFF header");
        const std::uint16_t section_count = read_.U16(coff + 2, "the COFF header");
        const std::uint16_t optional_size = read_.U16(coff + 16, "the COFF header");
        file.characteristics = read_.U16(coff + 18, "the COFF header");

        const std::uint64_t optional = coff + kCoffHeaderSize;
        if (read_.U16(optional, "the optional header") != kPe32PlusMagic) {
            read_.Fail("not a PE32+ (64-bit) file");
        }
        const std::uint32_t directory_count =
            read_.U32(optional + kOptionalDirectoryCountOffset, "the optional header");
        // The 64-bit product keeps a huge count from wrapping. For example, 16 directories need
        // 112 + 128 = 240 bytes of optional header.
        if (kOptionalDirectoriesOffset + std::uint64_t{directory_count} * 8 > optional_size) {
            read_.Fail("the data directories overrun the optional header");
        }
        std::vector<DataDirectory> directories(directory_count);
        for (std::uint32_t i = 0; i < directory_count; ++i) {
            const std::uint64_t at = optional + kOptionalDirectoriesOffset + i * 8ull;
            directories[i] = {read_.U32(at, "a data directory"), read_.U32(at + 4, "a data directory")};
        }

        // The section table begins after the declared optional header size, not after the last
        // directory read.
        const std::uint64_t section_table = optional + optional_size;
        for (std::uint16_t i = 0; i < section_count; ++i) {
            const std::uint64_t at = section_table + std::uint64_t{i} * kSectionHeaderSize;
            // A section header stores the virtual size (+8) before the virtual address (+12),
            // hence this order.
            sections_.push_back({read_.U32(at + 12, "a section header"), read_.U32(at + 8, "a section header"),
                                 read_.U32(at + 16, "a section header"), read_.U32(at + 20, "a section header")});
        }

        // A file that declares fewer directories than the index reads as having none of that kind
        // (rva 0).
        auto directory = [&](std::uint32_t index) {
            return index < directories.size() ? directories[index] : DataDirectory{};
        };
        // Offset needs sections_, which is complete by now. resource_base_ is set here, before the
        // tree walk that Key depends on.
        if (directory(kResourceDirectory).rva != 0) {
            resource_base_ = Offset(directory(kResourceDirectory).rva, "the resource directory");
            ReadResourceDirectory(resource_base_, 0, {}, file.resources);
        }
        if (directory(kExportDirectory).rva != 0) {
            ReadExports(directory(kExportDirectory).rva, file);
        }
        if (directory(kImportDirectory).rva != 0) {
            ReadImports(directory(kImportDirectory).rva, file);
        }
        return file;
    }

private:
    // The file offset of relative virtual address `rva`.
    std::uint64_t Offset(std::uint32_t rva, const char* what) const
    {
        for (const Section& section : sections_) {
            // Taking the larger extent finds an RVA that lies past the raw data but still inside
            // the section. For example, with virtual size 0x2000 and raw size 0x800, an RVA 0x900
            // into the section is found but fails below, because memory there has no bytes in the
            // file.
            const std::uint32_t extent = std::max(section.virtual_size, section.raw_size);
            if (rva >= section.virtual_address && rva - section.virtual_address < extent) {
                const std::uint32_t inside = rva - section.virtual_address;
                if (inside >= section.raw_size) {
                    read_.Fail(std::string(what) + " has no data in the file");
                }
                // For example, an RVA 0x1010 in a section at 0x1000 with raw offset 0x400 maps to
                // 0x410.
                return std::uint64_t{section.raw_offset} + inside;
            }
        }
        // Fail never returns, so no value is needed after the loop.
        read_.Fail(std::string(what) + " lies in no section");
    }

    // With the high bit clear, the field is a 16-bit id. With it set, it points to a
    // length-prefixed UTF-16 string, whose code units of 0x80 and above are kept as '?'.
    ResourceKey Key(std::uint32_t field) const
    {
        ResourceKey key;
        if ((field & kResourceHighBit) == 0) {
            key.id = static_cast<std::uint16_t>(field);
            return key;
        }
        key.is_id = false;
        const std::uint64_t at = resource_base_ + (field & ~kResourceHighBit);
        const std::uint16_t length = read_.U16(at, "a resource name");
        for (std::uint16_t i = 0; i < length; ++i) {
            const std::uint16_t unit = read_.U16(at + 2 + i * 2ull, "a resource name");
            key.name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return key;
    }

    void ReadResourceDirectory(std::uint64_t at, int level, std::vector<ResourceKey> path,
                               std::vector<Resource>& out)
    {
        // Level 0 is type, 1 is name and 2 is language. The limit also stops a tree whose entries
        // point back at a parent from recursing without end.
        if (level >= kResourceLevels) {
            read_.Fail("the resource tree is deeper than type / name / language");
        }
        // Named and id entries are counted separately in the 16-byte header. All of them follow it
        // at 8 bytes each.
        const std::uint32_t count = std::uint32_t{read_.U16(at + 12, "a resource directory")} +
                                    read_.U16(at + 14, "a resource directory");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entry = at + 16 + i * 8ull;
            const std::uint32_t name_field = read_.U32(entry, "a resource entry");
            const std::uint32_t data_field = read_.U32(entry + 4, "a resource entry");
            std::vector<ResourceKey> next = path;
            next.push_back(Key(name_field));
            const std::uint64_t target = resource_base_ + (data_field & ~kResourceHighBit);
            if ((data_field & kResourceHighBit) != 0) {
                ReadResourceDirectory(target, level + 1, next, out);
                continue;
            }
            // A leaf is accepted only at level 2, so next always holds exactly type, name and
            // language when it is indexed below.
            if (level != kResourceLevels - 1) {
                read_.Fail("a resource lies above the language level of the tree");
            }
            Resource resource;
            resource.type = next[0];
            resource.name = next[1];
            resource.language = next[2].id;
            // A data entry holds a true RVA and a size, not an offset from the resource root, so
            // it goes through Offset.
            const std::uint32_t data_rva = read_.U32(target, "a resource data entry");
            const std::uint32_t size = read_.U32(target + 4, "a resource data entry");
            resource.data = read_.Bytes(Offset(data_rva, "resource data"), size, "resource data");
            out.push_back(std::move(resource));
        }
    }

    void ReadExports(std::uint32_t rva, PeFile& file) const
    {
        const std::uint64_t at = Offset(rva, "the export directory");
        // Offsets 20, 24 and 32 hold the address table's entry count, the name count and the RVA
        // of the table of name RVAs.
        file.export_address_count = read_.U32(at + 20, "the export directory");
        const std::uint32_t name_count = read_.U32(at + 24, "the export directory");
        const std::uint32_t names_rva = read_.U32(at + 32, "the export directory");
        if (name_count > kMaxTableEntries || file.export_address_count > kMaxTableEntries) {
            read_.Fail("the export table is implausibly large");
        }
        for (std::uint32_t i = 0; i < name_count; ++i) {
            // Each name slot is a 4-byte RVA pointing at a NUL-terminated name.
            const std::uint32_t name_rva = read_.U32(Offset(names_rva, "the export names") + i * 4ull,
                                                     "the export names");
            file.export_names.push_back(read_.CString(Offset(name_rva, "an export name"), "an export name"));
        }
    }

    void ReadImports(std::uint32_t rva, PeFile& file) const
    {
        const std::uint64_t table = Offset(rva, "the import directory");
        // The descriptor table ends at a descriptor whose lookup, name and address RVAs are all
        // zero. The limit stops a table that never has one.
        for (std::uint32_t i = 0;; ++i) {
            if (i > kMaxTableEntries) {
                read_.Fail("the import directory has no end");
            }
            const std::uint64_t at = table + i * std::uint64_t{kImportDescriptorSize};
            const std::uint32_t lookup_rva = read_.U32(at, "an import descriptor");
            const std::uint32_t name_rva = read_.U32(at + 12, "an import descriptor");
            const std::uint32_t address_rva = read_.U32(at + 16, "an import descriptor");
            if (name_rva == 0 && lookup_rva == 0 && address_rva == 0) {
                return;
            }
            ImportedDll dll;
            dll.dll = read_.CString(Offset(name_rva, "an imported DLL's name"), "an imported DLL's name");
            // The lookup table is used when present. Otherwise the address table is read, since
            // both list the same thunks before binding.
            const std::uint64_t thunks = Offset(lookup_rva != 0 ? lookup_rva : address_rva, "an import list");
            for (std::uint32_t k = 0;; ++k) {
                if (k > kMaxTableEntries) {
                    read_.Fail("an import list has no end");
                }
                const std::uint64_t thunk = read_.U64(thunks + k * 8ull, "an import list");
                if (thunk == 0) {
                    break;
                }
                if ((thunk & kImportByOrdinal) != 0) {
                    dll.functions.push_back("#" + std::to_string(thunk & 0xffff));
                } else {
                    // The low 32 bits are the RVA of a hint/name entry, and the 2 skips its hint
                    // to reach the name.
                    const auto hint_name = static_cast<std::uint32_t>(thunk);
                    dll.functions.push_back(
                        read_.CString(Offset(hint_name, "an imported name") + 2, "an imported name"));
                }
            }
            file.imports.push_back(std::move(dll));
        }
    }

    Reader read_;
    std::vector<Section> sections_;
    // The file offset of the resource tree's root, which every name and subdirectory offset is
    // relative to.
    std::uint64_t resource_base_ = 0;
};

}  // namespace

PeFile ParsePeFile(const std::vector<std::uint8_t>& bytes, const std::string& origin)
{
    // Reader keeps only a reference to bytes, which lives for the whole of this call.
    return Parser(bytes, origin).Parse();
}

PeFile ReadPeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PeError(path + ": cannot open the file");
    }
    // The whole file is read into memory, so all bounds checks run against its real size.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParsePeFile(bytes, path);
}

}  // namespace quillet::pe
