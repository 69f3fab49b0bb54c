// The basic suite: the door to every other suite, and the ledger's count of
// the suites each command holds.
#include "host/runtime/HostOptions.h"
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"
#include "host/runtime/suites/Suites.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillet::host::suites {
namespace {

// Adapts each typed suite getter to the untyped function SuiteEntry stores, so a single array can
// hold suites of every type.
template <class T, const T* (*Get)()>
const void* Table()
{
    return Get();
}

// Lookup matches name and version exactly, and the first match in array order wins. A name may
// appear once per version served.
const SuiteEntry kSuites[] = {
    {kPFWorldSuite, kPFWorldSuiteVersion1, Table<PF_WorldSuite1, WorldSuite1>},
    {kPFWorldSuite, kPFWorldSuiteVersion2, Table<PF_WorldSuite2, WorldSuite2>},
    {kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1,
     Table<PF_WorldTransformSuite1, WorldTransformSuite1>},
    {kPFPathQuerySuite, kPFPathQuerySuiteVersion1, Table<PF_PathQuerySuite1, PathQuerySuite1>},
    {kPFPathDataSuite, kPFPathDataSuiteVersion1, Table<PF_PathDataSuite1, PathDataSuite1>},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, Table<PF_ParamUtilsSuite3, ParamUtilsSuite3>},
    {kPFFillMatteSuite, kPFFillMatteSuiteVersion2, Table<PF_FillMatteSuite2, FillMatteSuite2>},
    {kPFSampling8Suite, kPFSampling8SuiteVersion1, Table<PF_Sampling8Suite1, Sampling8Suite1>},
    {kPFSampling16Suite, kPFSampling16SuiteVersion1, Table<PF_Sampling16Suite1, Sampling16Suite1>},
    {kPFAdvAppSuite, kPFAdvAppSuiteVersion2, Table<PF_AdvAppSuite2, AdvAppSuite2>},
    {kPFANSISuite, kPFANSISuiteVersion1, Table<PF_ANSICallbacks, AnsiCallbacks>},
    {kPF_MaskSuite, kPF_MaskSuiteVersion1, Table<PF_MaskSuite1, MaskSuite1>},
    {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion11, Table<AEGP_UtilitySuite11, UtilitySuite11>},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, Table<AEGP_PFInterfaceSuite1, PFInterfaceSuite1>},
    // Versions 12 and 13 of the Layer suite share one table.
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion12, Table<AEGP_LayerSuite13, LayerSuite13>},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion13, Table<AEGP_LayerSuite13, LayerSuite13>},
    {kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion6, Table<AEGP_LayerMaskSuite6, LayerMaskSuite6>},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion9, Table<AEGP_StreamSuite9, StreamSuite9>},
    {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5,
     Table<AEGP_DynamicStreamSuite5, DynamicStreamSuite5>},
    {kAEGPCompSuite, kAEGPCompSuiteVersion15, Table<AEGP_CompSuite15, CompSuite15>},
    {kAEGPCameraSuite, kAEGPCameraSuiteVersion2, Table<AEGP_CameraSuite2, CameraSuite2>},
    {kAEGPEffectSuite, kAEGPEffectSuiteVersion3, Table<AEGP_EffectSuite3, EffectSuite3>},
    {kAEGPIterateSuite, kAEGPIterateSuiteVersion1, Table<AEGP_IterateSuite1, IterateSuite1>},
};

std::string SuiteLabel(const char* name, A_long version)
{
    return "suite \"" + std::string(name) + "\" v" + std::to_string(version);
}

// A thread with no command context is refused before Serve is reached.
SPErr AcquireSuite(const char* name, A_long version, const void** suite)
{
    CommandContext* context = ContextForThread("AcquireSuite");
    if (context == nullptr) {
        return kSPBadParameterError;
    }
    return Serve(context, "AcquireSuite", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        if (name == nullptr || suite == nullptr) {
            call.Problem("NULL name or out-pointer");
            return kSPBadParameterError;
        }
        *suite = nullptr;
        // The out-pointer is already NULL here, so every refusal below leaves it NULL.
        call.Arg("name", name);
        call.Arg("version", version);
        SessionState& session = context->session();
        // A suite named in the fault options is refused at every version, as if the host did not
        // serve it.
        if (session.options().faults.refused_suites.count(name) != 0) {
            call.Arg("refused", true);
            return kSPSuiteNotFoundError;
        }
        const SuiteEntry* entry = FindSuite(name, version);
        if (entry == nullptr) {
            return kSPSuiteNotFoundError;
        }
        // Each successful acquisition adds one SuiteHold to the ledger, keyed by the entry and
        // this command's id. ReleaseSuite removes by the same key.
        session.resources().Add(ResourceKind::Suite, entry, context->id(), SuiteLabel(name, version),
                                std::make_unique<SuiteHold>());
        *suite = entry->table();
        return kSPNoError;
    });
}

SPErr ReleaseSuite(const char* name, A_long version)
{
    CommandContext* context = ContextForThread("ReleaseSuite");
    if (context == nullptr) {
        return kSPBadParameterError;
    }
    return Serve(context, "ReleaseSuite", Fallible::Release, [&](ServedCall& call) -> A_long {
        if (name == nullptr) {
            call.Problem("NULL name");
            return kSPBadParameterError;
        }
        call.Arg("name", name);
        call.Arg("version", version);
        // Releasing a name and version that are not in kSuites is noted and answered with
        // kSPSuiteNotFoundError.
        const SuiteEntry* entry = FindSuite(name, version);
        if (entry == nullptr) {
            call.Problem("released " + SuiteLabel(name, version) + ", which the host does not serve");
            return kSPSuiteNotFoundError;
        }
        if (!context->session().resources().Remove(ResourceKind::Suite, entry, context->id())) {
            // The kit's AEFX_ReleaseSuite releases even after a failed
            // acquisition: answered, noted, and the ledger left as it is.
            call.Problem("released " + SuiteLabel(name, version) + ", which is not held");
            return kSPBadParameterError;
        }
        return kSPNoError;
    });
}

// A NULL token compares unequal to everything, including another NULL.
A_Boolean IsEqual(const char* token1, const char* token2)
{
    return token1 != nullptr && token2 != nullptr && std::strcmp(token1, token2) == 0;
}

const SPBasicSuite kBasicSuite = {AcquireSuite, ReleaseSuite, IsEqual};

}  // namespace

const SPBasicSuite* BasicSuite()
{
    return &kBasicSuite;
}

const SuiteEntry* FindSuite(const char* name, A_long version)
{
    for (const SuiteEntry& entry : kSuites) {
        // The version is compared first, so strcmp runs only on entries with the same version.
        // name must not be NULL; AcquireSuite and ReleaseSuite check this before calling.
        if (entry.version == version && std::strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace quillet::host::suites

namespace quillet::host {

// Returns each name once, in first-seen order. For example, the two World suite entries give a
// single name.
std::vector<std::string> ServedSuiteNames()
{
    std::vector<std::string> names;
    for (const suites::SuiteEntry& entry : suites::kSuites) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) {
            names.emplace_back(entry.name);
        }
    }
    return names;
}

}  // namespace quillet::host
