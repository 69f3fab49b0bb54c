// The stroke effect's two renderers, Render and RenderMB, and the frame they
// share: suites, pixel format and output clear, seeds, camera, and the walk
// over the effect layer's masks with each drawn mask's accumulation world.
// The stages they run per mask are declared in RenderStages.h.
#include "RenderStages.h"

#include "toolkit/Int32Arithmetic.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace stroke_render {

void NewWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, A_long width, A_long height,
              PF_EffectWorld& world, bool& held, PF_Err& err)
{
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, width, height, setup.worldFlags, &world);
        held = !err;
    }
    if (!err && Deep(setup)) {
        err = PF_FILL(nullptr, nullptr, &world);
    }
}

void NewBrushStreamValue(PF_InData* in_data, AEGP_SuiteHandler& suites, AEGP_LTimeMode timeMode,
                         const A_Time& when, Held& held, PF_Err& err)
{
    if (!err) {
        suites.EffectSuite3();  // before the handle, so that it can always be disposed
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref,
                                                                     &held.effectH);
        if (err) {
            held.effectH = nullptr;
        }
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effectH, QUILLET_BRUSH,
                                                                    &held.stream);
        if (err) {
            held.stream = nullptr;
        }
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(pluginID, held.stream, timeMode, &when, false,
                                                            &held.value);
        held.valueHeld = !err;
    }
}

void ReleaseBrushLookup(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    DisposeStreamValue(suites, held.value, held.valueHeld, err);
    DisposeStream(suites, held.stream, err);
    DisposeEffect(suites, held.effectH, err);
}

void DisposeCopyWorlds(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    for (PF_EffectWorld& world : held.lists.worlds) {
        bool owned = true;
        DisposeWorld(in_data, suites, world, owned, err);
    }
    held.lists.Clear();
}

// Everything a mask holds, in the order of an early exit: the path, the mask
// handle, the accumulation world, then the brush world, the brush parameter,
// a copy parameter and every copy world not drawn yet. The pass copies of
// RenderMB are the caller's, after the mask loop.
void ReleaseHeld(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    ReleaseBrushLookup(suites, held, err);
    CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
    DisposeMask(suites, held.maskH, err);
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    CheckinParam(in_data, held.copyParam, held.copyParamHeld, err);
    DisposeWorld(in_data, suites, held.doubled, held.doubledHeld, err);
    DisposeCopyWorlds(in_data, suites, held, err);
}

namespace {

constexpr unsigned int kBaseSeed = 12236864;
constexpr double k2DZoom = 9000.0;

// The stroke's early exits return fixed codes.
PF_Err ExitCode(Flow flow)
{
    return flow == Flow::Cancel ? PF_Interrupt_CANCEL : PF_Err_OUT_OF_MEMORY;
}

// RenderMB's pass copies: every record handed to checkout_param goes back,
// the one whose checkout failed included; those whose checkout never ran do
// not.
void CheckinPassCopies(PF_InData* in_data, Held& held, PF_Err& err)
{
    for (int k = 0; k < held.checkedOut; ++k) {
        bool owned = true;
        CheckinParam(in_data, (*held.passCopies)[static_cast<size_t>(k)], owned, err);
    }
    held.checkedOut = 0;
}

// The seeds r1..r3, the time-step index and the ten discarded draws that
// leave the generator where the unseeded time samplings continue it.
void Seed(PF_OutData* out_data, const Setup& setup, Body& body)
{
    srand(kBaseSeed);
    body.r1 = rand();
    body.r2 = rand();
    body.r3 = rand();
    A_long step = IntDiv(body.time, setup.ts);
    const A_long timeStep = body.p[QUILLET_TIME_STEP]->u.sd.value;
    if (timeStep >= 1) {
        step = IntDiv(step, timeStep);
        out_data->out_flags |= PF_OutFlag_WIDE_TIME_INPUT;
    } else {
        step = 0;
        out_data->out_flags &= ~PF_OutFlag_WIDE_TIME_INPUT;
    }
    body.step = step;
    srand(static_cast<unsigned int>(step));
    for (int i = 0; i < 10; ++i) {
        (void)(rand() % 99 + 1);
    }
}

// The camera record: a fixed camera 9000 pixels in front of the layer's
// centre in 2D, the composition's camera in 3D.
void SetUpCamera(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], Body& body, PF_Err& err)
{
    SetIdentityMatrix4(&body.camera.matrix);
    body.camera.zoom = 3000.0f;
    if (params[QUILLET_3D_MODE]->u.pd.value != QUILLET_MODE_3D) {
        body.camera.zoom = static_cast<float>(k2DZoom);
        body.camera.matrix.mat[3][0] = in_data->width * 0.5;
        body.camera.matrix.mat[3][1] = in_data->height * 0.5;
        body.camera.matrix.mat[3][2] = -k2DZoom;
    } else if (!err) {
        err = CompCamera(in_data, out_data, params, body.time, &body.camera);
    }
}

