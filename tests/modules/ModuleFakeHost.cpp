/*
 * Stands in for the host that loads an effect module: a ModuleFakeHost fills in_data with
 * interaction callbacks, handle utilities, ANSI callbacks and a basic suite whose AcquireSuite
 * hands out fixed tables of fake AEGP functions. The free functions reach their host through
 * Current(), which is the most recently constructed host still alive; the constructor pushes
 * itself and the destructor restores the previous host, so hosts nest like a stack. Calls are
 * logged as text in calls, suites are counted per name and version in held_suites, and handles are
 * tracked in live_handles, so tests can check order, balance and leaks. Tests steer the answers
 * through public fields such as failing, checkout, camera_active and register_result.
 */
#include "ModuleFakeHost.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillet::test {

namespace {

// This is the host the module's callbacks reach; it is null when no host is alive, in which case
// Current aborts.
ModuleFakeHost* g_current = nullptr;

// A name with version 11 gives "<name> v11". This key is shared by acquire, release and the held
// counts.
std::string SuiteKey(const char* name, A_long version)
{
    return std::string(name) + " v" + std::to_string(version);
}

std::string TimeText(const A_Time& time)
{
    // For example, value 700 over scale 2500 prints as "700/2500".
    return std::to_string(time.value) + "/" + std::to_string(time.scale);
}

// An AEGP call the test asked to fail answers with its error before doing
// anything.
bool Fails(const char* function, A_Err* err)
{
    // Looks the function name up in the failing map. On a hit, the caller returns the stored error
    // at once; its call was already logged, so a failed call still appears in calls.
    ModuleFakeHost& host = ModuleFakeHost::Current();
    const auto found = host.failing.find(function);
    if (found == host.failing.end()) {
        return false;
    }
    *err = found->second;
    return true;
}

// --- ANSI ------------------------------------------------------------------

int FakeSprintf(A_char* dst, const A_char* format, ...)
{
    // Formatted into a large buffer first, so that a text too long for the
    // module's buffer shows in sprintf_texts instead of overrunning it here.
    char text[4096];
    va_list args;
    va_start(args, format);
    // The returned length is the full formatted length, which may exceed what the 4096-byte buffer
    // kept.
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ModuleFakeHost::Current().sprintf_texts.push_back(text);
    // At most PF_MAX_EFFECT_MSG_LEN characters and a terminator reach dst, while the caller still
    // gets the untruncated length.
    const size_t kept = std::min<size_t>(std::strlen(text), PF_MAX_EFFECT_MSG_LEN);
    std::memcpy(dst, text, kept);
    dst[kept] = '\0';
    return length;
}

A_char* FakeStrcpy(A_char* dst, const A_char* src)
{
    return std::strcpy(dst, src);
}

A_FpLong FakeSin(A_FpLong x)
{
    return std::sin(x);
}
A_FpLong FakeCos(A_FpLong x)
{
    return std::cos(x);
}

// --- Interaction callbacks ---------------------------------------------------

PF_Err FakeCheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long what_time, A_long time_step,
                         A_u_long time_scale, PF_ParamDef* param)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    // The call is logged before any other check, so it shows even when no checkout function is
    // set.
    host.calls.push_back("checkout_param(" + std::to_string(index) + ", " + std::to_string(what_time) + ", " +
                         std::to_string(time_step) + ", " + std::to_string(time_scale) + ")");
    if (!host.checkout) {
        // With no checkout function set by the test, every checkout fails.
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return host.checkout(index, param);
}

PF_Err FakeCheckinParam(PF_ProgPtr, PF_ParamDef*)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("checkin_param");
    return host.checkin_result;
}

PF_Err FakeAddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDefPtr def)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    // The counter also counts refused calls and starts at 1, so a fail_add_param_call of 1 refuses
    // the very first definition, and nothing is stored for it.
    ++host.add_param_calls;
    if (host.add_param_calls == host.fail_add_param_call) {
        return host.add_param_error;
    }
    // A deep copy, as a host keeps it: the texts copied out and the
    // module's pointers cleared from the record.
    ParamDefinition copy;
    std::memcpy(&copy.def, def, sizeof(PF_ParamDef));
    // The name array may be full with no terminator; strnlen keeps the copy inside it.
    copy.name.assign(def->name, strnlen(def->name, sizeof(def->name)));
    copy.index_argument = index;
    if (def->param_type == PF_Param_POPUP) {
        // A null popup text is stored as empty, while a null checkbox text is stored as "(null)",
        // so the two cases can be told apart.
        copy.popup_names = def->u.pd.namesptr != nullptr ? def->u.pd.namesptr : "";
        // Clearing the module's pointers keeps the byte-for-byte record comparison independent of
        // the module's addresses.
        copy.def.u.pd.namesptr = nullptr;
    } else if (def->param_type == PF_Param_CHECKBOX) {
        copy.checkbox_text = def->u.bd.nameptr != nullptr ? def->u.bd.nameptr : "(null)";
        copy.def.u.bd.nameptr = nullptr;
    }
    host.added.push_back(copy);
    return PF_Err_NONE;
}

