// The built module files, opened as the host opens them, and their single
// export. A module stays loaded for the rest of the test program.
#pragma once

#include "ModuleFakeHost.h"

#include "host/runtime/Host.h"
#include "hostapi/HostEffect.h"

#include <string>
#include <vector>

namespace quillet::test {

PF_EntryPointFunc StrokeEntryPoint();
PF_EntryPointFunc FillEntryPoint();

// What the stand-in host learns from each module when it loads it through
// its PiPL and sends global setup, parameter setup and About (definitions
// index 0 is the host's input layer). Loaded once per test program.
const quillet::host::ModuleDescription& StrokeDescription();
const quillet::host::ModuleDescription& FillDescription();

// A 400 x 300 comp at 25 fps, 4 seconds long, with one solid (layer 1)
// carrying the effect of the module file at `module_path`; renders frame 10.
quillet::scene::Scene OneSolidScene(const std::string& module_path);

// Whether the module file exports a symbol of that name.
bool StrokeExports(const char* symbol);
bool FillExports(const char* symbol);

// One PF_Cmd_PARAMS_SETUP on a fresh fake host whose add_param fails the
// given call (counted from 1; 0 for none) with `error`. The fake, unlike the
// stand-in host, shows the num_params the module left behind.
struct ParamsSetupRun {
    PF_Err result = PF_Err_NONE;
    std::vector<ParamDefinition> added;  // what the host accepted, in order
    int add_param_calls = 0;
    A_long num_params = 0;  // kNumParamsUnset when the module left it alone
};
inline constexpr A_long kNumParamsUnset = -7;

ParamsSetupRun RunParamsSetup(PF_EntryPointFunc entry, int fail_call = 0,
                              PF_Err error = PF_Err_OUT_OF_MEMORY);

}  // namespace quillet::test
