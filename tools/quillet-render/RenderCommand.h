// `quillet-render render SCENE.json`: render a scene's frames to PNG files.
#pragma once

#include "host/image/PngWrite.h"
#include "tools/quillet-render/ModuleResolver.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillet::cli {

struct RenderOptions {
    std::string scene_path;
    std::string output_folder = "out";
    std::optional<std::string> frames;  // "A:B" or "A"; default: the scene's
    int threads = 0;                    // 0: one per core
    std::string trace_path;             // "" for no trace
    int fail_call = 0;                  // 0: no injected failure
    int fail_code = 4;                  // PF_Err_OUT_OF_MEMORY
    int cancel_at = 0;                  // answer the N-th PF_ABORT with a cancel
    std::vector<std::string> refused_suites;
    std::string fault_command;  // "" : faults apply to every command
    bool force = false;         // overwrite existing frames
    bool progress = false;      // draw a progress bar on `err`
    // What the frames in flight may hold together (the host's worlds,
    // checkouts and handles; a frame that alone needs more fails), and the
    // frames rendered at once are those whose estimated memory
    // (MemoryBudget.h) fits; 0: DefaultMemoryBudget().
    std::uint64_t memory_budget = 0;
    host::PngCompression png_compression = host::PngCompression::Fast;
};

/// Runs the command; returns the exit code (ExitCodes.h). Messages go to
/// `err`, the closing summary to `out`.
int RunRender(const RenderOptions& options, const ModuleSearch& search, std::ostream& out, std::ostream& err);

/// The frames RunRender would write, after checking the scene and --frames
/// (used by tests and by the overwrite check). Throws std::runtime_error
/// subclasses with the user-facing message.
std::vector<std::pair<int, std::string>> PlannedFrames(const RenderOptions& options);

/// The command names --fault-command accepts ("RENDER", "GLOBAL_SETUP", ...).
std::vector<std::string> FaultCommandNames();

}  // namespace quillet::cli