PF_Err FakeAbort(PF_ProgPtr)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("abort");
    return host.abort_answer;
}

PF_Err FakeProgress(PF_ProgPtr, A_long, A_long)
{
    ModuleFakeHost::Current().calls.push_back("progress");
    return PF_Err_NONE;
}

// --- Handles -----------------------------------------------------------------

PF_Handle FakeNewHandle(A_u_longlong size)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("host_new_handle(" + std::to_string(size) + ")");
    // The block is filled with a pattern so that a module that relies on a
    // zeroed block without clearing it shows.
    auto* block = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    std::memset(block, 0xA5, size);
    // The handle is a heap cell holding the block pointer, and it stays in live_handles until it
    // is disposed or the host is destroyed.
    auto* handle = new void*(block);
    host.live_handles.insert(handle);
    return handle;
}

void FakeDisposeHandle(PF_Handle handle)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("host_dispose_handle");
    // erase returns 1 only for a handle this host made and still holds; an unknown or
    // twice-disposed handle is only logged.
    if (host.live_handles.erase(handle) == 1) {
        std::free(*handle);
        delete handle;
    }
}

A_u_longlong FakeGetHandleSize(PF_Handle)
{
    ModuleFakeHost::Current().calls.push_back("host_get_handle_size");
    // The answer is 4 for any handle, the size of the sequence block that the modules create.
    return 4;
}

// --- Basic suite ----------------------------------------------------------------

SPErr FakeAcquireSuite(const char* name, A_long version, const void** suite);
SPErr FakeReleaseSuite(const char* name, A_long version);

A_Boolean FakeIsEqual(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// --- AEGP suites ---------------------------------------------------------------

A_Err FakeRegisterWithAEGP(AEGP_GlobalRefcon refcon, const A_char* name, AEGP_PluginID* id)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back(std::string("AEGP_RegisterWithAEGP(") + (refcon == nullptr ? "null" : "refcon") +
                         ", " + name + ")");
    host.registered_name = name;
    *id = host.register_writes_id;
    return host.register_result;
}

A_Err FakeGetEffectLayer(PF_ProgPtr, AEGP_LayerH* layer)
{
    ModuleFakeHost::Current().calls.push_back("AEGP_GetEffectLayer");
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetEffectLayer", &err)) return err;
    *layer = ModuleFakeHost::EffectLayer();
    return PF_Err_NONE;
}

A_Err FakeConvertEffectToCompTime(PF_ProgPtr, A_long what_time, A_u_long time_scale, A_Time* comp_time)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("AEGP_ConvertEffectToCompTime(" + std::to_string(what_time) + ", " +
                         std::to_string(time_scale) + ")");
    A_Err err = A_Err(0);
    if (Fails("AEGP_ConvertEffectToCompTime", &err)) return err;
    // Comp time is the effect time plus layer_offset on the same scale; for example, 700 with an
    // offset of 100 gives 800/2500.
    comp_time->value = what_time + host.layer_offset;
    comp_time->scale = time_scale;
    return PF_Err_NONE;
}

A_Err FakeGetEffectCamera(PF_ProgPtr, const A_Time* comp_time, AEGP_LayerH* camera)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    // With no camera_active function there is never a camera. The answer is logged before the
    // failing check, so a failed call shows what it would have returned.
    const bool active = host.camera_active && host.camera_active(*comp_time);
    host.calls.push_back("AEGP_GetEffectCamera(" + TimeText(*comp_time) + ")" +
                         (active ? " -> camera" : " -> none"));
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetEffectCamera", &err)) return err;
    *camera = active ? ModuleFakeHost::CameraLayer() : nullptr;
    return PF_Err_NONE;
}

