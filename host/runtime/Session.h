// One effect instance on one scene: the host's side of every command.
//
// A Session sends a loaded module the commands in the host's order and serves
// every call the module makes back (suites, callbacks), with a ledger of what
// each command obtained and gave back, optional injected faults and a trace.
// Command methods return the module's PF_Err; what the host saw is in the
// command's CommandReport (LastReport / Reports, or FrameResult::report).
#pragma once

#include "host/image/Image.h"
#include "host/runtime/CommandReport.h"
#include "host/runtime/HostError.h"
#include "host/runtime/HostOptions.h"
#include "host/runtime/LoadedModule.h"
#include "host/runtime/ParamDefinition.h"
#include "host/runtime/ParamValue.h"
#include "host/scene/Scene.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillet::host {

class SessionState;

/// One PF_UpdateParamUI the module made: the parameter and the definition it
/// handed over (deep copy).
struct ParamUiUpdate {
    PF_ParamIndex index = 0;
    ParamDefinition definition;
    std::string command_name;
};

/// One AEGP_SetStreamValue on an effect parameter.
struct StreamWrite {
    PF_ParamIndex index = 0;
    ParamValue value;
    std::string command_name;
};

struct FrameResult {
    int frame = 0;
    PF_Err result = PF_Err_NONE;
    Image image;  // the output world after the command
    CommandReport report;
};

class Session {
public:
    /// Nothing is sent to the module until Start (or a single command).
    Session(std::shared_ptr<LoadedModule> module, scene::Scene scene, HostOptions options = {});
    /// Sends what Finish would, if the session started and did not finish.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The host's start-up order: GLOBAL_SETUP (then my_version, out_flags
    /// and out_flags2 must equal the PiPL's eVER, eGLO, eGL2), PARAMS_SETUP
    /// (num_params must match the parameters added), binding of the scene's
    /// parameter settings, SEQUENCE_SETUP, and QUERY_DYNAMIC_FLAGS when the
    /// module declares dynamic flags. Throws HostError (ModuleError,
    /// ParamBindingError) with one clear message on any failure.
    void Start();
    /// SEQUENCE_SETDOWN and GLOBAL_SETDOWN, each if its setup ran and it was
    /// not sent yet. Returns the first error. Throws HostError, after both,
    /// when the trace file could not be written.
    PF_Err Finish();

    // --- Single commands (tests drive these one by one) ---------------------
    PF_Err GlobalSetup();
    /// Throws ModuleError when the flags or version disagree with the PiPL.
    void CheckGlobalSetupAgainstPipl() const;
    PF_Err ParamsSetup();
    /// Throws ModuleError when num_params disagrees with the parameters added.
    void CheckParamsSetup() const;
    /// Binds every setting of the scene's effect; throws ParamBindingError.
    void BindSceneParams();
    /// Binds one setting (replacing the parameter's value and keys).
    void BindSetting(const scene::ParamSetting& setting);
    PF_Err SequenceSetup();
    PF_Err SequenceResetup();
    PF_Err SequenceSetdown();
    PF_Err GlobalSetdown();

    /// RENDER of comp frame `frame` into a fresh output world of the effect
    /// layer's size at the scene's downsample and bit depth. `output` may be
    /// NULL.
    PF_Err RenderFrame(int frame, Image* output);
    /// Renders the frames, several at once on HostOptions::threads threads,
    /// each frame on one thread. Results come back in the order asked.
    /// `on_done` (may be empty) is called after each frame, from any thread,
    /// one call at a time. A frame whose scene input cannot be read (a missing
    /// sequence frame) comes back with an error result and the message in
    /// report.input_errors; the other frames are not affected.
    std::vector<FrameResult> RenderFrames(const std::vector<int>& frames,
                                          const std::function<void(const FrameResult&)>& on_done = {});

    /// The comp frame the parameter commands below run at when none is given:
    /// the scene's first render frame.
    PF_Err UserChangedParam(PF_ParamIndex index, int frame = -1);
    PF_Err UpdateParamsUI(int frame = -1);
    /// Updates out_flags/out_flags2 from what the module answers.
    PF_Err QueryDynamicFlags(int frame = -1);
    /// The About text (return_msg) into *text when not NULL.
    PF_Err About(std::string* text = nullptr);
    /// Any selector, with no extra block (for selectors the module ignores).
    PF_Err SendCommand(PF_Cmd command, int frame = -1);

    // --- What the host holds ------------------------------------------------
    const LoadedModule& module() const;
    const scene::Scene& scene() const;
    const HostOptions& options() const;

    /// Deep copies of the definitions, index 0 (the input layer) first.
    std::vector<ParamDefinition> Definitions() const;
    int NumParams() const;
    /// A parameter's stored value at comp frame `frame`.
    ParamValue Value(PF_ParamIndex index, int frame) const;
    ParamTrack Track(PF_ParamIndex index) const;

    /// my_version, out_flags and out_flags2 as the module last left them
    /// (after GLOBAL_SETUP, updated by QUERY_DYNAMIC_FLAGS).
    A_u_long my_version() const;
    PF_OutFlags out_flags() const;
    PF_OutFlags2 out_flags2() const;

    /// The two Info panel lines of the last PF_InfoDrawText.
    std::pair<std::string, std::string> InfoText() const;
    /// Dynamic stream flags set on effect parameters (index -> flags).
    std::map<PF_ParamIndex, AEGP_DynStreamFlags> StreamFlags() const;
    bool IsHidden(PF_ParamIndex index) const;
    std::vector<ParamUiUpdate> ParamUiUpdates() const;
    std::vector<StreamWrite> StreamWrites() const;

    /// Every command's report, in the order the commands ended.
    std::vector<CommandReport> Reports() const;
    CommandReport LastReport() const;
    /// True when any command so far left something outstanding.
    bool AnyLeak() const;
    void ClearReports();

    /// Bytes the frames now in flight hold against HostOptions::memory_budget
    /// (0 between frames, whatever a frame left behind).
    std::uint64_t MemoryBudgetInUse() const;

    /// Output size of a render (effect layer at the scene's downsample).
    int OutputWidth() const;
    int OutputHeight() const;

private:
    std::unique_ptr<SessionState> state_;
};

/// What `quillet-render describe` shows: the module without a scene (global
/// setup, parameter setup and About on a small built-in comp).
struct ModuleDescription {
    PiplInfo pipl;
    A_u_long my_version = 0;
    PF_OutFlags out_flags = 0;
    PF_OutFlags2 out_flags2 = 0;
    std::vector<ParamDefinition> definitions;
    std::string about;
    std::vector<CommandReport> reports;
};

/// Throws HostError (ModuleError) like Session::Start.
ModuleDescription DescribeModule(std::shared_ptr<LoadedModule> module, HostOptions options = {});

}  // namespace quillet::host
