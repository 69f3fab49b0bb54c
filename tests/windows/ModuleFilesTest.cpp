// The Windows modules as files, read with our PE reader on the build machine:
// what the host and Windows see of Quillet.aex and Quillet_Fill.aex before
// any of their code runs.
#include "PeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace quillet::pe {
namespace {

struct ModuleCase {
    const char* name;
    const char* aex;   // the Windows build's module
    const char* pipl;  // the Linux build's PiPL bytes, from the same source
};

// Names the case in test output (and in the test names CTest lists).
void PrintTo(const ModuleCase& module, std::ostream* out)
{
    *out << module.name;
}

const ModuleCase kModules[] = {
    {"Quillet", QUILLET_WINDOWS_STROKE_AEX, QUILLET_LINUX_STROKE_PIPL},
    {"Quillet_Fill", QUILLET_WINDOWS_FILL_AEX, QUILLET_LINUX_FILL_PIPL},
};

constexpr std::uint16_t kEnglishUnitedStates = 1033;
constexpr std::uint16_t kManifestType = 24;
constexpr std::uint16_t kVersionType = 16;

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of attribute `name` in the first `element` tag of `xml`; "" when
// either is missing.
std::string XmlAttribute(const std::string& xml, const std::string& element, const std::string& name)
{
    const std::size_t start = xml.find("<" + element);
    if (start == std::string::npos) {
        return "";
    }
    const std::string tag = xml.substr(start, xml.find('>', start) - start);
    const std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t value = at + name.size() + 3;
    return tag.substr(value, tag.find('"', value) - value);
}

class WindowsModuleFile : public ::testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override { file_ = ReadPeFile(GetParam().aex); }

    // Every resource whose type, name and language are the given ones.
    std::vector<const Resource*> Find(const ResourceKey& type, std::uint16_t name) const
    {
        std::vector<const Resource*> found;
        for (const Resource& resource : file_.resources) {
            const bool same_type = resource.type.is_id == type.is_id &&
                                   (type.is_id ? resource.type.id == type.id : resource.type.name == type.name);
            if (same_type && resource.name.is_id && resource.name.id == name) {
                found.push_back(&resource);
            }
        }
        return found;
    }

    PeFile file_;
};

// A module built as a program, or for another machine, is refused by the
// host's loader before anything else.
TEST_P(WindowsModuleFile, IsAnX64Dll)
{
    EXPECT_EQ(file_.machine, PeFile::kMachineAmd64);
    EXPECT_TRUE(file_.IsDll());
}

// The host finds the module through its PiPL: a missing, misplaced or
// different one (another language, stale bytes, a build step that mangled
// them) leaves the effect unloadable or declaring other flags than it sets.
TEST_P(WindowsModuleFile, CarriesThePiplOfTheLinuxBuildAsResourcePipl16000)
{
    ResourceKey pipl_type;
    pipl_type.is_id = false;
    pipl_type.name = "PIPL";
    const std::vector<const Resource*> found = Find(pipl_type, 16000);
    ASSERT_EQ(found.size(), 1u) << "exactly one PIPL 16000 resource";
    EXPECT_EQ(found[0]->language, kEnglishUnitedStates);
    const std::vector<std::uint8_t> expected = ReadBytes(GetParam().pipl);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(found[0]->data, expected) << "the resource differs from " << GetParam().pipl;
}

// Without the manifest's asInvoker level Windows may try to elevate the host
// that loads the module; uiAccess must stay off.
TEST_P(WindowsModuleFile, CarriesTheAsInvokerManifestAsResource24Id2)
{
    ResourceKey manifest_type;
    manifest_type.id = kManifestType;
    const std::vector<const Resource*> found = Find(manifest_type, 2);
    ASSERT_EQ(found.size(), 1u) << "exactly one manifest 24/2";
    EXPECT_EQ(found[0]->language, kEnglishUnitedStates);
    const std::string xml(found[0]->data.begin(), found[0]->data.end());
    EXPECT_EQ(XmlAttribute(xml, "requestedExecutionLevel", "level"), "asInvoker") << xml;
    EXPECT_EQ(XmlAttribute(xml, "requestedExecutionLevel", "uiAccess"), "false") << xml;
}

