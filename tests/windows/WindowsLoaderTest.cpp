// The host's Windows loading path, run under wine against the real modules:
// the PiPL read from the module's resources, the module opened with the
// Windows loader and its entry point found by the name the PiPL gives.
#include "host/runtime/HostError.h"
#include "host/runtime/LoadedModule.h"
#include "host/runtime/platform/DynamicLibrary.h"
#include "host/runtime/platform/ModuleResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace quillet::host {
namespace {

struct ModuleCase {
    const char* name;
    const char* aex;
    const char* pipl;  // the bytes the build compiled into the module
};

// Names the case in test output (and in the test names CTest lists).
void PrintTo(const ModuleCase& module, std::ostream* out)
{
    *out << module.name;
}

const ModuleCase kModules[] = {
    {"Quillet", QUILLET_STROKE_AEX, QUILLET_STROKE_PIPL},
    {"Quillet_Fill", QUILLET_FILL_AEX, QUILLET_FILL_PIPL},
};

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WindowsModuleLoad : public ::testing::TestWithParam<ModuleCase> {};

// A resource lookup with the wrong type, id or size hands the host no PiPL,
// or a cut one, and the module is refused or misread.
TEST_P(WindowsModuleLoad, ReadsThePiplFromTheModuleResources)
{
    const auto bytes = ReadModulePipl(GetParam().aex);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, ReadBytes(GetParam().pipl));
}

// The whole loading path: LoadLibrary, the entry point by the PiPL's name, and
// one call through it. A selector the module does not handle must come back
// PF_Err_NONE without touching the (absent) blocks.
TEST_P(WindowsModuleLoad, LoadsAndCallsTheEntryPointNamedInThePipl)
{
    const std::shared_ptr<LoadedModule> module = LoadedModule::Load(GetParam().aex);
    EXPECT_EQ(module->pipl().entry_point, "EntryPointFunc");
    ASSERT_NE(module->entry_point(), nullptr);
    EXPECT_EQ(module->entry_point()(PF_Cmd_SEQUENCE_FLATTEN, nullptr, nullptr, nullptr, nullptr, nullptr),
              PF_Err_NONE);
}

// A relative path handed to LoadLibrary as it is would be searched for along
// the system's DLL path instead of being taken from the current folder.
TEST_P(WindowsModuleLoad, LoadsFromARelativePath)
{
    const std::filesystem::path aex(GetParam().aex);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(aex.parent_path());
    std::shared_ptr<LoadedModule> module;
    EXPECT_NO_THROW(module = LoadedModule::Load(aex.filename().string()));
    std::filesystem::current_path(previous);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->entry_point(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, WindowsModuleLoad, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// A file without a PiPL must read as "none" (the host then refuses it with
// its own message), and a missing or non-module file as an error that names
// the file, never as an empty PiPL.
TEST(WindowsModuleResources, TellsNoPiplFromUnreadableFiles)
{
    const std::string program = QUILLET_THIS_PROGRAM;  // a PE file without resources
    EXPECT_FALSE(ReadModulePipl(program).has_value());

    const std::string not_a_module = QUILLET_THIS_SOURCE;
    const std::string missing = std::string(QUILLET_STROKE_AEX) + ".missing";
    for (const std::string& path : {not_a_module, missing}) {
        try {
            ReadModulePipl(path);
            ADD_FAILURE() << path << ": read as a module";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

// A failed load must come back as a message, not as a crash or a dialog box;
// an absent symbol as NULL.
TEST(WindowsDynamicLibrary, ReportsMissingLibrariesAndSymbols)
{
    std::string why;
    EXPECT_EQ(DynamicLibrary::Open(std::string(QUILLET_STROKE_AEX) + ".missing", &why), nullptr);
    EXPECT_FALSE(why.empty());

    const auto library = DynamicLibrary::Open(QUILLET_STROKE_AEX, &why);
    ASSERT_NE(library, nullptr) << why;
    EXPECT_NE(library->Symbol("EntryPointFunc"), nullptr);
    EXPECT_EQ(library->Symbol("GetStringPtr"), nullptr) << "an internal function is exported";
}

}  // namespace
}  // namespace quillet::host