A_Err FakeGetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp)
{
    ModuleFakeHost::Current().calls.push_back("AEGP_GetLayerParentComp");
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetLayerParentComp", &err)) return err;
    // Only the two fixed layer handles are accepted, and both belong to the one fake comp.
    if (layer != ModuleFakeHost::EffectLayer() && layer != ModuleFakeHost::CameraLayer()) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *comp = ModuleFakeHost::Comp();
    return PF_Err_NONE;
}

A_Err FakeGetLayerToWorldXformFromView(AEGP_LayerH layer, const A_Time* view_time, const A_Time* comp_time,
                                       A_Matrix4* transform)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("AEGP_GetLayerToWorldXformFromView(" + TimeText(*view_time) + ", " +
                         TimeText(*comp_time) + ")");
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetLayerToWorldXformFromView", &err)) return err;
    if (layer != ModuleFakeHost::CameraLayer()) return PF_Err_BAD_CALLBACK_PARAM;
    *transform = host.camera_matrix;
    return PF_Err_NONE;
}

A_Err FakeGetLayerStreamValue(AEGP_LayerH layer, AEGP_LayerStream which, AEGP_LTimeMode mode,
                              const A_Time* time, A_Boolean pre_expression, AEGP_StreamVal2* value,
                              AEGP_StreamType* type)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("AEGP_GetLayerStreamValue(" + std::to_string(which) + ", " + std::to_string(mode) +
                         ", " + TimeText(*time) + ", " + std::to_string(pre_expression) + ", " +
                         (type == nullptr ? "no type" : "type") + ")");
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetLayerStreamValue", &err)) return err;
    // Only the zoom stream of the camera layer is served; any other request is a bad parameter.
    if (layer != ModuleFakeHost::CameraLayer() || which != AEGP_LayerStream_ZOOM) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    value->one_d = host.camera_zoom;
    if (type != nullptr) *type = AEGP_StreamType_OneD;
    return PF_Err_NONE;
}

A_Err FakeGetDefaultCameraDistanceToImagePlane(AEGP_CompH comp, A_FpLong* distance)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    host.calls.push_back("AEGP_GetDefaultCameraDistanceToImagePlane");
    A_Err err = A_Err(0);
    if (Fails("AEGP_GetDefaultCameraDistanceToImagePlane", &err)) return err;
    if (comp != ModuleFakeHost::Comp()) return PF_Err_BAD_CALLBACK_PARAM;
    *distance = host.default_camera_distance;
    return PF_Err_NONE;
}

// The suite tables are filled in by position, and members past the last one named stay null; the
// interface suite's second slot is null.
const AEGP_UtilitySuite11 kUtilitySuite = {FakeRegisterWithAEGP};

const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {FakeGetEffectLayer, nullptr, FakeConvertEffectToCompTime,
                                                  FakeGetEffectCamera};

AEGP_LayerSuite13 MakeLayerSuite()
{
    // Value-initialising the suite leaves every function the fake does not supply null.
    AEGP_LayerSuite13 suite{};
    suite.AEGP_GetLayerParentComp = FakeGetLayerParentComp;
    suite.AEGP_GetLayerToWorldXformFromView = FakeGetLayerToWorldXformFromView;
    return suite;
}
const AEGP_LayerSuite13 kLayerSuite = MakeLayerSuite();

AEGP_StreamSuite9 MakeStreamSuite()
{
    AEGP_StreamSuite9 suite{};
    suite.AEGP_GetLayerStreamValue = FakeGetLayerStreamValue;
    return suite;
}
const AEGP_StreamSuite9 kStreamSuite = MakeStreamSuite();

const AEGP_CameraSuite2 kCameraSuite = {FakeGetDefaultCameraDistanceToImagePlane};

PF_ANSICallbacks MakeAnsi()
{
    PF_ANSICallbacks ansi{};
    ansi.sprintf = FakeSprintf;
    ansi.strcpy = FakeStrcpy;
    ansi.sin = FakeSin;
    ansi.cos = FakeCos;
    return ansi;
}
const PF_ANSICallbacks kAnsi = MakeAnsi();

// A table is served only for an exact name and version pair. Layer suite versions 12 and 13 share
// the version 13 table.
const void* ServedSuite(const std::string& name, A_long version)
{
    if (name == kPFANSISuite && version == 1) return &kAnsi;
    if (name == kAEGPUtilitySuite && version == 11) return &kUtilitySuite;
    if (name == kAEGPPFInterfaceSuite && version == 1) return &kPFInterfaceSuite;
    if (name == kAEGPLayerSuite && (version == 12 || version == 13)) return &kLayerSuite;
    if (name == kAEGPStreamSuite && version == 9) return &kStreamSuite;
    if (name == kAEGPCameraSuite && version == 2) return &kCameraSuite;
    return nullptr;
}

