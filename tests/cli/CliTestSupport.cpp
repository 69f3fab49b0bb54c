#include "tests/cli/CliTestSupport.h"

#include "tools/quillet-render/CommandLine.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace quillet::cli {

Outcome RunTool(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    Outcome outcome;
    outcome.code = RunCommandLine(args, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

Outcome RunExecutable(const quillet::testing::TempFolder& folder, const std::vector<std::string>& args)
{
    Outcome outcome;
#if !defined(_WIN32)
    // The arguments are the tests' own paths and options: quoting each in
    // single quotes is enough for the shell.
    std::string command = "cd '" + folder.path().string() + "' && '" + QUILLET_RENDER_EXE + "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    const std::string outFile = folder.File("stdout.txt");
    const std::string errFile = folder.File("stderr.txt");
    command += " > '" + outFile + "' 2> '" + errFile + "'";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status)) {
        outcome.code = WEXITSTATUS(status);
    }
    outcome.out = ReadFile(outFile);
    outcome.err = ReadFile(errFile);
#else
    (void)folder;
    (void)args;
#endif
    return outcome;
}

int Lines(const std::string& text)
{
    int lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json SmallScene(const std::string& module)
{
    nlohmann::json scene = nlohmann::json::parse(R"({
      "composition": {"width": 32, "height": 24, "frame_rate": 25, "duration": 0.2},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}},
                 {"id": 2, "source": {"type": "generated", "generator": "disc", "width": 8, "height": 8}}],
      "masks": [{"closed": false, "shape": [[2, 20], [30, 4]]}],
      "effect": {"module": "", "layer": 1, "params": [{"index": 2, "value": 2}]}
    })");
    scene["effect"]["module"] = module;
    return scene;
}

}  // namespace quillet::cli
