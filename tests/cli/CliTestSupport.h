// What the command-line tests share: the command line run in this process
// or as the real executable, its output, and a small scene that renders.
#pragma once

#include "tests/scene/TestFiles.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quillet::cli {

/// What one run of the command line left: its exit code and both streams.
struct Outcome {
    int code = -1;  // -1 when the executable did not exit by itself
    std::string out;
    std::string err;
};

/// Runs the command line in this process with `args` (without the program
/// name).
Outcome RunTool(const std::vector<std::string>& args);

/// Runs the built quillet-render executable with `args` inside `folder`
/// (its working directory), its streams kept in files there. POSIX only.
Outcome RunExecutable(const quillet::testing::TempFolder& folder, const std::vector<std::string>& args);

/// Runs the built quillet-render as RunExecutable does, but with the standard
/// stream `fd` (0, 1 or 2) closed, as the shell's `fd>&-` leaves it; the
/// Outcome's text of a closed stream is "". POSIX only.
Outcome RunExecutableWithClosedStream(const quillet::testing::TempFolder& folder,
                                      const std::vector<std::string>& args, int fd);

/// Runs the built quillet-render as RunExecutable does, under a limit on the
/// size of the files it writes (the shell's `ulimit -f`) of `bytes`, rounded
/// down to the limit's 512-byte blocks. POSIX only.
Outcome RunExecutableWithFileSizeLimit(const quillet::testing::TempFolder& folder,
                                       const std::vector<std::string>& args, long bytes);

/// Runs the built quillet-render once per argument list, all at the same
/// time, inside `folder`; gives their outcomes in the same order. POSIX only.
std::vector<Outcome> RunExecutablesAtOnce(const quillet::testing::TempFolder& folder,
                                          const std::vector<std::vector<std::string>>& runs);

/// Runs the built quillet-render inside `folder` with the stream `fd` (1:
/// stdout, 2: stderr) a pipe whose reading end is already closed, as when the
/// program reading its output has gone; the other stream is kept in a file.
/// POSIX only.
Outcome RunExecutableIntoClosedPipe(const quillet::testing::TempFolder& folder,
                                    const std::vector<std::string>& args, int fd);

/// The names in `folder` that start with a dot (temporary files).
std::vector<std::string> HiddenFiles(const std::string& folder);

/// The number of line ends in `text`.
int Lines(const std::string& text);

/// The whole of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

/// A 32 x 24 scene of 5 frames: a white solid with an open mask and a disc
/// brush layer, rendered by `module`.
nlohmann::json SmallScene(const std::string& module = "Quillet");

/// A 160 x 120 stroke of one frame with a 400 x 400 brush and motion blur:
/// each drawn copy holds a world four times the brush's size (800 x 800,
/// 2.5 MiB).
nlohmann::json LargeBrushScene();

}  // namespace quillet::cli
