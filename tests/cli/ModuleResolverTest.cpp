#include "tools/quillet-render/ModuleResolver.h"

#include "tests/cli/CliTestSupport.h"
#include "tests/scene/TestFiles.h"
#include "tools/quillet-render/ExitCodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace quillet::cli {
namespace {

using quillet::testing::TempFolder;

// Guards against the search order changing (the environment must win over the
// build tree) and against a failed search that does not say where it looked.
TEST(ModuleResolver, NamesResolveInSearchOrderAndPathsAsGiven)
{
    TempFolder folder;
    const std::string first = folder.Write("env/Quillet.so", "x");
    folder.Write("exe/Quillet.so", "x");
    folder.Write("exe/Quillet_Fill.so", "x");
    const std::string built = folder.Write("built/Other.so", "x");

    ModuleSearch search;
    search.environment_path = folder.File("nowhere") + ":" + folder.File("env");
    search.executable_folder = folder.File("exe");
    search.built_in = {folder.File("built")};

    EXPECT_EQ(ResolveModule("Quillet", search), first);
    EXPECT_EQ(ResolveModule("Quillet_Fill", search), folder.File("exe/Quillet_Fill.so"));
    EXPECT_EQ(ResolveModule("Other", search), built);
    EXPECT_EQ(ResolveModule(built, search), built) << "a path is used as it is";

    try {
        ResolveModule("Missing", search);
        ADD_FAILURE();
    } catch (const ModuleNotFound& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("module \"Missing\" not found"), std::string::npos) << what;
        EXPECT_NE(what.find(folder.File("built")), std::string::npos) << what;
        EXPECT_NE(what.find("QUILLET_MODULE_PATH"), std::string::npos) << what;
    }
    EXPECT_THROW(ResolveModule(folder.File("env/Nope.so"), search), ModuleNotFound);
}

// Guards against a file in the current folder taking a module's place (a
// file named "Quillet" there was used, or loaded and run), and against a
// file name in a scene ("Mine.so") resolving against the current folder
// rather than the scene's; on the command line a path is the current
// folder's.
TEST(ModuleResolver, NamesUseOnlyModuleFoldersAndPathsTheirOwnFolder)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX processes";
#else
    const std::string real = "real";  // a copy of the stroke module
    const std::string junk = "junk";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // under the current folder
        std::string module;                        // the scene's, in scenes/s.json
        std::vector<std::string> args;             // run in the current folder
        int code;
        std::string err;  // what stderr holds, after the scene's name
    };
    const std::vector<std::string> render{"scenes/s.json", "-o", "out"};
    const Case cases[] = {
        {"a name, with junk of its name in the current folder",
         {{"Quillet", junk}, {"Quillet.so", junk}},
         "Quillet",
         render,
         kExitOk,
         ""},
        {"a name, with the module under its file name in the current folder only",
         {{"Mine.so", real}},
         "Mine",
         render,
         kExitBadInput,
         ": /effect/module: module \"Mine\" not found"},
        {"a file name beside the scene, with junk of its name in the current folder",
         {{"scenes/Mine.so", real}, {"Mine.so", junk}},
         "Mine.so",
         render,
         kExitOk,
         ""},
        {"a file name that is only in the current folder",
         {{"Mine.so", real}},
         "Mine.so",
         render,
         kExitBadInput,
         ": /effect/module: module file "},
        {"a relative path from the scene's folder",
         {{"mods/Mine.so", real}},
         "../mods/Mine.so",
         render,
         kExitOk,
         ""},
        {"describe, a file name in the current folder",
         {{"Mine.so", real}},
         "",
         {"describe", "Mine.so"},
         kExitOk,
         ""},
        {"describe, a name with junk of its name in the current folder",
         {{"Quillet", junk}},
         "",
         {"describe", "Quillet"},
         kExitOk,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (const auto& [name, what] : c.files) {
            if (what == real) {
                std::filesystem::create_directories(std::filesystem::path(folder.File(name)).parent_path());
                std::filesystem::copy_file(QUILLET_STROKE_MODULE, folder.File(name));
            } else {
                folder.Write(name, "not a module\n");
            }
        }
        folder.Write("scenes/s.json", SmallScene(c.module).dump());
        const Outcome outcome = RunExecutable(folder, c.args);
        EXPECT_EQ(outcome.code, c.code) << outcome.err;
        if (c.code == kExitOk) {
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.err.rfind("quillet-render: scenes/s.json" + c.err, 0), 0u) << outcome.err;
            EXPECT_EQ(Lines(outcome.err), 1);
        }
    }
#endif
}

}  // namespace
}  // namespace quillet::cli
