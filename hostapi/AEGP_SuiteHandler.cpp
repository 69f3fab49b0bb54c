/*
 * The handler keeps one slot per suite, holding the name and version to ask for and the table once
 * it is acquired. Each macro-generated accessor goes through Acquire, which asks the basic suite
 * only while the slot is still empty. The destructor releases exactly the slots that hold a table,
 * so each successful acquire gets one release. A failure is signalled by throwing the A_long
 * PF_Err_BAD_CALLBACK_PARAM rather than by a return code.
 */
#include "AEGP_SuiteHandler.h"

// The slot order must follow the SlotIndex enumerators, because Acquire indexes slots_ by them.
// The layer suite appears twice, once per version, and the two are acquired and released
// separately.
AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite* pica_basicP)
    : basic_(pica_basicP),
      slots_{
          {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion11, nullptr},
          {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, nullptr},
          {kAEGPLayerSuite, kAEGPLayerSuiteVersion12, nullptr},
          {kAEGPLayerSuite, kAEGPLayerSuiteVersion13, nullptr},
          {kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion6, nullptr},
          {kAEGPStreamSuite, kAEGPStreamSuiteVersion9, nullptr},
          {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, nullptr},
          {kAEGPCompSuite, kAEGPCompSuiteVersion15, nullptr},
          {kAEGPCameraSuite, kAEGPCameraSuiteVersion2, nullptr},
          {kAEGPEffectSuite, kAEGPEffectSuiteVersion3, nullptr},
          {kAEGPIterateSuite, kAEGPIterateSuiteVersion1, nullptr},
          {kPFWorldSuite, kPFWorldSuiteVersion1, nullptr},
          {kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, nullptr},
          {kPFPathQuerySuite, kPFPathQuerySuiteVersion1, nullptr},
          {kPFPathDataSuite, kPFPathDataSuiteVersion1, nullptr},
          {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, nullptr},
          {kPFFillMatteSuite, kPFFillMatteSuiteVersion2, nullptr},
          {kPFSampling8Suite, kPFSampling8SuiteVersion1, nullptr},
          {kPFSampling16Suite, kPFSampling16SuiteVersion1, nullptr},
          {kPFAdvAppSuite, kPFAdvAppSuiteVersion2, nullptr},
          {kPFANSISuite, kPFANSISuiteVersion1, nullptr},
      }
{
}

AEGP_SuiteHandler::~AEGP_SuiteHandler()
{
    // Clearing the pointer after release keeps a slot from being released twice. Calling through
    // basic_ here needs no null check: a slot is filled only after an acquire that went through a
    // non-null basic_.
    for (Slot& slot : slots_) {
        if (slot.suite != nullptr) {
            basic_->ReleaseSuite(slot.name, slot.version);
            slot.suite = nullptr;
        }
    }
}

const void* AEGP_SuiteHandler::Acquire(SlotIndex index)
{
    Slot& slot = slots_[index];
    // A cached table is returned without asking the host again. A failed acquire leaves the slot
    // empty, so a later call tries again.
    if (slot.suite == nullptr) {
        const void* suite = nullptr;
        if (basic_ == nullptr || basic_->AcquireSuite(slot.name, slot.version, &suite) != kSPNoError ||
            suite == nullptr) {
            throw static_cast<A_long>(PF_Err_BAD_CALLBACK_PARAM);
        }
        slot.suite = suite;
    }
    return slot.suite;
}

// Each accessor casts the slot's untyped table to TYPE with no check, so TYPE and SLOT must name
// the same suite and version.
#define QUILLET_SUITE_ACCESSOR(METHOD, TYPE, SLOT) \
    const TYPE* AEGP_SuiteHandler::METHOD() { return static_cast<const TYPE*>(Acquire(SLOT)); }

QUILLET_SUITE_ACCESSOR(UtilitySuite11, AEGP_UtilitySuite11, kUtility11)
QUILLET_SUITE_ACCESSOR(PFInterfaceSuite1, AEGP_PFInterfaceSuite1, kPFInterface1)
QUILLET_SUITE_ACCESSOR(LayerSuite12, AEGP_LayerSuite12, kLayer12)
QUILLET_SUITE_ACCESSOR(LayerSuite13, AEGP_LayerSuite13, kLayer13)
QUILLET_SUITE_ACCESSOR(LayerMaskSuite6, AEGP_LayerMaskSuite6, kLayerMask6)
QUILLET_SUITE_ACCESSOR(StreamSuite9, AEGP_StreamSuite9, kStream9)
QUILLET_SUITE_ACCESSOR(DynamicStreamSuite5, AEGP_DynamicStreamSuite5, kDynamicStream5)
QUILLET_SUITE_ACCESSOR(CompSuite15, AEGP_CompSuite15, kComp15)
QUILLET_SUITE_ACCESSOR(CameraSuite2, AEGP_CameraSuite2, kCamera2)
QUILLET_SUITE_ACCESSOR(EffectSuite3, AEGP_EffectSuite3, kEffect3)
QUILLET_SUITE_ACCESSOR(IterateSuite1, AEGP_IterateSuite1, kIterate1)
QUILLET_SUITE_ACCESSOR(WorldSuite1, PF_WorldSuite1, kWorld1)
QUILLET_SUITE_ACCESSOR(WorldTransformSuite1, PF_WorldTransformSuite1, kWorldTransform1)
QUILLET_SUITE_ACCESSOR(PathQuerySuite1, PF_PathQuerySuite1, kPathQuery1)
QUILLET_SUITE_ACCESSOR(PathDataSuite1, PF_PathDataSuite1, kPathData1)
QUILLET_SUITE_ACCESSOR(ParamUtilsSuite3, PF_ParamUtilsSuite3, kParamUtils3)
QUILLET_SUITE_ACCESSOR(FillMatteSuite2, PF_FillMatteSuite2, kFillMatte2)
QUILLET_SUITE_ACCESSOR(Sampling8Suite1, PF_Sampling8Suite1, kSampling8_1)
QUILLET_SUITE_ACCESSOR(Sampling16Suite1, PF_Sampling16Suite1, kSampling16_1)
QUILLET_SUITE_ACCESSOR(AdvAppSuite2, PF_AdvAppSuite2, kAdvApp2)
QUILLET_SUITE_ACCESSOR(ANSICallbacksSuite1, PF_ANSICallbacksSuite1, kANSI1)

#undef QUILLET_SUITE_ACCESSOR