// Pixel format of the input, the world flags and the output clear. The
// clear's result replaces the error: a pixel format that could not be read
// leaves 8-bit worlds, and the render goes on.
void ReadFormatAndClear(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                        Setup& setup, PF_Err& err)
{
    setup.format = PF_PixelFormat_INVALID;
    setup.worldFlags = PF_NewWorldFlag_CLEAR_PIXELS;
    PF_WorldSuite2* worldSuite = nullptr;
    err = AEFX_AcquireSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2, "Couldn't load suite.",
                            reinterpret_cast<void**>(&worldSuite));
    if (!err) {
        err = worldSuite->PF_GetPixelFormat(&params[QUILLET_INPUT]->u.ld, &setup.format);
    }
    if (setup.format == PF_PixelFormat_ARGB64) {
        setup.worldFlags = PF_NewWorldFlag_DEEP_PIXELS;
    }
    if (worldSuite != nullptr) {
        Release(err, [&] {
            return AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                                     "Couldn't release suite.");
        });
    }
    err = PF_FILL(nullptr, nullptr, output);
}

// The layer id of parameter 2 "Brush", read as a stream value in layer time;
// 0 when there is none or the read failed.
AEGP_LayerIDVal ReadBrushLayerId(PF_InData* in_data, AEGP_SuiteHandler& suites, const Body& body, Held& held,
                                 PF_Err& err)
{
    AEGP_LayerIDVal brushId = 0;
    const A_Time now{body.time, in_data->time_scale};
    NewBrushStreamValue(in_data, suites, AEGP_LTimeMode_LayerTime, now, held, err);
    if (!err) {
        brushId = held.value.val.layer_id;
    }
    ReleaseBrushLookup(suites, held, err);
    return brushId;
}

// One chosen mask with a brush: its accumulation world, brush, copies and
// drawing. Every failure, releases included, ends the render.
Flow DrawMask(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
              const Setup& setup, Body& body, Held& held, const MaskContext& mask, PF_Err& err)
{
    A_long maxScale = 1;
    A_long numSegments = 0;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathNumSegments(in_data->effect_ref, held.path, &numSegments);
    }
    NewWorld(in_data, suites, setup, output->width, output->height, held.accum, held.accumHeld, err);
    if (err) {
        return Flow::Failure;
    }
    BrushTiming timing;
    Flow flow = SampleBrush(in_data, suites, setup, body, held, mask, timing, err);
    if (flow == Flow::Next) {
        flow = PlaceCopies(in_data, params, suites, setup, body, held, timing, mask.xfer, numSegments,
                           maxScale, err);
    }
    if (flow != Flow::Next) {
        return flow;
    }
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    if (err) {
        return Flow::Failure;
    }
    flow = DrawCopies(in_data, params, output, suites, setup, body, held, err);
    if (flow != Flow::Next) {
        return flow;
    }
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    return CheckError(err);
}

