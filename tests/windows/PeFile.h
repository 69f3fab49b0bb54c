// A reader of the parts of a Windows PE32+ file (a DLL or program) that the
// Windows build's checks look at: the machine and file kind, the resource
// tree, the export table and the import table. It reads the file as data on
// any platform, checks every offset against the file, and reports a malformed
// file as a PeError naming what is wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::pe {

class PeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A resource type or name: a number (id) or a string.
struct ResourceKey {
    bool is_id = true;
    std::uint16_t id = 0;
    std::string name;  // UTF-16 in the file; kept here when it is plain ASCII

    std::string ToString() const { return is_id ? std::to_string(id) : '"' + name + '"'; }
};

/// One leaf of the resource tree: type, name, language and the bytes.
struct Resource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

/// The functions a file imports from one DLL (by name; by ordinal as "#N").
struct ImportedDll {
    std::string dll;
    std::vector<std::string> functions;
};

struct PeFile {
    static constexpr std::uint16_t kMachineAmd64 = 0x8664;
    static constexpr std::uint16_t kCharacteristicDll = 0x2000;

    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::vector<Resource> resources;
    std::uint32_t export_address_count = 0;   // entries in the export address table
    std::vector<std::string> export_names;    // names in the export name table
    std::vector<ImportedDll> imports;

    bool IsDll() const { return (characteristics & kCharacteristicDll) != 0; }
};

/// Reads the PE file at `path`; throws PeError when it cannot be read or is
/// not a well-formed PE32+ file.
PeFile ReadPeFile(const std::string& path);

/// Parses PE file bytes (`origin` names them in error messages).
PeFile ParsePeFile(const std::vector<std::uint8_t>& bytes, const std::string& origin);

}  // namespace quillet::pe
