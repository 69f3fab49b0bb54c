#include "tools/quillet-render/RenderCommand.h"

#include "host/runtime/Host.h"
#include "host/scene/SceneLoader.h"
#include "tools/quillet-render/ExitCodes.h"
#include "tools/quillet-render/FramePipeline.h"
#include "tools/quillet-render/FrameRange.h"
#include "tools/quillet-render/HeapSettings.h"
#include "tools/quillet-render/InterruptCleanup.h"
#include "tools/quillet-render/MemoryBudget.h"
#include "tools/quillet-render/OutputFrames.h"
#include "tools/quillet-render/Progress.h"
#include "tools/quillet-render/RenderInputs.h"
#include "tools/quillet-render/RenderOutputs.h"
#include "tools/quillet-render/TraceFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quillet::cli {

namespace fs = std::filesystem;

namespace {

FrameRange FramesToRender(const RenderOptions& options, const scene::Scene& scene)
{
    if (!options.frames) {
        return FrameRange{scene.render.first_frame, scene.render.last_frame};
    }
    const FrameRange range = ParseFrameRange(*options.frames);
    CheckFrameRange(range, scene::CompositionFrameCount(scene.comp));
    return range;
}

std::vector<std::pair<int, std::string>> PlanFor(const RenderOptions& options, const scene::Scene& scene)
{
    const FrameRange range = FramesToRender(options, scene);
    std::vector<std::pair<int, std::string>> frames;
    for (int frame = range.first; frame <= range.last; ++frame) {
        frames.emplace_back(frame, FramePath(options.output_folder, options.scene_path, frame));
    }
    return frames;
}

struct NamedCommand {
    const char* name;
    PF_Cmd command;
};

// The commands the host sends in a render, by the names its reports use.
constexpr NamedCommand kCommands[] = {
    {"GLOBAL_SETUP", PF_Cmd_GLOBAL_SETUP},
    {"PARAMS_SETUP", PF_Cmd_PARAMS_SETUP},
    {"SEQUENCE_SETUP", PF_Cmd_SEQUENCE_SETUP},
    {"QUERY_DYNAMIC_FLAGS", PF_Cmd_QUERY_DYNAMIC_FLAGS},
    {"RENDER", PF_Cmd_RENDER},
    {"SEQUENCE_SETDOWN", PF_Cmd_SEQUENCE_SETDOWN},
    {"GLOBAL_SETDOWN", PF_Cmd_GLOBAL_SETDOWN},
};

host::HostOptions HostOptionsFor(const RenderOptions& options, std::uint64_t memory_budget)
{
    host::HostOptions host_options;
    host_options.threads = options.threads;
    host_options.memory_budget = memory_budget;
    host_options.trace_path = options.trace_path;
    host_options.faults.fail_call = options.fail_call;
    host_options.faults.fail_code = options.fail_code;
    host_options.faults.abort_call = options.cancel_at;
    host_options.faults.refused_suites.insert(options.refused_suites.begin(), options.refused_suites.end());
    for (const NamedCommand& named : kCommands) {
        if (options.fault_command == named.name) {
            host_options.faults.only_command = named.command;
        }
    }
    return host_options;
}

// Prints what went wrong in one command and gives the exit status it calls
// for: bad scene input (one line naming the place) is kExitBadInput; a failed
// command, a leak or a host-side problem is kExitRenderFailed, and so is a
// frame that alone needs more than the memory budget (one line naming both).
int ReportTrouble(const host::CommandReport& report, std::uint64_t memory_budget, std::ostream& err)
{
    // A scene problem met in a render (a missing sequence file) can repeat
    // for every frame: each line says which frame it stopped.
    const std::string in_frame = report.command == PF_Cmd_RENDER && report.frame >= 0
                                     ? " (comp frame " + std::to_string(report.frame) + ")"
                                     : std::string();
    for (const std::string& input_error : report.input_errors) {
        err << "quillet-render: " << input_error << in_frame << "\n";
    }
    if (!report.Leaked() && report.problems.empty() &&
        (report.result == PF_Err_NONE || !report.input_errors.empty())) {
        return report.input_errors.empty() ? kExitOk : kExitBadInput;
    }
    if (report.over_memory_budget && !report.Leaked() && report.problems.empty()) {
        err << "quillet-render: frame " << report.frame << " needs more memory than the budget of "
            << ByteSizeText(memory_budget) << " (--memory-budget)\n";
        return kExitRenderFailed;
    }
    err << "quillet-render: " << report.Summary() << "\n";
    for (const std::string& item : report.outstanding) {
        err << "  outstanding: " << item << "\n";
    }
    for (const std::string& problem : report.problems) {
        err << "  problem: " << problem << "\n";
    }
    return kExitRenderFailed;
}

int WorkerCount(int threads)
{
    if (threads > 0) {
        return threads;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

/// The layers the effect's layer parameters choose, at any time of the render.
std::vector<int> LayersChosenByLayerParams(const host::Session& session)
{
    std::vector<int> ids;
    const std::vector<host::ParamDefinition> definitions = session.Definitions();
    for (std::size_t index = 1; index < definitions.size(); ++index) {
        if (definitions[index].def.param_type != PF_Param_LAYER) {
            continue;
        }
        const host::ParamTrack track = session.Track(static_cast<PF_ParamIndex>(index));
        ids.push_back(track.value.layer_id);
        for (const auto& key : track.keys) {
            ids.push_back(key.second.layer_id);
        }
    }
    return ids;
}

// Frames in flight hold their worlds and finished pictures at the same time:
// as many as there are threads, but no more than the memory budget holds.
int FramesAtOnce(const RenderOptions& options, const host::Session& session, std::uint64_t budget)
{
    std::vector<std::string> param_labels;
    for (const host::ParamDefinition& definition : session.Definitions()) {
        param_labels.push_back(definition.name);
    }
    const std::uint64_t frame_bytes =
        EstimatedFrameBytes(session.scene(), LayersChosenByLayerParams(session), param_labels);
    return FramesInFlight(WorkerCount(options.threads), frame_bytes, budget);
}

}  // namespace

std::vector<std::string> FaultCommandNames()
{
    std::vector<std::string> names;
    for (const NamedCommand& named : kCommands) {
        names.emplace_back(named.name);
    }
    return names;
}

std::vector<std::pair<int, std::string>> PlannedFrames(const RenderOptions& options)
{
    return PlanFor(options, scene::LoadScene(options.scene_path));
}

int RunRender(const RenderOptions& options, const ModuleSearch& search, std::ostream& out, std::ostream& err)
{
    // Everything that can be checked before the module runs is checked first,
    // so bad input never costs a render or leaves part of one behind.
    scene::Scene scene;
    std::vector<std::pair<int, std::string>> plan;
    try {
        scene = scene::LoadScene(options.scene_path);
        plan = PlanFor(options, scene);
    } catch (const std::exception& error) {
        err << "quillet-render: " << error.what() << "\n";
        return kExitBadInput;
    }

    const scene::Location module_place{scene.file, scene.effect.where.pointer + "/module"};
    std::string module_path;
    try {
        module_path = ResolveModule(scene.effect.module, search);
    } catch (const std::exception& error) {
        err << "quillet-render: " << module_place.ToString() << ": " << error.what() << "\n";
        return kExitBadInput;
    }

    if (const auto refused = RefusedOutputs(plan, options.trace_path, RenderInputs(scene, module_path))) {
        err << "quillet-render: " << *refused << "\n";
        return kExitBadInput;
    }

    std::vector<std::string> frame_paths;
    for (const auto& frame : plan) {
        frame_paths.push_back(frame.second);
    }
    if (!options.force) {
        if (const auto existing = FirstExisting(frame_paths)) {
            err << "quillet-render: " << *existing << " exists already; use --force to overwrite it\n";
            return kExitBadInput;
        }
    }

    std::shared_ptr<host::LoadedModule> module;
    try {
        module = host::LoadedModule::Load(module_path);
    } catch (const std::exception& error) {
        err << "quillet-render: " << module_place.ToString() << ": " << error.what() << "\n";
        return kExitBadInput;
    }

    if (!options.trace_path.empty()) {
        try {
            CreateTraceFile(options.trace_path, options.force);
        } catch (const TraceFileRefused& error) {
            err << "quillet-render: " << error.what() << "\n";
            return kExitBadInput;
        } catch (const TraceFileUnwritable& error) {
            err << "quillet-render: " << error.what() << "\n";
            return kExitCannotWrite;
        }
    }

    KeepFreedMemoryForReuse();

    // From here on frames are written: an interrupt deletes the hidden
    // temporary file of any frame half written.
    InterruptCleanup interrupts;
    // Read once: the memory available changes while the render runs.
    const std::uint64_t budget = options.memory_budget > 0 ? options.memory_budget : DefaultMemoryBudget();
    int status = kExitOk;
    std::vector<std::size_t> written;
    try {
        host::Session session(module, scene, HostOptionsFor(options, budget));
        try {
            session.Start();
        } catch (const host::ParamBindingError& error) {
            err << "quillet-render: " << error.what() << "\n";
            return kExitBadInput;
        }

        // Made only now: a module that fails to start leaves no empty folder.
        std::error_code created;
        fs::create_directories(options.output_folder, created);
        if (created) {
            err << "quillet-render: " << options.output_folder
                << ": cannot create the output folder: " << created.message() << "\n";
            return kExitCannotWrite;
        }

        const int frames_at_once = FramesAtOnce(options, session, budget);
        ProgressBar progress(static_cast<int>(plan.size()), err, options.progress);
        if (frames_at_once < WorkerCount(options.threads) && frames_at_once < static_cast<int>(plan.size())) {
            progress.SetNote(std::to_string(frames_at_once) + " at once (memory budget)");
        }
        std::vector<PlannedFrame> frames;
        for (const auto& planned : plan) {
            frames.push_back(PlannedFrame{planned.first, planned.second});
        }
        const PipelineSettings settings{
            frames_at_once, options.png_compression,
            options.force ? host::ExistingFile::Replace : host::ExistingFile::Refuse};
        // A message that cannot be written (stderr closed) ends the render as
        // a frame that cannot be written does.
        const PipelineOutcome outcome = RenderAndWrite(
            session, frames, settings,
            [&](const host::FrameResult& result) {
                status = std::max(status, ReportTrouble(result.report, budget, err));
                return !err.fail();
            },
            [&] {
                progress.Advance();
                return !err.fail();
            });
        written = outcome.written;
        if (!outcome.write_failure.empty()) {
            progress.Finish();
            err << "quillet-render: " << outcome.write_failure << "\n";
            return outcome.frame_existed ? kExitBadInput : kExitCannotWrite;
        }
        progress.Finish();
        if (err.fail()) {
            return kExitCannotWrite;
        }

        PF_Err finished = PF_Err_NONE;
        std::string trace_failure;
        try {
            finished = session.Finish();
        } catch (const host::TraceFileError& error) {
            // The frames are whole; the trace of their calls is not. What the
            // setdown left is still reported.
            trace_failure = error.what();
        }
        const std::vector<host::CommandReport> reports = session.Reports();
        for (const host::CommandReport& report : reports) {
            if (report.command != PF_Cmd_RENDER) {
                status = std::max(status, ReportTrouble(report, budget, err));
            }
        }
        if (finished != PF_Err_NONE && status == kExitOk) {
            err << "quillet-render: the module's setdown returned error " << finished << "\n";
            status = kExitRenderFailed;
        }
        if (!trace_failure.empty()) {
            err << "quillet-render: " << trace_failure << "\n";
            status = kExitCannotWrite;
        }
    } catch (const host::TraceFileError& error) {
        err << "quillet-render: " << error.what() << "\n";
        return kExitCannotWrite;
    } catch (const std::exception& error) {
        err << "quillet-render: " << error.what() << "\n";
        return kExitRenderFailed;
    }

    if (!written.empty()) {
        out << "quillet-render: wrote " << written.size() << " frame" << (written.size() == 1 ? "" : "s")
            << " to " << options.output_folder << " (" << WrittenFramesText(frame_paths, written) << ")\n";
    }
    return status;
}

}  // namespace quillet::cli
