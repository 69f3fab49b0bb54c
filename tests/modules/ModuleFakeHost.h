// A small stand-in for the host, enough to drive the module frames: the two
// command blocks, the callbacks they carry, the basic suite and the handful
// of AEGP suites global setup, About and the camera use (add_param,
// checkout_param and those AEGP suites are what tests/support's FakeHost
// does not serve). Everything a module
// calls is recorded in `calls`; suites are counted while held.
//
// Callbacks are plain C function pointers without a context argument, so one
// ModuleFakeHost is "current" at a time (the last one constructed). Tests are
// single-threaded.
#pragma once

#include "host/runtime/ParamDefinition.h"
#include "hostapi/HostAPI.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillet::test {

using quillet::host::ParamDefinition;

class ModuleFakeHost {
public:
    ModuleFakeHost();
    ~ModuleFakeHost();
    ModuleFakeHost(const ModuleFakeHost&) = delete;
    ModuleFakeHost& operator=(const ModuleFakeHost&) = delete;

    static ModuleFakeHost& Current();

    PF_InData in_data;
    PF_OutData out_data;

    // --- Knobs ---------------------------------------------------------------
    /// add_param: the call (counted from 1) that fails, and with what.
    int fail_add_param_call = 0;
    PF_Err add_param_error = PF_Err_OUT_OF_MEMORY;

    /// Suites AcquireSuite refuses, by exact name.
    std::set<std::string> refused_suites;

    /// AEGP_RegisterWithAEGP: its result, and what it writes into the
    /// out-pointer (also when failing, to show the module does not keep it).
    PF_Err register_result = PF_Err_NONE;
    AEGP_PluginID register_writes_id = 42;

    /// checkout_param answers with this; checkin_param with checkin_result.
    std::function<PF_Err(PF_ParamIndex index, PF_ParamDef* def)> checkout;
    PF_Err checkin_result = PF_Err_NONE;

    /// The abort callback's answer.
    PF_Err abort_answer = PF_Err_NONE;

    /// AEGP functions that fail, by name, with the given error.
    std::map<std::string, PF_Err> failing;

    // The composition, for the camera: effect time + layer_offset is comp
    // time (in the effect's time scale). A camera is active at the comp
    // times camera_active accepts.
    A_long layer_offset = 0;
    std::function<bool(const A_Time& comp_time)> camera_active;
    A_Matrix4 camera_matrix{};
    double camera_zoom = 0;
    double default_camera_distance = 0;

    // --- Records -------------------------------------------------------------
    /// Every callback and suite function the module called, in order, e.g.
    /// "AEGP_GetEffectCamera(0/100)", "abort", "checkout_param(563, ...)".
    std::vector<std::string> calls;
    /// Definitions accepted by add_param (deep copies), in the order added.
    std::vector<ParamDefinition> added;
    int add_param_calls = 0;
    /// The name passed to AEGP_RegisterWithAEGP, the formatted text of every
    /// ANSI sprintf, whole (the module's buffer gets at most 255 characters).
    std::string registered_name;
    std::vector<std::string> sprintf_texts;
    /// Suites acquired and not yet released, by "name vN"; SuitesHeld() is
    /// their total (0 once every suite went back).
    std::map<std::string, int> held_suites;
    int SuitesHeld() const;
    /// Every acquisition, by "name vN".
    std::vector<std::string> suites_acquired;
    /// What the host would complain about (a suite released twice).
    std::vector<std::string> problems;
    /// Handles made and not yet disposed.
    std::set<PF_Handle> live_handles;

    // Opaque handles the fake hands out and checks when they come back.
    static AEGP_LayerH EffectLayer();
    static AEGP_LayerH CameraLayer();
    static AEGP_CompH Comp();

private:
    PF_UtilCallbacks utils_;
    SPBasicSuite basic_;
    ModuleFakeHost* previous_;
};

}  // namespace quillet::test
