/*
 * Drives a loaded module through its commands for one scene. Start sends global setup, checks it
 * against the PiPL, sends params setup, checks the parameter count, binds the scene's parameter
 * settings, sends sequence setup and, when the module asks for it, queries dynamic flags; Finish
 * sends the setdowns for the setups that were sent. Every command goes through SessionState::Run,
 * which returns the result, any output image or text, and the command's report. RenderFrames
 * spreads frames over threads sharing that one state, and DescribeModule runs only the
 * non-rendering commands on a built-in comp.
 */
#include "host/runtime/Session.h"

#include "host/runtime/ParamBinding.h"
#include "host/runtime/SessionState.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace quillet::host {
namespace {

std::string Hex(A_u_long value)
{
    // "0x" plus at most eight hex digits of a 32-bit value and the terminator fit in 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

Session::Session(std::shared_ptr<LoadedModule> module, scene::Scene scene, HostOptions options)
    : state_(std::make_unique<SessionState>(std::move(module), std::move(scene), std::move(options)))
{
}

// The destructor still sends outstanding setdowns; any exception, such as a trace file error, is
// swallowed here.
Session::~Session()
{
    try {
        Finish();
    } catch (...) {
        // A destructor has no one to tell; Finish() called directly reports.
    }
}

void Session::Start()
{
    const std::string& path = state_->module().path();
    // Turns a failed command into ModuleError naming the command from the last report and its
    // return message, if any.
    auto require = [&](PF_Err err) {
        if (err != PF_Err_NONE) {
            const CommandReport report = LastReport();
            throw ModuleError(path + ": " + report.command_name + " failed with error " +
                              std::to_string(err) +
                              (report.return_msg.empty() ? std::string() : ": " + report.return_msg));
        }
    };
    // The PiPL check needs the flags global setup reported, and binding resolves settings against
    // the definitions params setup produced, so these steps keep this order.
    require(GlobalSetup());
    CheckGlobalSetupAgainstPipl();
    require(ParamsSetup());
    CheckParamsSetup();
    BindSceneParams();
    require(SequenceSetup());
    // Dynamic flags are queried only when out_flags2 advertises support for it.
    if (out_flags2() & PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS) {
        require(QueryDynamicFlags());
    }
}

PF_Err Session::Finish()
{
    PF_Err first = PF_Err_NONE;
    // Each setdown is sent only if its setup was sent and the setdown was not; the first error,
    // sequence setdown's before global setdown's, is returned.
    if (state_->sequence_setup_sent && !state_->sequence_setdown_sent) {
        first = SequenceSetdown();
    }
    if (state_->global_setup_sent && !state_->global_setdown_sent) {
        const PF_Err err = GlobalSetdown();
        if (first == PF_Err_NONE) {
            first = err;
        }
    }
    // Checked after the setdowns so that a trace file error does not stop them being sent.
    const std::string trace_error = state_->TraceError();
    if (!trace_error.empty()) {
        throw TraceFileError(trace_error);
    }
    return first;
}

PF_Err Session::GlobalSetup()
{
    return state_->Run(PF_Cmd_GLOBAL_SETUP, -1, nullptr).result;
}

void Session::CheckGlobalSetupAgainstPipl() const
{
    const LoadedModule& module = state_->module();
    const PiplInfo& pipl = module.pipl();
    // Any mismatch throws with both values in hex and the PiPL key that declared the other.
    auto refuse = [&](const std::string& what, A_u_long reported, const char* key, A_u_long declared) {
        throw ModuleError(module.path() + ": global setup reports " + what + " " + Hex(reported) +
                          " but the PiPL declares " + key + " " + Hex(declared) +
                          "; the module is refused until the two agree");
    };
    if (state_->my_version() != pipl.version) {
        refuse("my_version", state_->my_version(), "eVER", pipl.version);
    }
    if (static_cast<A_u_long>(state_->out_flags()) != static_cast<A_u_long>(pipl.global_flags)) {
        refuse("out_flags", static_cast<A_u_long>(state_->out_flags()), "eGLO",
               static_cast<A_u_long>(pipl.global_flags));
    }
    if (static_cast<A_u_long>(state_->out_flags2()) != static_cast<A_u_long>(pipl.global_flags2)) {
        refuse("out_flags2", static_cast<A_u_long>(state_->out_flags2()), "eGL2",
               static_cast<A_u_long>(pipl.global_flags2));
    }
}

PF_Err Session::ParamsSetup()
{
    return state_->Run(PF_Cmd_PARAMS_SETUP, -1, nullptr).result;
}

void Session::CheckParamsSetup() const
{
    const int added = state_->params().Count();
    // The count includes the input layer: num_params 3 with 4 parameters existing gives "the input
    // layer and 3 added".
    if (state_->declared_num_params() != added) {
        throw ModuleError(state_->module().path() + ": PARAMS_SETUP sets num_params " +
                          std::to_string(state_->declared_num_params()) + " but " + std::to_string(added) +
                          " parameters exist (the input layer and " + std::to_string(added - 1) + " added)");
    }
}

void Session::BindSceneParams()
{
    const std::vector<ParamDefinition> definitions = state_->params().Definitions();
    // Remembers which setting claimed each index, so a second setting for the same parameter
    // throws naming both places.
    std::vector<const scene::ParamSetting*> bound(definitions.size(), nullptr);
    for (const scene::ParamSetting& setting : state_->scene().effect.params) {
        const int index = ResolveParamIndex(definitions, setting);
        if (const scene::ParamSetting* earlier = bound[static_cast<std::size_t>(index)]) {
            throw ParamBindingError(setting.where.ToString() + ": parameter " + std::to_string(index) +
                                    " \"" + definitions[static_cast<std::size_t>(index)].name +
                                    "\" is already set at " + earlier->where.pointer);
        }
        bound[static_cast<std::size_t>(index)] = &setting;
        // Each setting becomes the parameter's track, built with the scene model for layer and
        // time lookups.
        state_->params().SetTrack(index, BindParamSetting(definitions[static_cast<std::size_t>(index)], index,
                                                          setting, state_->model()));
    }
}

void Session::BindSetting(const scene::ParamSetting& setting)
{
    // Binds one setting on its own, without the duplicate check BindSceneParams makes.
    const std::vector<ParamDefinition> definitions = state_->params().Definitions();
    const int index = ResolveParamIndex(definitions, setting);
    state_->params().SetTrack(index, BindParamSetting(definitions[static_cast<std::size_t>(index)], index,
                                                      setting, state_->model()));
}

PF_Err Session::SequenceSetup()
{
    return state_->Run(PF_Cmd_SEQUENCE_SETUP, -1, nullptr).result;
}
PF_Err Session::SequenceResetup()
{
    return state_->Run(PF_Cmd_SEQUENCE_RESETUP, -1, nullptr).result;
}
PF_Err Session::SequenceSetdown()
{
    return state_->Run(PF_Cmd_SEQUENCE_SETDOWN, -1, nullptr).result;
}
PF_Err Session::GlobalSetdown()
{
    return state_->Run(PF_Cmd_GLOBAL_SETDOWN, -1, nullptr).result;
}

PF_Err Session::RenderFrame(int frame, Image* output)
{
    SessionState::Outcome outcome = state_->Run(PF_Cmd_RENDER, frame, nullptr);
    if (output != nullptr) {
        *output = std::move(outcome.output);
    }
    return outcome.result;
}

std::vector<FrameResult> Session::RenderFrames(const std::vector<int>& frames,
                                               const std::function<void(const FrameResult&)>& on_done)
{
    // Each frame has its own slot and each index is taken by one thread only, so results need no
    // lock; on_done calls are serialised by done_mutex.
    std::vector<FrameResult> results(frames.size());
    std::vector<std::exception_ptr> failures(frames.size());
    std::atomic<std::size_t> next{0};
    std::mutex done_mutex;
    auto work = [&] {
        // The atomic counter hands out indices one at a time; a thread stops once its index passes
        // the end.
        for (std::size_t i = next++; i < frames.size(); i = next++) {
            try {
                SessionState::Outcome outcome = state_->Run(PF_Cmd_RENDER, frames[i], nullptr);
                FrameResult& result = results[i];
                result.frame = frames[i];
                result.result = outcome.result;
                result.image = std::move(outcome.output);
                result.report = std::move(outcome.report);
                if (on_done) {
                    std::lock_guard lock(done_mutex);
                    on_done(result);
                }
            } catch (const SceneInputError& error) {
                // Only this frame is lost; the others render as usual.
                FrameResult& result = results[i];
                // A frame whose scene input fails gets a RENDER report made here, with the error
                // as an input error and PF_Err_INTERNAL_STRUCT_DAMAGED as result.
                result.frame = frames[i];
                result.result = PF_Err_INTERNAL_STRUCT_DAMAGED;
                result.report.command = PF_Cmd_RENDER;
                result.report.command_name = "RENDER";
                result.report.frame = frames[i];
                result.report.result = result.result;
                result.report.input_errors.push_back(error.what());
                if (on_done) {
                    std::lock_guard lock(done_mutex);
                    on_done(result);
                }
            } catch (...) {
                // Other exceptions are kept and rethrown after all threads have joined, the lowest
                // frame position first.
                failures[i] = std::current_exception();
            }
        }
    };
    // Worker count is the threads option when positive, else the pool size, at least 1 and at most
    // the frame count: 8 with 3 frames gives 3, the caller plus 2 new threads.
    const int asked = state_->options().threads > 0 ? state_->options().threads : state_->pool().size();
    const std::size_t helpers =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(asked, 1)), frames.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < helpers; ++t) {
        threads.emplace_back(work);
    }
    // The calling thread works too; with no frames nothing runs and an empty vector is returned.
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return results;
}

