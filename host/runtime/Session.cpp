#include "host/runtime/Session.h"

// Placeholder so that callers can link while the runtime is built.

namespace quillet::host {

class SessionState {
public:
    std::shared_ptr<LoadedModule> module;
    scene::Scene scene;
    HostOptions options;
    std::vector<CommandReport> reports;
    ParamTrack empty_track;
};

namespace {
[[noreturn]] void NotYet() { throw HostError("the host runtime is not built yet"); }
}  // namespace

Session::Session(std::shared_ptr<LoadedModule> module, scene::Scene scene, HostOptions options)
    : state_(std::make_unique<SessionState>())
{
    state_->module = std::move(module);
    state_->scene = std::move(scene);
    state_->options = std::move(options);
}
Session::~Session() = default;
void Session::Start() { NotYet(); }
PF_Err Session::Finish() { return PF_Err_NONE; }
PF_Err Session::GlobalSetup() { NotYet(); }
void Session::CheckGlobalSetupAgainstPipl() const { NotYet(); }
PF_Err Session::ParamsSetup() { NotYet(); }
void Session::CheckParamsSetup() const { NotYet(); }
void Session::BindSceneParams() { NotYet(); }
void Session::BindSetting(const scene::ParamSetting&) { NotYet(); }
PF_Err Session::SequenceSetup() { NotYet(); }
PF_Err Session::SequenceResetup() { NotYet(); }
PF_Err Session::SequenceSetdown() { NotYet(); }
PF_Err Session::GlobalSetdown() { NotYet(); }
PF_Err Session::RenderFrame(int, Image*) { NotYet(); }
std::vector<FrameResult> Session::RenderFrames(const std::vector<int>&, const std::function<void(const FrameResult&)>&)
{
    NotYet();
}
PF_Err Session::UserChangedParam(PF_ParamIndex, int) { NotYet(); }
PF_Err Session::UpdateParamsUI(int) { NotYet(); }
PF_Err Session::QueryDynamicFlags(int) { NotYet(); }
PF_Err Session::About(std::string*) { NotYet(); }
PF_Err Session::SendCommand(PF_Cmd, int) { NotYet(); }
const LoadedModule& Session::module() const { return *state_->module; }
const scene::Scene& Session::scene() const { return state_->scene; }
const HostOptions& Session::options() const { return state_->options; }
std::vector<ParamDefinition> Session::Definitions() const { return {}; }
int Session::NumParams() const { return 0; }
ParamValue Session::Value(PF_ParamIndex, int) const { return {}; }
const ParamTrack& Session::Track(PF_ParamIndex) const { return state_->empty_track; }
A_u_long Session::my_version() const { return 0; }
PF_OutFlags Session::out_flags() const { return 0; }
PF_OutFlags2 Session::out_flags2() const { return 0; }
std::pair<std::string, std::string> Session::InfoText() const { return {}; }
std::map<PF_ParamIndex, AEGP_DynStreamFlags> Session::StreamFlags() const { return {}; }
bool Session::IsHidden(PF_ParamIndex) const { return false; }
std::vector<ParamUiUpdate> Session::ParamUiUpdates() const { return {}; }
std::vector<StreamWrite> Session::StreamWrites() const { return {}; }
std::vector<CommandReport> Session::Reports() const { return state_->reports; }
CommandReport Session::LastReport() const { return state_->reports.empty() ? CommandReport{} : state_->reports.back(); }
bool Session::AnyLeak() const { return false; }
void Session::ClearReports() { state_->reports.clear(); }
int Session::OutputWidth() const { return 0; }
int Session::OutputHeight() const { return 0; }

ModuleDescription DescribeModule(std::shared_ptr<LoadedModule>, HostOptions) { NotYet(); }

}  // namespace quillet::host
