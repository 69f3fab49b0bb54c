#include "tools/quillet-render/ModuleResolver.h"

#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillet::cli
