// The tables of host functions a module reaches: the callback blocks of
// PF_InData and every suite the basic suite hands out. All tables are static
// const; the basic suite finds them by name and version.
#pragma once

#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"
#include "hostapi/HostPFSuites.h"
#include "hostapi/SPBasic.h"

namespace quillet::host::suites {

const SPBasicSuite* BasicSuite();
const PF_UtilCallbacks* UtilCallbacks();
const PF_InteractCallbacks* InteractCallbacks();
const PF_ANSICallbacks* AnsiCallbacks();

const PF_WorldSuite1* WorldSuite1();
const PF_WorldSuite2* WorldSuite2();
const PF_WorldTransformSuite1* WorldTransformSuite1();
const PF_FillMatteSuite2* FillMatteSuite2();
const PF_Sampling8Suite1* Sampling8Suite1();
const PF_Sampling16Suite1* Sampling16Suite1();
const PF_PathQuerySuite1* PathQuerySuite1();
const PF_PathDataSuite1* PathDataSuite1();
const PF_MaskSuite1* MaskSuite1();
const PF_ParamUtilsSuite3* ParamUtilsSuite3();
const PF_AdvAppSuite2* AdvAppSuite2();

const AEGP_UtilitySuite11* UtilitySuite11();
const AEGP_PFInterfaceSuite1* PFInterfaceSuite1();
const AEGP_LayerSuite13* LayerSuite13();
const AEGP_LayerMaskSuite6* LayerMaskSuite6();
const AEGP_StreamSuite9* StreamSuite9();
const AEGP_DynamicStreamSuite5* DynamicStreamSuite5();
const AEGP_CompSuite15* CompSuite15();
const AEGP_CameraSuite2* CameraSuite2();
const AEGP_EffectSuite3* EffectSuite3();
const AEGP_IterateSuite1* IterateSuite1();

/// One suite the basic suite serves.
struct SuiteEntry {
    const char* name;
    A_long version;
    const void* (*table)();
};
/// The entry for `name` at `version`, or NULL.
const SuiteEntry* FindSuite(const char* name, A_long version);

}  // namespace quillet::host::suites
