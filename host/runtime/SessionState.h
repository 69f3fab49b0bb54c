// The host's side of one effect instance, shared by the Session facade and
// by every suite function (which reach it through the command in flight).
#pragma once

#include "host/image/Image.h"
#include "host/runtime/CommandReport.h"
#include "host/runtime/HostOptions.h"
#include "host/runtime/LoadedModule.h"
#include "host/runtime/ParamStore.h"
#include "host/runtime/ResourceTable.h"
#include "host/runtime/SceneModel.h"
#include "host/runtime/Session.h"
#include "host/runtime/SharedMemoryBudget.h"
#include "host/runtime/ThreadPool.h"
#include "host/runtime/WorldPool.h"
#include "host/scene/Scene.h"

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::host {

/// What AEGP_CompH handles point at.
struct CompRecord {
    int unused = 0;
};

class SessionState {
public:
    SessionState(std::shared_ptr<LoadedModule> module, scene::Scene scene, HostOptions options);
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    struct Outcome {
        PF_Err result = PF_Err_NONE;
        CommandReport report;
        Image output;      // RENDER only
        std::string text;  // return_msg
    };
    /// Sends one command: builds in_data, out_data, the parameter array at
    /// comp frame `frame` (-1: the scene's first render frame) and, for
    /// RENDER, the output world; calls the entry point; takes back what the
    /// instance keeps; reports what the command left outstanding. Throws
    /// HostError when the host cannot prepare the command (a layer source it
    /// cannot read). Under a memory budget, a RENDER that gave way to other
    /// frames (SharedMemoryBudget.h) is sent again alone; only that run is
    /// traced and reported.
    Outcome Run(PF_Cmd command, int frame, void* extra);

    const HostOptions& options() const { return options_; }
    bool tracing() const { return tracing_; }
    const LoadedModule& module() const { return *module_; }
    const scene::Scene& scene() const { return scene_; }
    const SceneModel& model() const { return model_; }
    ParamStore& params() { return params_; }
    const ParamStore& params() const { return params_; }
    ResourceTable& resources() { return resources_; }
    WorldPool& world_pool() { return world_pool_; }
    SharedMemoryBudget& memory_budget() { return memory_budget_; }
    const SharedMemoryBudget& memory_budget() const { return memory_budget_; }
    /// After `memory` took more: the buffers the world pool keeps idle are
    /// trimmed so that they and what frames hold stay within the budget.
    void KeepIdleWorldsWithinBudget();
    ThreadPool& pool() { return pool_; }
    CompRecord* comp() { return &comp_; }

    // --- What the module told the host -------------------------------------
    void SetInfoText(std::string line1, std::string line2);
    std::pair<std::string, std::string> InfoText() const;
    void SetStreamFlag(PF_ParamIndex index, AEGP_DynStreamFlags flag, bool set);
    AEGP_DynStreamFlags StreamFlagsOf(PF_ParamIndex index) const;
    std::map<PF_ParamIndex, AEGP_DynStreamFlags> StreamFlags() const;
    void RecordUiUpdate(ParamUiUpdate update);
    std::vector<ParamUiUpdate> UiUpdates() const;
    void RecordStreamWrite(StreamWrite write);
    std::vector<StreamWrite> StreamWrites() const;
    void RecordRegistration(std::string name);

    std::vector<CommandReport> Reports() const;
    /// Why the trace file could not be written ("" while it could).
    std::string TraceError() const;
    void ClearReports();

    // --- Instance state between commands --------------------------------------
    A_u_long my_version() const { return my_version_; }
    PF_OutFlags out_flags() const { return out_flags_; }
    PF_OutFlags2 out_flags2() const { return out_flags2_; }
    A_long declared_num_params() const { return declared_num_params_; }

    bool global_setup_sent = false;
    bool global_setdown_sent = false;
    bool sequence_setup_sent = false;
    bool sequence_setdown_sent = false;

private:
    /// One run of the command; `memory_gave_way` (RENDER under a budget) is
    /// set when the frame gave way and its run is to be done again.
    Outcome RunOnce(PF_Cmd command, int frame, void* extra, bool alone, bool* memory_gave_way);
    /// A RENDER whose output and layer worlds alone pass the memory budget:
    /// failed as out of memory without sending it to the module.
    Outcome FrameOverBudget(int frame);
    void AfterCommand(PF_Cmd command, const PF_InData& in_data, const PF_OutData& out_data, PF_Err result,
                      std::vector<std::string>& extra_outstanding);
    void WriteTrace(const std::vector<std::string>& lines);

    std::shared_ptr<LoadedModule> module_;
    const scene::Scene scene_;
    const HostOptions options_;
    const bool tracing_;
    SceneModel model_;
    ParamStore params_;
    // Before the ledger: worlds still in it at the end give their pixels back
    // (and their charges).
    SharedMemoryBudget memory_budget_;
    WorldPool world_pool_;
    ResourceTable resources_;
    CompRecord comp_;
    ThreadPool pool_;
    std::atomic<std::uint64_t> next_command_id_{1};

    // Instance state: written by GLOBAL_SETUP, PARAMS_SETUP, the sequence
    // commands and QUERY_DYNAMIC_FLAGS, which the host never overlaps.
    A_u_long my_version_ = 0;
    PF_OutFlags out_flags_ = 0;
    PF_OutFlags2 out_flags2_ = 0;
    A_long declared_num_params_ = 0;
    PF_Handle global_data_ = nullptr;
    PF_Handle sequence_data_ = nullptr;

    mutable std::mutex mutex_;  // guards everything below
    std::pair<std::string, std::string> info_text_;
    std::map<PF_ParamIndex, AEGP_DynStreamFlags> stream_flags_;
    std::vector<ParamUiUpdate> ui_updates_;
    std::vector<StreamWrite> stream_writes_;
    std::vector<std::string> registrations_;
    std::vector<CommandReport> reports_;
    std::ofstream trace_file_;
    std::string trace_error_;
};

}  // namespace quillet::host