SPErr FakeAcquireSuite(const char* name, A_long version, const void** suite)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    *suite = nullptr;
    const void* table = ServedSuite(name, version);
    // refused_suites turns away a suite that would otherwise be served; such a refusal is neither
    // logged nor counted.
    if (table == nullptr || host.refused_suites.count(name) != 0) {
        return kSPSuiteNotFoundError;
    }
    const std::string key = SuiteKey(name, version);
    host.suites_acquired.push_back(key);
    // Each acquire raises the count for its key and each release lowers it, so SuitesHeld returns
    // to 0 only when they balance.
    ++host.held_suites[key];
    *suite = table;
    return kSPNoError;
}

SPErr FakeReleaseSuite(const char* name, A_long version)
{
    ModuleFakeHost& host = ModuleFakeHost::Current();
    const std::string key = SuiteKey(name, version);
    // operator[] creates a zero entry for an unknown key, so releasing a suite that was never
    // acquired is caught here and recorded in problems.
    if (host.held_suites[key] <= 0) {
        host.problems.push_back("released a suite not held: " + key);
        return kSPBadParameterError;
    }
    --host.held_suites[key];
    return kSPNoError;
}

}  // namespace

// previous_ is read from g_current during member initialisation, before the constructor body makes
// this host the current one.
ModuleFakeHost::ModuleFakeHost() : in_data{}, out_data{}, utils_{}, basic_{}, previous_(g_current)
{
    g_current = this;

    utils_.host_new_handle = FakeNewHandle;
    utils_.host_dispose_handle = FakeDisposeHandle;
    utils_.host_get_handle_size = FakeGetHandleSize;
    // The ANSI table is copied into the utility callbacks as well as being served through the ANSI
    // suite.
    utils_.ansi = kAnsi;

    basic_.AcquireSuite = FakeAcquireSuite;
    basic_.ReleaseSuite = FakeReleaseSuite;
    basic_.IsEqual = FakeIsEqual;

    in_data.inter.checkout_param = FakeCheckoutParam;
    in_data.inter.checkin_param = FakeCheckinParam;
    in_data.inter.add_param = FakeAddParam;
    in_data.inter.abort = FakeAbort;
    in_data.inter.progress = FakeProgress;
    in_data.utils = &utils_;
    // effect_ref carries this host's address; the fakes ignore it and use Current() instead.
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data.pica_basicP = &basic_;
    // The defaults are a step of 100 over a scale of 2500, a 320 × 240 frame and no downsampling;
    // tests may overwrite any of them.
    in_data.time_step = 100;
    in_data.local_time_step = 100;
    in_data.time_scale = 2500;
    in_data.width = 320;
    in_data.height = 240;
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
}

ModuleFakeHost::~ModuleFakeHost()
{
    // Handles the module never disposed are freed here, so a leak shows in live_handles during the
    // test rather than as lost memory.
    for (PF_Handle handle : live_handles) {
        std::free(*handle);
        delete handle;
    }
    // Restoring the previous host requires hosts to be destroyed in reverse order of creation.
    g_current = previous_;
}

ModuleFakeHost& ModuleFakeHost::Current()
{
    if (g_current == nullptr) {
        std::fprintf(stderr, "a module called the host with no ModuleFakeHost alive\n");
        std::abort();
    }
    return *g_current;
}

int ModuleFakeHost::SuitesHeld() const
{
    int total = 0;
    // The total is the sum over all keys, so one unreleased suite in any version makes it
    // non-zero.
    for (const auto& [key, count] : held_suites) {
        total += count;
    }
    return total;
}

AEGP_LayerH ModuleFakeHost::EffectLayer()
{
    // These fixed handle values are only ever compared, never dereferenced.
    return reinterpret_cast<AEGP_LayerH>(0x1001);
}
AEGP_LayerH ModuleFakeHost::CameraLayer()
{
    return reinterpret_cast<AEGP_LayerH>(0x3001);
}
AEGP_CompH ModuleFakeHost::Comp()
{
    return reinterpret_cast<AEGP_CompH>(0x2001);
}

}  // namespace quillet::test
