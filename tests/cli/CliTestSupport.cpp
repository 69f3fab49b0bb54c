/*
 * Runs the render command line for the tests, either in this process with string streams or as the
 * built executable through sh or through fork and exec, and gathers each run into an Outcome of
 * exit code and both streams' text. The shell runners build one command that changes into the test
 * folder, sends the streams to files there and reads those files back once std::system returns. A
 * run that did not exit by itself keeps code -1. Small helpers read files, count line ends, list
 * dot files and build the two JSON scenes the tests render.
 */
#include "tests/cli/CliTestSupport.h"

#include "tools/quillet-render/CommandLine.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillet::cli {

Outcome RunTool(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    Outcome outcome;
    // The exit code is whatever RunCommandLine returns; both streams are captured whole only after
    // it finishes.
    outcome.code = RunCommandLine(args, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

namespace {

// Runs the built executable through the shell inside `folder`: `setup` (a
// shell command, or "") runs first in the same shell, the stream
// `closed_fd` is closed (-1: none) and stdout and stderr, unless closed, are
// kept in files.
Outcome RunThroughShell(const quillet::testing::TempFolder& folder, const std::vector<std::string>& args,
                        const std::string& setup, int closed_fd)
{
    Outcome outcome;
#if !defined(_WIN32)
    // The arguments are the tests' own paths and options: quoting each in
    // single quotes is enough for the shell.
    std::string command = "cd '" + folder.path().string() + "' && ";
    // Joined with && so that a failing setup command stops the executable from running at all.
    if (!setup.empty()) {
        command += setup + " && ";
    }
    command += "'" + std::string(QUILLET_RENDER_EXE) + "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    const std::string outFile = folder.File("stdout.txt");
    const std::string errFile = folder.File("stderr.txt");
    // Stdin is only ever closed, never redirected, so an fd of 0 still leaves stdout and stderr in
    // their files.
    command += closed_fd == 0 ? " 0<&-" : "";
    command += closed_fd == 1 ? " 1>&-" : " > '" + outFile + "'";
    command += closed_fd == 2 ? " 2>&-" : " 2> '" + errFile + "'";
    const int status = std::system(command.c_str());
    // A run killed by a signal leaves the code at -1.
    if (WIFEXITED(status)) {
        outcome.code = WEXITSTATUS(status);
    }
    // A closed stream yields "" instead of the contents of a file that was never written.
    outcome.out = closed_fd == 1 ? std::string() : ReadFile(outFile);
    outcome.err = closed_fd == 2 ? std::string() : ReadFile(errFile);
#else
    (void)folder;
    (void)args;
    (void)setup;
    (void)closed_fd;
#endif
    return outcome;
}

}  // namespace

Outcome RunExecutable(const quillet::testing::TempFolder& folder, const std::vector<std::string>& args)
{
    return RunThroughShell(folder, args, "", -1);
}

Outcome RunExecutableWithClosedStream(const quillet::testing::TempFolder& folder,
                                      const std::vector<std::string>& args, int fd)
{
    return RunThroughShell(folder, args, "", fd);
}

// For example, 1000 bytes gives 1000 / 512 = 1 block, so the written files may reach only 512
// bytes.
Outcome RunExecutableWithFileSizeLimit(const quillet::testing::TempFolder& folder,
                                       const std::vector<std::string>& args, long bytes)
{
    // sh counts the limit in blocks of 512 bytes (bash alone, outside its
    // POSIX mode, in 1024).
    return RunThroughShell(folder, args, "ulimit -f " + std::to_string(bytes / 512), -1);
}

std::vector<Outcome> RunExecutablesAtOnce(const quillet::testing::TempFolder& folder,
                                          const std::vector<std::vector<std::string>>& runs)
{
    // The outcomes are sized up front so that each run's results land at its own index, in the
    // order of `runs`.
    std::vector<Outcome> outcomes(runs.size());
#if !defined(_WIN32)
    // Each run in the background of one shell, which waits for them all.
    std::string command = "cd '" + folder.path().string() + "' && { ";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string name = "run" + std::to_string(i);
        command += "{ '" + std::string(QUILLET_RENDER_EXE) + "'";
        for (const std::string& arg : runs[i]) {
            command += " '" + arg + "'";
        }
        // The braces send the run and its echo of $? to the background together, so each status
        // file is written only after its own run has ended.
        command += " > " + name + ".out 2> " + name + ".err; echo $? > " + name + ".status; } & ";
    }
    // The shell's wait makes std::system return only after every background run has finished, so
    // all the files are complete when they are read.
    command += "wait; }";
    std::system(command.c_str());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string name = "run" + std::to_string(i);
        const std::string status = ReadFile(folder.File(name + ".status"));
        // An empty status file means the run left no exit status, which is reported as -1.
        outcomes[i].code = status.empty() ? -1 : std::stoi(status);
        outcomes[i].out = ReadFile(folder.File(name + ".out"));
        outcomes[i].err = ReadFile(folder.File(name + ".err"));
    }
#else
    (void)folder;
    (void)runs;
#endif
    return outcomes;
}