PF_Err Session::UserChangedParam(PF_ParamIndex index, int frame)
{
    // The extra block carries the changed parameter's index to the module.
    PF_UserChangedParamExtra extra{index};
    return state_->Run(PF_Cmd_USER_CHANGED_PARAM, frame, &extra).result;
}

PF_Err Session::UpdateParamsUI(int frame)
{
    return state_->Run(PF_Cmd_UPDATE_PARAMS_UI, frame, nullptr).result;
}

PF_Err Session::QueryDynamicFlags(int frame)
{
    return state_->Run(PF_Cmd_QUERY_DYNAMIC_FLAGS, frame, nullptr).result;
}

PF_Err Session::About(std::string* text)
{
    SessionState::Outcome outcome = state_->Run(PF_Cmd_ABOUT, -1, nullptr);
    if (text != nullptr) {
        *text = outcome.text;
    }
    return outcome.result;
}

PF_Err Session::SendCommand(PF_Cmd command, int frame)
{
    return state_->Run(command, frame, nullptr).result;
}

const LoadedModule& Session::module() const
{
    return state_->module();
}
const scene::Scene& Session::scene() const
{
    return state_->scene();
}
const HostOptions& Session::options() const
{
    return state_->options();
}
std::vector<ParamDefinition> Session::Definitions() const
{
    return state_->params().Definitions();
}
int Session::NumParams() const
{
    return state_->params().Count();
}

