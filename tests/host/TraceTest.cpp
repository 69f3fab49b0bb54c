#include "hostapi/HostPFSuites.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace quillet::host {
namespace {

using namespace testing;

std::vector<nlohmann::json> Parse(const std::vector<std::string>& lines)
{
    std::vector<nlohmann::json> parsed;
    for (const std::string& line : lines) {
        parsed.push_back(nlohmann::json::parse(line));
    }
    return parsed;
}

// Guards against a trace that loses calls, mixes their order or hides the
// arguments that matter: About is exactly suite in, sprintf, suite out,
// between the command's begin and end lines, numbered in call order.
TEST(Trace, OneLinePerCallInCallOrder)
{
    HostOptions options;
    options.keep_trace = true;
    Session session(ProbeModule(), ProbeScene(), options);
    std::string about;
    ASSERT_EQ(session.About(&about), PF_Err_NONE);
    EXPECT_EQ(about, "Host Probe, v1");
    const auto lines = Parse(session.LastReport().trace);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["event"], "begin");
    EXPECT_EQ(lines[1]["call"], "AcquireSuite");
    EXPECT_EQ(lines[1]["args"]["name"], kPFANSISuite);
    EXPECT_EQ(lines[1]["args"]["version"], 1);
    EXPECT_EQ(lines[2]["call"], "sprintf");
    EXPECT_EQ(lines[2]["args"]["format"], "%s, v%d");
    EXPECT_EQ(lines[3]["call"], "ReleaseSuite");
    EXPECT_EQ(lines[4]["event"], "end");
    EXPECT_EQ(lines[4]["result"], 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]["cmd"], "ABOUT");
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]["n"], i);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]["result"], 0);
    }
}

// Guards against the trace file and stream going out of step with what the
// commands did: both get every command's lines, whole, in command order.
TEST(Trace, FileAndStreamCarryEveryCommand)
{
    const std::string path = ::testing::TempDir() + "quillet_host_trace.jsonl";
    std::ostringstream stream;
    {
        HostOptions options;
        options.trace_path = path;
        options.trace_stream = &stream;
        scene::Scene scene = ProbeScene();
        scene.effect.params = {Setting("Action", kDrawAlongPath), Setting("Source", "Clock")};
        Session session(ProbeModule(), scene, options);
        session.Start();
        ASSERT_EQ(session.RenderFrame(6, nullptr), PF_Err_NONE);
    }
    std::ifstream file(path);
    std::stringstream from_file;
    from_file << file.rdbuf();
    EXPECT_EQ(from_file.str(), stream.str());
    std::remove(path.c_str());

    std::vector<std::string> commands;
    bool saw_checkout = false;
    std::istringstream lines(stream.str());
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line);
        if (json.value("event", "") == "begin") {
            commands.push_back(json["cmd"]);
        }
        if (json.value("call", "") == "PF_CheckoutPath") {
            EXPECT_EQ(json["args"]["id"], 1001);
            EXPECT_EQ(json["args"]["time"], 600);
            EXPECT_EQ(json["frame"], 6);
            saw_checkout = true;
        }
    }
    EXPECT_TRUE(saw_checkout);
    const std::vector<std::string> expected = {"GLOBAL_SETUP", "PARAMS_SETUP",     "SEQUENCE_SETUP",
                                               "RENDER",       "SEQUENCE_SETDOWN", "GLOBAL_SETDOWN"};
    EXPECT_EQ(commands, expected);
}

}  // namespace
}  // namespace quillet::host
