// AEGP_SuiteHandler: lazy access to the host's suites for one handler call.
// Each accessor acquires its suite on first use through pica_basicP and keeps
// it; the destructor releases every suite acquired. A suite the host cannot
// give raises the integer PF_Err_BAD_CALLBACK_PARAM (516) as a thrown A_long,
// which EntryPointFunc turns into the command's result.
#pragma once

#include "HostAEGPSuites.h"
#include "HostPFSuites.h"
#include "SPBasic.h"

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite* pica_basicP);
    ~AEGP_SuiteHandler();
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    const AEGP_UtilitySuite11* UtilitySuite11();
    const AEGP_PFInterfaceSuite1* PFInterfaceSuite1();
    const AEGP_LayerSuite12* LayerSuite12();
    const AEGP_LayerSuite13* LayerSuite13();
    const AEGP_LayerMaskSuite6* LayerMaskSuite6();
    const AEGP_StreamSuite9* StreamSuite9();
    const AEGP_DynamicStreamSuite5* DynamicStreamSuite5();
    const AEGP_CompSuite15* CompSuite15();
    const AEGP_CameraSuite2* CameraSuite2();
    const AEGP_EffectSuite3* EffectSuite3();
    const AEGP_IterateSuite1* IterateSuite1();

    const PF_WorldSuite1* WorldSuite1();
    const PF_WorldTransformSuite1* WorldTransformSuite1();
    const PF_PathQuerySuite1* PathQuerySuite1();
    const PF_PathDataSuite1* PathDataSuite1();
    const PF_ParamUtilsSuite3* ParamUtilsSuite3();
    const PF_FillMatteSuite2* FillMatteSuite2();
    const PF_Sampling8Suite1* Sampling8Suite1();
    const PF_Sampling16Suite1* Sampling16Suite1();
    const PF_AdvAppSuite2* AdvAppSuite2();
    const PF_ANSICallbacksSuite1* ANSICallbacksSuite1();

private:
    // One slot per suite: its name, version and the table once acquired.
    struct Slot {
        const char* name;
        A_long version;
        const void* suite;
    };
    enum SlotIndex {
        kUtility11, kPFInterface1, kLayer12, kLayer13, kLayerMask6, kStream9, kDynamicStream5,
        kComp15, kCamera2, kEffect3, kIterate1, kWorld1, kWorldTransform1, kPathQuery1,
        kPathData1, kParamUtils3, kFillMatte2, kSampling8_1, kSampling16_1, kAdvApp2, kANSI1,
        kSlotCount
    };

    const void* Acquire(SlotIndex index);

    const SPBasicSuite* basic_;
    Slot slots_[kSlotCount];
};