ParamValue Session::Value(PF_ParamIndex index, int frame) const
{
    // Values are read at the comp seconds where the frame starts.
    return state_->params().ValueAt(index, state_->model().CompSecondsOfFrame(frame));
}

ParamTrack Session::Track(PF_ParamIndex index) const
{
    return state_->params().Track(index);
}
A_u_long Session::my_version() const
{
    return state_->my_version();
}
PF_OutFlags Session::out_flags() const
{
    return state_->out_flags();
}
PF_OutFlags2 Session::out_flags2() const
{
    return state_->out_flags2();
}
std::pair<std::string, std::string> Session::InfoText() const
{
    return state_->InfoText();
}
std::map<PF_ParamIndex, AEGP_DynStreamFlags> Session::StreamFlags() const
{
    return state_->StreamFlags();
}

bool Session::IsHidden(PF_ParamIndex index) const
{
    // A parameter counts as hidden when its dynamic stream flags include HIDDEN.
    return (state_->StreamFlagsOf(index) & AEGP_DynStreamFlag_HIDDEN) != 0;
}

std::vector<ParamUiUpdate> Session::ParamUiUpdates() const
{
    return state_->UiUpdates();
}
std::vector<StreamWrite> Session::StreamWrites() const
{
    return state_->StreamWrites();
}
std::vector<CommandReport> Session::Reports() const
{
    return state_->Reports();
}