// A chosen mask: its path checked out, the brush layer looked up, and the
// mask drawn when it has a brush. `last` is set when no later mask is drawn.
Flow ChosenMask(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
                const Setup& setup, Body& body, Held& held, MaskContext& mask, PF_PathID pathId, bool& last,
                PF_Err& err)
{
    const A_long blend = body.p[QUILLET_BLENDING_MODE]->u.pd.value;
    mask.xfer = blend > 16 ? blend + 6 : blend;
    held.pathId = pathId;
    held.path = nullptr;
    if (!err) {
        err = suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, pathId, body.time,
                                                        in_data->time_step, in_data->time_scale, &held.path);
        held.pathHeld = !err;
    }
    // A path the host could not give ends the render: the mask cannot be
    // drawn, and the picture would silently lack it.
    Flow flow = CheckCancel(in_data, err);
    if (flow != Flow::Next) {
        return flow;
    }
    const AEGP_LayerIDVal brushId = ReadBrushLayerId(in_data, suites, body, held, err);
    if (body.pass >= 0) {
        flow = CheckCancel(in_data, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    if (brushId != 0) {
        flow = DrawMask(in_data, params, output, suites, setup, body, held, mask, err);
        if (flow != Flow::Next) {
            return flow;
        }
        last = !setup.useAll;
    }
    CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
    // Render checks for a cancel here; both renderers end on a failure left
    // by the brush lookup or the mask's releases.
    return body.pass < 0 ? CheckCancel(in_data, err) : CheckError(err);
}

// The mask loop. Returns how it ended; on an early exit everything the
// mask held is already released.
Flow MaskLoop(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
              const Setup& setup, Body& body, Held& held, PF_Err& err)
{
    MaskContext mask;
    A_long n = 0;
    if (!err) {
        err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &mask.effectLayer);
    }
    if (!err) {
        err = suites.LayerSuite12()->AEGP_GetLayerParentComp(mask.effectLayer, &mask.comp);
    }
    if (!err) {
        err = suites.LayerMaskSuite6()->AEGP_GetLayerNumMasks(mask.effectLayer, &n);
    }
    const PF_PathID wanted = body.p[QUILLET_MASK_PATH]->u.path_d.path_id;

    bool last = false;
    for (A_long i = 0; !err && i < n && !last; ++i) {
        held.maskH = nullptr;
        if (!err) {
            err = suites.LayerMaskSuite6()->AEGP_GetLayerMaskByIndex(mask.effectLayer, i, &held.maskH);
            if (err) {
                held.maskH = nullptr;
            }
        }
        // A mask the host could not give ends the render rather than being
        // skipped.
        Flow flow = CheckCancel(in_data, err);
        if (flow == Flow::Next && held.maskH != nullptr) {
            PF_PathID pathId = PF_PathID_NONE;
            if (!err) {
                err = suites.PathQuerySuite1()->PF_PathInfo(in_data->effect_ref, i, &pathId);
            }
            const bool chosen = pathId != PF_PathID_NONE && (setup.useAll || pathId == wanted);
            if (!err && chosen) {
                flow =
                    ChosenMask(in_data, params, output, suites, setup, body, held, mask, pathId, last, err);
            }
        }
        if (flow != Flow::Next) {
            ReleaseHeld(in_data, suites, held, err);
            return flow;
        }
        DisposeMask(suites, held.maskH, err);
    }
    return Flow::Next;
}

// A suite that goes missing in the middle of a render throws out of the body,
// and so does running out of memory while a list grows; what is held is
// given back on the way out and the thrown code (or PF_Err_OUT_OF_MEMORY)
// returned.
template <class Fn>
PF_Err Guarded(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, Fn&& body)
{
    PF_Err result = PF_Err_NONE;
    try {
        return body();
    } catch (PF_Err thrown) {
        result = thrown;
    } catch (const std::bad_alloc&) {
        result = PF_Err_OUT_OF_MEMORY;
    }
    PF_Err ignored = result;
    ReleaseHeld(in_data, suites, held, ignored);
    if (held.passCopies != nullptr) {
        CheckinPassCopies(in_data, held, ignored);
    }
    return result;
}

