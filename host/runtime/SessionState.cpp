/*
 * Sends each command to the loaded module's entry point and turns what comes back into a
 * CommandReport. Run builds in_data, a guarded out_data, the parameter array and, at RENDER, the
 * layer and output worlds; under a memory budget it charges the frame first and may run it a
 * second time alone. After the call, RunOnce reads return_msg and the guard zone, lets
 * AfterCommand move kept handles and instance state, then collects the ledger and context
 * findings, writes the trace and appends the report. The recorders below share one mutex, so suite
 * calls from concurrent frames can use them.
 */
#include "host/runtime/SessionState.h"

#include "host/image/WorldLimits.h"
#include "host/runtime/CommandContext.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/HostError.h"
#include "host/runtime/suites/Suites.h"
#include "host/scene/LayerRenderer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

namespace quillet::host {
namespace {

// A positive request is used as is; zero or negative asks the hardware, and a hardware count of 0
// (unknown) falls back to 1 thread.
int ResolveThreadCount(int asked)
{
    if (asked > 0) {
        return asked;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

// out_data sits in front of a guard zone, so that a message longer than
// return_msg is found (and cannot reach the host's own memory).
constexpr std::size_t kGuardBytes = 512;
// Every guard byte holds this value before the call; any byte found different afterwards means the
// module wrote past out_data.
constexpr unsigned char kGuardByte = 0x5A;

// The module gets &data, so a write running off the end of PF_OutData lands in guard rather than
// in other host memory.
struct GuardedOutData {
    PF_OutData data;
    unsigned char guard[kGuardBytes];
};

// The host's own application id in in_data ('QHST').
constexpr A_long kApplicationId = static_cast<A_long>(QuilletFourCC('Q', 'H', 'S', 'T'));
// The interface version the host reports: the one the effects are written against.
constexpr PF_SpecVersion kSpecVersion = {13, 27};
// Shifting by 16 puts 180 in the integer half of the 16.16 fixed-point value.
constexpr PF_Fixed kShutterAngle = 180 << 16;

}  // namespace

// Members initialize in declaration order, which model_(scene_) and params_(model_) rely on:
// scene_ comes before model_, and model_ before params_. Tracing is on when any of the three trace
// options asks for it.
SessionState::SessionState(std::shared_ptr<LoadedModule> module, scene::Scene scene, HostOptions options)
    : module_(std::move(module)),
      scene_(std::move(scene)),
      options_(std::move(options)),
      tracing_(!options_.trace_path.empty() || options_.trace_stream != nullptr || options_.keep_trace),
      model_(scene_),
      params_(model_),
      memory_budget_(options_.memory_budget),
      pool_(ResolveThreadCount(options_.threads))
{
    // The trace file is opened and truncated here, so an unwritable path fails before any command
    // is sent.
    if (!module_) {
        throw HostError("no module to run");
    }
    if (!options_.trace_path.empty()) {
        trace_file_.open(options_.trace_path, std::ios::out | std::ios::trunc);
        if (!trace_file_) {
            throw TraceFileError(options_.trace_path + ": cannot write the trace file");
        }
    }
}

SessionState::~SessionState() = default;

// At most two runs. The first run's outcome is thrown away when it gave way, and only the alone
// run is reported.
SessionState::Outcome SessionState::Run(PF_Cmd command, int frame, void* extra)
{
    bool gave_way = false;
    Outcome outcome = RunOnce(command, frame, extra, /*alone=*/false, &gave_way);
    if (gave_way) {
        // Alone, the frame waits for nobody and so never gives way again.
        outcome = RunOnce(command, frame, extra, /*alone=*/true, &gave_way);
    }
    return outcome;
}

// The idle pool may keep only what is left of the limit. Example: limit 100 MB with 70 MB in use
// leaves 30 MB; with 120 MB in use the room clamps to 0 and every idle buffer is dropped. An
// unlimited budget trims nothing.
void SessionState::KeepIdleWorldsWithinBudget()
{
    if (memory_budget_.limited()) {
        const std::uint64_t in_use = memory_budget_.bytes_in_use();
        const std::uint64_t limit = memory_budget_.limit_bytes();
        world_pool_.DropIdleAbove(static_cast<std::size_t>(in_use < limit ? limit - in_use : 0));
    }
}

SessionState::Outcome SessionState::RunOnce(PF_Cmd command, int frame, void* extra, bool alone,
                                            bool* memory_gave_way)
{
    // Example: with frame -1 and a first render frame of 10, every time below is computed for comp
    // frame 10.
    const int at_frame = frame >= 0 ? frame : scene_.render.first_frame;
    const bool render = command == PF_Cmd_RENDER;
    const double comp_seconds = model_.CompSecondsOfFrame(at_frame);

    if (command == PF_Cmd_PARAMS_SETUP) {
        // The reset comes before Count, so the array PARAMS_SETUP receives reflects the emptied
        // store.
        params_.Reset();
    }

    // The parameter array at this time. At RENDER a layer parameter carries
    // its layer's pixels, parameter 0 the effect layer's own.
    const int count = params_.Count();
    // pointers hold addresses into values, which is never resized afterwards, so they stay valid
    // through the call.
    std::vector<PF_ParamDef> values(static_cast<std::size_t>(count));
    std::vector<PF_ParamDef*> pointers(static_cast<std::size_t>(count));
    std::vector<Image> layer_pictures;
    // At most one picture per parameter, so reserving count means push_back never reallocates.
    layer_pictures.reserve(static_cast<std::size_t>(count));
    std::vector<std::pair<int, const LayerRecord*>> layers_shown;
    for (int i = 0; i < count; ++i) {
        PF_ParamDef& value = values[static_cast<std::size_t>(i)];
        A_long layer_id = 0;
        params_.Fill(i, comp_seconds, &value, &layer_id);
        // A layer parameter with id 0, or with an id the model does not find, keeps what Fill
        // wrote.
        if (render && value.param_type == PF_Param_LAYER && layer_id != 0) {
            if (const LayerRecord* layer = model_.FindLayer(layer_id)) {
                layers_shown.emplace_back(i, layer);
            }
        }
        pointers[static_cast<std::size_t>(i)] = &value;
    }

    // A frame's share of the budget starts with its output and layer worlds,
    // charged before they are made.
    std::optional<FrameMemory> memory;
    if (render && memory_budget_.limited()) {
        // Example: the output plus two shown layers is charged as the output's bytes plus both
        // pictures' bytes, before any of them is allocated.
        std::uint64_t base = PixelBytes(model_.output_width(), model_.output_height(), model_.depth());
        for (const auto& shown : layers_shown) {
            base += model_.LayerPictureBytes(*shown.second);
        }
        memory.emplace(memory_budget_.Open(base, alone));
        if (memory->refused()) {
            // Refused frames never reach the module: no command id, no trace lines, only the
            // over-budget report.
            return FrameOverBudget(at_frame);
        }
        KeepIdleWorldsWithinBudget();
    }

    for (const auto& shown : layers_shown) {
        try {
            layer_pictures.push_back(model_.RenderLayer(*shown.second, comp_seconds));
        } catch (const LayerSourceError& error) {
            // A layer source that cannot be read leaves Run as a SceneInputError, so RenderFrames
            // can fail only that frame.
            throw SceneInputError(error.what());
        }
        PF_ParamDef& value = values[static_cast<std::size_t>(shown.first)];
        // AsWorld overwrites all of u.ld, so the stored default is saved and put back.
        const A_long dephault = value.u.ld.dephault;
        value.u.ld = layer_pictures.back().AsWorld();
        value.u.ld.dephault = dephault;
    }

    // Only RENDER records its frame; other commands report -1. Ids come from an atomic counter, so
    // concurrent frames get distinct ids.
    CommandContext context(*this, command, render ? at_frame : -1, next_command_id_++);
    context.set_memory(memory ? &*memory : nullptr);
    const LayerRecord& effect_layer = model_.effect_layer();

    PF_InData in{};
    in.inter = *suites::InteractCallbacks();
    // The table is the host's and read-only; the interface types it mutable.
    in.utils = const_cast<PF_UtilCallbacks*>(suites::UtilCallbacks());
    in.effect_ref = context.effect_ref();
    in.quality = model_.quality();
    in.version = kSpecVersion;
    in.appl_id = kApplicationId;
    in.num_params = count;
    in.current_time = model_.EffectTimeOfFrame(at_frame);
    in.time_step = contract::kTimeStep;
    in.local_time_step = contract::kTimeStep;
    in.total_time = contract::SecondsToUnits(effect_layer.duration, model_.time_scale());
    in.time_scale = model_.time_scale();
    in.field = PF_Field_FRAME;
    in.shutter_angle = kShutterAngle;
    in.width = effect_layer.width;
    in.height = effect_layer.height;
    in.extent_hint = PF_LRect{0, 0, model_.output_width(), model_.output_height()};
    // Example: a downsample of 2 gives {1, 2} on both axes.
    in.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(model_.downsample())};
    in.downsample_y = in.downsample_x;
    in.pixel_aspect_ratio = PF_RationalScale{1, 1};
    in.global_data = global_data_;
    in.sequence_data = sequence_data_;
    in.pica_basicP = const_cast<SPBasicSuite*>(suites::BasicSuite());

    GuardedOutData out{};
    std::memset(out.guard, kGuardByte, sizeof(out.guard));
    out.data.my_version = my_version_;
    // GLOBAL_SETUP starts from zero flags, so what comes back is exactly what the module set;
    // later commands see the flags the instance last held.
    out.data.out_flags = command == PF_Cmd_GLOBAL_SETUP ? 0 : out_flags_;
    out.data.out_flags2 = command == PF_Cmd_GLOBAL_SETUP ? 0 : out_flags2_;
    out.data.num_params = count;
    out.data.global_data = global_data_;

    Image output;
    PF_EffectWorld output_world{};
    if (render) {
        // The output's contents are undefined until the effect writes them.
        output = Image::WithoutClearing(model_.output_width(), model_.output_height(), model_.depth(),
                                        contract::kWorldRowPadding);
        // Each row is filled, padding included, so a module that reads before writing sees a fixed
        // non-zero pattern.
        std::memset(output.data(), contract::kUnclearedWorldByte,
                    static_cast<std::size_t>(output.rowbytes()) * static_cast<std::size_t>(output.height()));
        output_world = output.AsWorld();
    }

    if (tracing_) {
        nlohmann::json begin;
        begin["cmd"] = context.name();
        if (context.frame() >= 0) {
            begin["frame"] = context.frame();
        }
        begin["event"] = "begin";
        begin["current_time"] = in.current_time;
        begin["time_scale"] = in.time_scale;
        begin["downsample"] = model_.downsample();
        context.AddTraceLine(begin.dump());
    }

    PF_Err result = PF_Err_NONE;
    {
        // The scope makes this context the command in flight for suite calls made during the entry
        // point, and it ends before the report is built.
        CurrentCommandScope scope(&context);
        try {
            result =
                module_->entry_point()(command, &in, &out.data, pointers.empty() ? nullptr : pointers.data(),
                                       render ? &output_world : nullptr, extra);
        } catch (A_long thrown) {
            result = thrown;
            context.AddProblem("the module let the integer " + std::to_string(thrown) +
                               " escape its entry point");
        } catch (...) {
            // Any other escaping exception is reported as PF_Err_INTERNAL_STRUCT_DAMAGED.
            result = PF_Err_INTERNAL_STRUCT_DAMAGED;
            context.AddProblem("the module let an exception escape its entry point");
        }
    }

    CommandReport report;
    report.command = command;
    report.command_name = context.name();
    report.frame = context.frame();
    report.result = result;
    report.display_error = (out.data.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0;
    report.out_flags = out.data.out_flags;
    report.out_flags2 = out.data.out_flags2;

    // The message is whatever lies in return_msg up to its terminator; one
    // that runs past the buffer is cut and reported.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
    const std::size_t message_at = offsetof(PF_OutData, return_msg);
    const std::size_t message_room = sizeof(out.data.return_msg);
    std::size_t length = 0;
    // The scan may run through the guard to the end of out, so an overlong message is measured,
    // not just cut. Example: with room for N bytes and N+10 non-zero bytes written, length is
    // N+10, N-1 characters are kept and a finding names both counts.
    while (message_at + length < sizeof(out) && bytes[message_at + length] != 0) {
        ++length;
    }
    report.return_msg.assign(out.data.return_msg, std::min(length, message_room - 1));
    std::vector<std::string> findings;
    // length equal to room minus one is the longest message that still fits with its terminator.
    if (length >= message_room) {
        findings.push_back("the module wrote " + std::to_string(length) +
                           " characters into return_msg, which holds " + std::to_string(message_room - 1));
    }
    // An overlong message that reaches the guard also produces this finding, so both can appear
    // for one write.
    if (std::any_of(std::begin(out.guard), std::end(out.guard),
                    [](unsigned char b) { return b != kGuardByte; })) {
        findings.push_back("the module wrote past the end of out_data");
    }

    std::vector<std::string> extra_outstanding;
    // AfterCommand must run before TakeOutstanding, so handles the instance keeps are moved off
    // this command's id and are not reported as its leaks.
    AfterCommand(command, in, out.data, result, extra_outstanding);
    report.outstanding = resources_.TakeOutstanding(context.id());
    report.outstanding.insert(report.outstanding.end(), extra_outstanding.begin(), extra_outstanding.end());
    report.problems = context.TakeProblems();
    report.input_errors = context.TakeInputErrors();
    report.problems.insert(report.problems.end(), findings.begin(), findings.end());
    report.fallible_calls = context.fallible_calls();
    report.abort_checks = context.abort_checks();
    report.over_memory_budget = memory && memory->refused();
    report.memory_peak_bytes = memory ? memory->peak_bytes() : 0;

    // A frame that gave way to others and ended clean is done again alone:
    // nothing of this run is kept. One that leaked or misbehaved on the way
    // is reported as it is.
    if (memory && memory->gave_way() && !report.Leaked() && report.problems.empty()) {
        *memory_gave_way = true;
        return Outcome{};
    }

    if (tracing_) {
        nlohmann::json end;
        end["cmd"] = context.name();
        if (context.frame() >= 0) {
            end["frame"] = context.frame();
        }
        end["event"] = "end";
        end["result"] = result;
        end["outstanding"] = report.outstanding;
        end["problems"] = report.problems;
        context.AddTraceLine(end.dump());
        std::vector<std::string> lines = context.TakeTrace();
        // Each command's lines are written together under the lock, so concurrent frames never
        // interleave within one command.
        WriteTrace(lines);
        if (options_.keep_trace) {
            report.trace = std::move(lines);
        }
    }

    {
        std::lock_guard lock(mutex_);
        // Reports go in the order commands ended, which can differ from the order frames were
        // asked.
        reports_.push_back(report);
    }
    Outcome outcome;
    outcome.result = result;
    outcome.text = report.return_msg;
    outcome.report = std::move(report);
    outcome.output = std::move(output);
    return outcome;
}

SessionState::Outcome SessionState::FrameOverBudget(int frame)
{
    // The report carries no problems, outstanding items or trace, since the module was never
    // called.
    Outcome outcome;
    outcome.result = PF_Err_OUT_OF_MEMORY;
    CommandReport& report = outcome.report;
    report.command = PF_Cmd_RENDER;
    report.command_name = CommandName(PF_Cmd_RENDER);
    report.frame = frame;
    report.result = outcome.result;
    report.over_memory_budget = true;
    std::lock_guard lock(mutex_);
    reports_.push_back(report);
    return outcome;
}

// The command's result is not consulted; state is taken from out_data whatever the module
// returned.
void SessionState::AfterCommand(PF_Cmd command, const PF_InData& in_data, const PF_OutData& out_data, PF_Err,
                                std::vector<std::string>& extra_outstanding)
{
    // Handles the module hands the host to keep between commands are the
    // instance's, no longer the command's.
    auto keep = [this](PF_Handle handle) {
        // Only a handle the ledger knows becomes the instance's. Any other pointer is stored as
        // NULL, so later commands are given NULL for that data.
        if (handle != nullptr && resources_.Contains(ResourceKind::Handle, handle)) {
            resources_.Adopt(ResourceKind::Handle, handle, kInstanceOwner);
            return handle;
        }
        return static_cast<PF_Handle>(nullptr);
    };
    // A kept handle still there after its setdown is the setdown's leak.
    auto expect_gone = [&](PF_Handle handle, const char* what) {
        if (handle != nullptr && resources_.Contains(ResourceKind::Handle, handle)) {
            // Moved away from the instance owner onto an all-ones owner, and named here as the
            // setdown's outstanding item.
            resources_.Adopt(ResourceKind::Handle, handle, ~std::uint64_t{0});
            extra_outstanding.push_back(std::string(what) + " handle not disposed");
        }
    };

    switch (command) {
        case PF_Cmd_GLOBAL_SETUP:
            my_version_ = out_data.my_version;
            out_flags_ = out_data.out_flags;
            out_flags2_ = out_data.out_flags2;
            global_data_ = keep(out_data.global_data);
            global_setup_sent = true;
            // Clearing the setdown flag lets a later GLOBAL_SETUP start a new setup and setdown
            // pair.
            global_setdown_sent = false;
            break;
        case PF_Cmd_PARAMS_SETUP:
            // Kept as the module declared it and read back through declared_num_params().
            declared_num_params_ = out_data.num_params;
            break;
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP: {
            // A module that reuses the handle it was given leaves out_data's NULL.
            PF_Handle kept =
                keep(out_data.sequence_data != nullptr ? out_data.sequence_data : in_data.sequence_data);
            sequence_data_ = kept;
            // RESETUP replaces the kept handle but leaves the setup and setdown flags as they are.
            if (command == PF_Cmd_SEQUENCE_SETUP) {
                sequence_setup_sent = true;
                sequence_setdown_sent = false;
            }
            break;
        }
        case PF_Cmd_SEQUENCE_SETDOWN:
            expect_gone(sequence_data_, "sequence data");
            // Cleared even when the handle leaked, so no later command is given the stale handle.
            sequence_data_ = nullptr;
            sequence_setdown_sent = true;
            break;
        case PF_Cmd_GLOBAL_SETDOWN:
            expect_gone(global_data_, "global data");
            global_data_ = nullptr;
            global_setdown_sent = true;
            break;
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            out_flags_ = out_data.out_flags;
            out_flags2_ = out_data.out_flags2;
            break;
        default:
            break;
    }
}

// Every line goes to both the file and the stream when each is set.
void SessionState::WriteTrace(const std::vector<std::string>& lines)
{
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines) {
        if (trace_file_.is_open()) {
            trace_file_ << line << '\n';
        }
        if (options_.trace_stream != nullptr) {
            *options_.trace_stream << line << '\n';
        }
    }
    if (trace_file_.is_open()) {
        trace_file_.flush();
        // A trace that silently stops would pass for a complete one.
        if (!trace_file_ && trace_error_.empty()) {
            const int code = errno;
            trace_error_ = options_.trace_path + ": cannot write the trace file" +
                           (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
        }
    }
}

std::string SessionState::TraceError() const
{
    std::lock_guard lock(mutex_);
    return trace_error_;
}

void SessionState::SetInfoText(std::string line1, std::string line2)
{
    std::lock_guard lock(mutex_);
    info_text_ = {std::move(line1), std::move(line2)};
}

std::pair<std::string, std::string> SessionState::InfoText() const
{
    std::lock_guard lock(mutex_);
    return info_text_;
}

void SessionState::SetStreamFlag(PF_ParamIndex index, AEGP_DynStreamFlags flag, bool set)
{
    std::lock_guard lock(mutex_);
    // operator[] creates an entry at 0, so clearing a flag on an index never set still leaves an
    // entry of 0 in StreamFlags().
    AEGP_DynStreamFlags& flags = stream_flags_[index];
    flags = set ? (flags | flag) : (flags & ~flag);
}

AEGP_DynStreamFlags SessionState::StreamFlagsOf(PF_ParamIndex index) const
{
    std::lock_guard lock(mutex_);
    auto found = stream_flags_.find(index);
    // An unknown index reads as 0 without adding an entry.
    return found == stream_flags_.end() ? 0 : found->second;
}

std::map<PF_ParamIndex, AEGP_DynStreamFlags> SessionState::StreamFlags() const
{
    std::lock_guard lock(mutex_);
    return stream_flags_;
}

void SessionState::RecordUiUpdate(ParamUiUpdate update)
{
    std::lock_guard lock(mutex_);
    ui_updates_.push_back(std::move(update));
}

std::vector<ParamUiUpdate> SessionState::UiUpdates() const
{
    std::lock_guard lock(mutex_);
    return ui_updates_;
}

void SessionState::RecordStreamWrite(StreamWrite write)
{
    std::lock_guard lock(mutex_);
    stream_writes_.push_back(std::move(write));
}

std::vector<StreamWrite> SessionState::StreamWrites() const
{
    std::lock_guard lock(mutex_);
    return stream_writes_;
}

void SessionState::RecordRegistration(std::string name)
{
    std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(name));
}

std::vector<CommandReport> SessionState::Reports() const
{
    std::lock_guard lock(mutex_);
    return reports_;
}

void SessionState::ClearReports()
{
    std::lock_guard lock(mutex_);
    reports_.clear();
}

}  // namespace quillet::host