CommandReport Session::LastReport() const
{
    std::vector<CommandReport> reports = state_->Reports();
    // An empty report when no command has run yet.
    return reports.empty() ? CommandReport{} : reports.back();
}

bool Session::AnyLeak() const
{
    const std::vector<CommandReport> reports = state_->Reports();
    // True when any recorded command left something outstanding.
    return std::any_of(reports.begin(), reports.end(), [](const CommandReport& r) { return r.Leaked(); });
}

void Session::ClearReports()
{
    state_->ClearReports();
}
std::uint64_t Session::MemoryBudgetInUse() const
{
    return state_->memory_budget().bytes_in_use();
}

int Session::OutputWidth() const
{
    return state_->model().output_width();
}
int Session::OutputHeight() const
{
    return state_->model().output_height();
}

ModuleDescription DescribeModule(std::shared_ptr<LoadedModule> module, HostOptions options)
{
    // A small comp with one solid layer to carry the effect: enough for the
    // commands that do not render.
    scene::Scene scene;
    // Built-in comp: 640×360 at 25 fps for 10 s, one solid layer with id 1 carrying the effect.
    scene.file = "(built-in description comp)";
    scene.comp.width = 640;
    scene.comp.height = 360;
    scene.comp.frame_rate = 25;
    scene.comp.duration = 10;
    scene::Layer layer;
    layer.id = 1;
    layer.name = "Solid";
    layer.duration = 10;
    layer.source.kind = scene::SourceKind::Solid;
    layer.source.width = 640;
    layer.source.height = 360;
    scene.layers.push_back(layer);
    scene.effect.layer_id = 1;
    // A missing module leaves the module path empty and the PiPL at its defaults.
    scene.effect.module = module ? module->path() : std::string();

    ModuleDescription description;
    description.pipl = module ? module->pipl() : PiplInfo{};
    // No sequence setup is sent here, so Finish has only global setdown to send.
    Session session(std::move(module), std::move(scene), std::move(options));
    auto require = [&](PF_Err err) {
        if (err != PF_Err_NONE) {
            const CommandReport report = session.LastReport();
            throw ModuleError(session.module().path() + ": " + report.command_name + " failed with error " +
                              std::to_string(err) +
                              (report.return_msg.empty() ? "" : ": " + report.return_msg));
        }
    };
    require(session.GlobalSetup());
    session.CheckGlobalSetupAgainstPipl();
    require(session.ParamsSetup());
    session.CheckParamsSetup();
    require(session.About(&description.about));
    description.my_version = session.my_version();
    description.out_flags = session.out_flags();
    description.out_flags2 = session.out_flags2();
    description.definitions = session.Definitions();
    // Finish's error code is ignored, but a trace file error still throws out of here.
    session.Finish();
    description.reports = session.Reports();
    return description;
}

}  // namespace quillet::host