// With no mask path chosen and "Use all masks" off, the output is the input.
bool CopiesInput(PF_ParamDef* params[], const Setup& setup)
{
    return params[QUILLET_MASK_PATH]->u.path_d.path_id == PF_PathID_NONE && !setup.useAll;
}

// RenderMB: every parameter checked out at the pass time, in index order,
// until one fails.
void CheckoutPassCopies(PF_InData* in_data, const Body& body, std::vector<PF_ParamDef>& copies, Held& held,
                        PF_Err& err)
{
    held.passCopies = &copies;
    held.checkedOut = 0;
    for (A_long k = 0; k < QUILLET_NUM_PARAMS; ++k) {
        bool handed = false;
        CheckoutParam(in_data, k, body.time, copies[static_cast<size_t>(k)], handed, err,
                      AfterFailedCheckout::CheckIn);
        if (handed) {
            held.checkedOut = k + 1;
        }
    }
}

}  // namespace
}  // namespace stroke_render

using namespace stroke_render;

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    PF_Err err = PF_Err_NONE;
    Setup setup;
    Held held;
    return Guarded(in_data, suites, held, [&]() -> PF_Err {
        ReadFormatAndClear(in_data, out_data, params, output, setup, err);
        Body body;
        body.pass = -1;
        body.time = in_data->current_time;
        body.p = params;
        body.squash = 1.0f;
        setup.useAll = params[QUILLET_USE_ALL_MASKS]->u.bd.value != 0;
        setup.ts = in_data->time_step != 0 ? in_data->time_step : kDefaultTimeStep;
        Seed(out_data, setup, body);
        SetUpCamera(in_data, out_data, params, body, err);

        if (CopiesInput(params, setup)) {
            if (!err) {
                err = PF_COPY(&params[QUILLET_INPUT]->u.ld, output, nullptr, nullptr);
            }
            return err;
        }
        const Flow flow = MaskLoop(in_data, params, output, suites, setup, body, held, err);
        return flow != Flow::Next ? ExitCode(flow) : err;
    });
}

PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    PF_Err err = PF_Err_NONE;
    Setup setup;
    Held held;
    std::vector<PF_ParamDef> copies(QUILLET_NUM_PARAMS);
    std::vector<PF_ParamDef*> copyPtrs(QUILLET_NUM_PARAMS);
    for (size_t k = 0; k < copies.size(); ++k) {
        copyPtrs[k] = &copies[k];
    }
    std::vector<PF_FloatMatrix> firstPass;
    return Guarded(in_data, suites, held, [&]() -> PF_Err {
        ReadFormatAndClear(in_data, out_data, params, output, setup, err);
        setup.useAll = params[QUILLET_USE_ALL_MASKS]->u.bd.value != 0;
        setup.ts = in_data->time_step != 0 ? in_data->time_step : kDefaultTimeStep;
        if (CopiesInput(params, setup)) {
            if (!err) {
                err = PF_COPY(&params[QUILLET_INPUT]->u.ld, output, nullptr, nullptr);
            }
            return err;
        }

        const double amount = params[QUILLET_MOTION_BLUR_AMOUNT]->u.fs_d.value;
        for (int pass = 0; pass < 2; ++pass) {
            Body body;
            body.pass = pass;
            body.runningCount = 0;
            body.firstPass = &firstPass;
            body.time =
                TruncToInt(in_data->current_time + static_cast<double>(setup.ts) * amount / 360 * (pass - 1));
            body.p = copyPtrs.data();
            CheckoutPassCopies(in_data, body, copies, held, err);
            // Parameters whose checkout did not run read as cleared records;
            // nothing below reads them while an error is set except the
            // seeding, which takes their zeros.
            SetUpCamera(in_data, out_data, params, body, err);
            body.squash = 1.0f;
            Seed(out_data, setup, body);

            const Flow flow = MaskLoop(in_data, params, output, suites, setup, body, held, err);
            CheckinPassCopies(in_data, held, err);
            if (flow != Flow::Next) {
                return ExitCode(flow);
            }
        }
        held.passCopies = nullptr;
        return err;
    });
}