Outcome RunExecutableIntoClosedPipe(const quillet::testing::TempFolder& folder,
                                    const std::vector<std::string>& args, int fd)
{
    Outcome outcome;
#if !defined(_WIN32)
    int ends[2];
    if (pipe(ends) != 0) {
        return outcome;
    }
    // Closing the reading end before the fork means a write to the pipe finds no reader.
    close(ends[0]);  // nobody will ever read
    // The stream that is not piped is kept in its usual file: stderr.txt when stdout is the pipe,
    // otherwise stdout.txt.
    const std::string kept = folder.File(fd == 1 ? "stderr.txt" : "stdout.txt");
    std::vector<std::string> words{QUILLET_RENDER_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // Passing word.data() needs `words` to be non-const and to stay alive until execv.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int file = open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failure in setting up the child ends it with 127, which the parent then reads as the
        // exit code.
        if (chdir(folder.path().c_str()) != 0 || file < 0 || dup2(ends[1], fd) < 0 ||
            dup2(file, fd == 1 ? 2 : 1) < 0) {
            _exit(127);
        }
        // The test runner may ignore SIGPIPE itself: the program must not
        // depend on what it inherits.
        signal(SIGPIPE, SIG_DFL);
        // execv takes argv[0] as a path, with no PATH search, and returns only when it fails.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its copy of the writing end, so the child holds the only one.
    close(ends[1]);
    int status = 0;
    // Waiting for the child before reading the kept file ensures the file is complete.
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        outcome.code = WEXITSTATUS(status);
    }
    (fd == 1 ? outcome.err : outcome.out) = ReadFile(kept);
#else
    (void)folder;
    (void)args;
    (void)fd;
#endif
    return outcome;
}

std::vector<std::string> HiddenFiles(const std::string& folder)
{
    std::vector<std::string> hidden;
    // With an error code, a folder that is missing or unreadable yields an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // rfind('.', 0) can only match at position 0, so this is a prefix test.
        if (entry.path().filename().string().rfind('.', 0) == 0) {
            hidden.push_back(entry.path().filename().string());
        }
    }
    return hidden;
}

int Lines(const std::string& text)
{
    int lines = 0;
    // A final line without '\n' is not counted: "a\nb" gives 1.
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // When the file cannot be opened, no characters are inserted, so the result is "".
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
    // The module name is the only part of this scene that the caller can change.
    scene["effect"]["module"] = module;
    return scene;
}

nlohmann::json LargeBrushScene()
{
    return nlohmann::json::parse(R"({
      "composition": {"width": 160, "height": 120, "frame_rate": 25, "duration": 0.2},
      "layers": [{"id": 1, "source": {"type": "solid", "color": [1, 1, 1]}},
                 {"id": 2, "source": {"type": "generated", "generator": "disc", "width": 400, "height": 400}}],
      "masks": [{"closed": false, "shape": [[10, 100], [150, 20]]}],
      "effect": {"module": "Quillet", "layer": 1, "params": [
        {"name": "Mask Path 1", "value": 1}, {"name": "Brush", "value": 2},
        {"name": "Motion Blur", "value": true}]},
      "render": {"frames": [0, 0]}
    })");
}

}  // namespace quillet::cli
