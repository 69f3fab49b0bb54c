#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using testing::ProbePath;
using testing::ProbeScene;

std::string LoadError(const std::string& path)
{
    try {
        LoadedModule::Load(path);
    } catch (const ModuleError& error) {
        return error.what();
    }
    return "(loaded)";
}

// Guards against the loader skipping the PiPL: the probe is found, opened and
// answers its commands only through the entry point its PiPL names.
TEST(Loading, LoadsTheProbeThroughItsPiplAndStartsIt)
{
    const auto module = LoadedModule::Load(ProbePath());
    EXPECT_EQ(module->pipl().entry_point, "EntryPointFunc");
    EXPECT_NE(module->entry_point(), nullptr);
    EXPECT_NE(module->plugin_id(), 0);
    Session session(module, ProbeScene());
    session.Start();
    EXPECT_EQ(session.my_version(), 0x80001u);
    EXPECT_EQ(session.NumParams(), testing::kProbeParamCount);
    EXPECT_EQ(session.Finish(), PF_Err_NONE);
    EXPECT_FALSE(session.AnyLeak());
}

// Guards against two loads of one file disagreeing on the plug-in id: the
// library (and its module-wide id) is one, so the id must be one too.
TEST(Loading, OneFileHasOnePluginId)
{
    const auto first = LoadedModule::Load(ProbePath());
    const auto second = LoadedModule::Load(ProbePath());
    EXPECT_EQ(first->plugin_id(), second->plugin_id());
    EXPECT_NE(first->plugin_id(), LoadedModule::Load(ProbePath("mismatch"))->plugin_id());
}

// Guards against loading modules the host cannot trust: no file, no PiPL, an
// entry point the PiPL names but the library lacks. Each refusal is one
// message that names the file.
TEST(Loading, RefusesUnusableModulesNamingTheFile)
{
    struct Case {
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {"/nonexistent/Nothing.so", "cannot open the module file"},
        {ProbePath("no-pipl"), "has no PiPL"},
        {ProbePath("no-entry"), "does not export the entry point 'NoSuchEntryPoint'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string message = LoadError(c.path);
        EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Guards against running a module whose global setup reports flags other
// than its PiPL declares: the host refuses it with the two values.
TEST(Loading, RefusesAModuleWhoseFlagsDisagreeWithItsPipl)
{
    const std::string path = ProbePath("mismatch");
    Session session(LoadedModule::Load(path), ProbeScene());
    try {
        session.Start();
        FAIL() << "started";
    } catch (const ModuleError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("out_flags 0x2000002"), std::string::npos) << message;
        EXPECT_NE(message.find("eGLO 0x2000006"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace quillet::host