// A version resource, or any other stray resource a toolchain adds by
// default, is not part of the module.
TEST_P(WindowsModuleFile, HasNoResourceBesidesPiplAndManifest)
{
    std::set<std::string> kinds;
    for (const Resource& resource : file_.resources) {
        EXPECT_FALSE(resource.type.is_id && resource.type.id == kVersionType) << "a version resource";
        kinds.insert(resource.type.ToString() + "/" + resource.name.ToString() + "/" +
                     std::to_string(resource.language));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"\"PIPL\"/16000/1033", "24/2/1033"}));
}

// Exporting the toolkit's or the C++ runtime's symbols (the linker's
// export-all default when nothing is marked) would leak them to the host.
TEST_P(WindowsModuleFile, ExportsEntryPointFuncAlone)
{
    EXPECT_EQ(file_.export_address_count, 1u);
    EXPECT_EQ(file_.export_names, std::vector<std::string>{"EntryPointFunc"});
}

// A module that needs the compiler's runtime DLLs (libstdc++, libgcc,
// winpthread) does not load on a machine without them; and one that does not
// take rand and srand from the C runtime draws other random numbers than the
// effects are made for.
TEST_P(WindowsModuleFile, ImportsOnlySystemDllsAndTheCRuntimeGenerator)
{
    const std::set<std::string> system_dlls = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
                                               "ntdll.dll"};
    std::map<std::string, std::set<std::string>> imported;
    for (const ImportedDll& dll : file_.imports) {
        const std::string name = Lower(dll.dll);
        EXPECT_TRUE(system_dlls.count(name) == 1) << GetParam().name << " imports " << dll.dll;
        imported[name].insert(dll.functions.begin(), dll.functions.end());
    }
    EXPECT_EQ(imported["msvcrt.dll"].count("rand"), 1u);
    EXPECT_EQ(imported["msvcrt.dll"].count("srand"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modules, WindowsModuleFile, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// The reader must refuse a damaged file with a message, never read past its
// end: cut copies of a real module and files that only start like one.
TEST(PeReader, RefusesDamagedFilesWithAMessage)
{
    const std::vector<std::uint8_t> module = ReadBytes(QUILLET_WINDOWS_STROKE_AEX);
    ASSERT_GT(module.size(), 4096u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"MZ alone", {'M', 'Z'}},
        {"headers only", std::vector<std::uint8_t>(module.begin(), module.begin() + 1024)},
    };
    // Cut inside the resource tree: its directory is there, the data is not.
    const std::string rsrc_name(".rsrc\0\0\0", 8);
    const auto rsrc_header = std::search(module.begin(), module.begin() + 1024, rsrc_name.begin(), rsrc_name.end());
    ASSERT_NE(rsrc_header, module.begin() + 1024) << "no .rsrc section header";
    const std::size_t rsrc_at = static_cast<std::size_t>(rsrc_header[20]) | (rsrc_header[21] << 8) |
                                (rsrc_header[22] << 16) | (static_cast<std::size_t>(rsrc_header[23]) << 24);
    cases.push_back({"cut inside the resources",
                     std::vector<std::uint8_t>(module.begin(), module.begin() + static_cast<long>(rsrc_at) + 64)});
    std::vector<std::uint8_t> far_header = module;
    far_header[0x3c] = 0xff;
    far_header[0x3f] = 0x7f;  // e_lfanew far beyond the file
    cases.push_back({"PE header offset beyond the file", far_header});

    for (const Case& c : cases) {
        try {
            ParsePeFile(c.bytes, c.what);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PeError& error) {
            EXPECT_NE(std::string(error.what()).find(c.what), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace quillet::pe
