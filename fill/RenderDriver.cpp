// The fill effect's two renderers, without and with motion blur, and the
// stages before the grid: the seeds, the mask loop, the brush layer read at
// the time "Time sampling: " picks, and the chosen mask's matte.
//
// RenderMB runs the render body twice, at a time before the frame (pass 0,
// which only records each copy's matrix) and at the frame (pass 1, which
// draws each copy with both matrices so that the host blurs the motion).
#include "RenderStages.h"

#include "toolkit/AlphaBoost.h"
#include "toolkit/FrameSelectorRange.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace fill_render;

namespace {

constexpr A_long kSeedFactor = 12236864;

// The brush layer's timing, read once per body.
struct BrushTiming {
    A_Time duration{0, 1};     // in layer time, as the host gives it
    A_long durationUnits = 0;  // the same in units of in_data->time_scale
    A_Time effectOffset{0, 1};
    A_Time brushOffset{0, 1};
    A_FpLong fps = 0;
};

// The seeds r1, r2, r3, the time-step index and the ten discarded draws that
// leave the generator where sample-time mode 5 continues it.
void SeedGenerator(PF_OutData* out_data, PF_ParamDef* p[], A_long time, A_long ts, A_long r[3], A_long* step)
{
    srand(static_cast<unsigned int>(WrapMul(p[FILL_RANDOM_SEED]->u.sd.value, kSeedFactor)));
    r[0] = rand();
    r[1] = rand();
    r[2] = rand();

    A_long index = IntDiv(time, ts);
    const A_long timeStep = p[FILL_TIME_STEP]->u.sd.value;
    if (timeStep >= 1) {
        index = IntDiv(index, timeStep);
        out_data->out_flags |= PF_OutFlag_WIDE_TIME_INPUT;
    } else {
        index = 0;
        out_data->out_flags &= ~PF_OutFlag_WIDE_TIME_INPUT;
    }
    *step = index;
    srand(static_cast<unsigned int>(index));
    for (int i = 0; i < 10; ++i) {
        (void)(rand() % 99 + 1);
    }
}

// The value of stream `slot` at `now`, held in the slot until ReleaseStreams;
// only while err is 0.
void ReadStreamValue(const RenderCall& call, int slot, AEGP_LTimeMode timeMode, const A_Time& now,
                     PF_Err& err)
{
    Held& held = call.held;
    if (!err) {
        err = call.suites.StreamSuite9()->AEGP_GetNewStreamValue(pluginID, held.streams[slot], timeMode, &now,
                                                                 false, &held.values[slot]);
        held.valueHeld[slot] = !err;
    }
}

// The "Brush" parameter's stream and its value at `now`, in slot 0.
void ReadBrushStream(const RenderCall& call, AEGP_LTimeMode timeMode, const A_Time& now, PF_Err& err)
{
    Held& held = call.held;
    if (!err) {
        err = call.suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effectH, FILL_BRUSH,
                                                                         &held.streams[0]);
    }
    ReadStreamValue(call, 0, timeMode, now, err);
}

// One of the held mask's streams and its value at `now` in layer time, in
// `slot`.
void ReadMaskStream(const RenderCall& call, int slot, AEGP_MaskStream which, const A_Time& now, PF_Err& err)
{
    Held& held = call.held;
    if (!err) {
        err = call.suites.StreamSuite9()->AEGP_GetNewMaskStream(pluginID, held.maskH, which,
                                                                &held.streams[slot]);
    }
    ReadStreamValue(call, slot, AEGP_LTimeMode_LayerTime, now, err);
}

// The brush layer's id, read in layer time: 0 or below when none is chosen.
AEGP_LayerIDVal BrushLayerId(const RenderCall& call, const A_Time& now, PF_Err& err)
{
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    AEGP_LayerIDVal brushId = 0;
    ReadBrushStream(call, AEGP_LTimeMode_LayerTime, now, err);
    if (!err) {
        brushId = held.values[0].val.layer_id;
    }
    ReleaseStreams(suites, held, err);
    return brushId;
}

// A new world in the render's depth, cleared; 16-bit worlds are cleared by
// hand. `held` is set exactly when the world was made.
void NewClearedWorld(const RenderCall& call, A_long width, A_long height, PF_EffectWorld& world, bool& held,
                     PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    if (!err) {
        err = call.suites.WorldSuite1()->new_world(in_data->effect_ref, width, height, call.setup.worldFlags,
                                                   &world);
        held = !err;
        if (!err && Deep(call.setup)) {
            err = PF_FILL(nullptr, nullptr, &world);
        }
    }
}

// The brush layer (named by a second, comp-time read of the layer choice),
// its duration rescaled to the effect's time scale, both layers' offsets and
// the comp's frame rate.
BrushTiming ReadBrushTiming(const RenderCall& call, AEGP_LayerH effectLayer, AEGP_CompH comp,
                            const A_Time& now, PF_Err& err)
{
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    BrushTiming timing;
    AEGP_LayerH brushLayer = nullptr;
    // The layer choice does not change over time; the render time serves for
    // this comp-time read.
    ReadBrushStream(call, AEGP_LTimeMode_CompTime, now, err);
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerFromLayerID(comp, held.values[0].val.layer_id, &brushLayer);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerDuration(brushLayer, AEGP_LTimeMode_LayerTime,
                                                           &timing.duration);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(effectLayer, &timing.effectOffset);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(brushLayer, &timing.brushOffset);
    }
    if (!err) {
        err = suites.CompSuite15()->AEGP_GetCompFramerate(comp, &timing.fps);
    }
    if (!err) {
        timing.durationUnits = BrushDurationUnits(timing.duration, call.in_data->time_scale);
    }
    ReleaseStreams(suites, held, err);
    return timing;
}

// The Frame selector's range follows the brush layer's length in frames,
// computed as UpdateParamsUI computes it. A brush that gives no range (one
// shorter than a frame) leaves the range as it is.
void UpdateFrameSelector(const RenderCall& call, const BrushTiming& timing, PF_Err err)
{
    A_long last = 0;
    if (err || !FrameSelectorMaximum(timing.duration, timing.fps, call.in_data->time_scale, &last)) {
        return;
    }
    PF_ParamDef* selector = call.p[FILL_FRAME_SELECTOR];
    if (last != selector->u.sd.valid_max) {
        selector->u.sd.slider_max = last;
        selector->u.sd.valid_max = last;
        // The range is for the controls; the picture does not depend on it,
        // so a host that cannot take it does not cost the frame.
        (void)call.suites.ParamUtilsSuite3()->PF_UpdateParamUI(call.in_data->effect_ref, FILL_FRAME_SELECTOR,
                                                               selector);
    }
}

// The brush layer time "Time sampling: " picks: a still frame, playing once,
// looping, a random still frame, a random frame per time step.
double SampleTime(const RenderCall& call, const BrushTiming& timing)
{
    const A_long lts = call.in_data->local_time_step;
    const A_long duration = timing.durationUnits;
    const double FS = call.p[FILL_FRAME_SELECTOR]->u.sd.value;
    const double t0 = FS * lts - timing.effectOffset.value + timing.brushOffset.value;
    switch (call.p[FILL_TIME_SAMPLING]->u.pd.value) {
        case 2:
            return t0 + call.pass.time;
        case 3:
            return DurationRemainder(call.pass.time, duration);
        case 4:
            srand(static_cast<unsigned int>(TruncToInt(FS)));
            return TruncToInt(DurationRemainder(WrapMul(rand(), lts), duration));
        case 5:
            return TruncToInt(DurationRemainder(WrapMul(rand(), lts), duration));
        default:
            return t0;
    }
}

// The brush checkout at the sample time and its private copy, alpha-boosted
// row by row on the host's threads or copied as it is.
void SampleBrush(const RenderCall& call, double sampleTime, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    CheckoutParam(in_data, FILL_BRUSH, TruncToInt(sampleTime), held.brush, held.brushHeld, err);
    NewClearedWorld(call, held.brush.u.ld.width, held.brush.u.ld.height, held.brushWorld, held.brushWorldHeld,
                    err);
    BoostOrCopyBrush(in_data, suites, held.brush.u.ld, held.brushWorld,
                     call.p[FILL_ALPHA_BOOST]->u.fs_d.value, Deep(call.setup), err);
}

// The grid's spacing and extent: the layer and a margin of one cell about it.
void GridExtent(const RenderCall& call, const BrushTiming& timing, GridInput& grid)
{
    grid.d = call.p[FILL_DISTANCE]->u.sd.value;
    grid.Wd = call.in_data->width + 2 * grid.d;
    const double Hd = call.in_data->height + 2 * grid.d;
    grid.count = grid.Wd * Hd / grid.d / grid.d;
    grid.duration = timing.durationUnits;
    grid.frameSelector = call.p[FILL_FRAME_SELECTOR]->u.sd.value;
    grid.effectOffset = timing.effectOffset.value;
    grid.brushOffset = timing.brushOffset.value;
}

// How the chosen mask is drawn into its matte: inverted for an inverted or
// a subtracting mask (not both), its feather and its opacity at the body's
// time. The streams stay held until the matte is made.
struct MaskLook {
    PF_Boolean inverted = false;
    double featherX = 0, featherY = 0;
    double opacity = 0;  // percent
};

MaskLook ReadMaskLook(const RenderCall& call, const A_Time& now, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    MaskLook look;
    PF_MaskMode maskMode = PF_MaskMode_NONE;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathIsInverted(in_data->effect_ref, held.pathId, &look.inverted);
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathGetMaskMode(in_data->effect_ref, held.pathId, &maskMode);
    }
    if (maskMode == PF_MaskMode_SUBTRACT) {
        look.inverted = look.inverted == 1 ? 0 : 1;
    }
    ReadMaskStream(call, 0, AEGP_MaskStream_FEATHER, now, err);
    if (!err) {
        look.featherX = held.values[0].val.two_d.x;
        look.featherY = held.values[0].val.two_d.y;
    }
    ReadMaskStream(call, 1, AEGP_MaskStream_OPACITY, now, err);
    if (!err) {
        look.opacity = held.values[1].val.one_d;
    }
    return look;
}

// The mask's matte: an opaque white world with the mask rasterised into its
// alpha, feathered (in output pixels) and faded as the mask says.
// MaskWorldWithPath writes the mask's bounds into in_data's extent_hint,
// which "Follow mask" centres on.
void MakeMatte(const RenderCall& call, const A_Time& now, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    const PF_Pixel white8{255, 255, 255, 255};
    const PF_Pixel16 white16{PF_MAX_CHAN16, PF_MAX_CHAN16, PF_MAX_CHAN16, PF_MAX_CHAN16};
    const MaskLook look = ReadMaskLook(call, now, err);
    const double dsx = static_cast<double>(in_data->downsample_x.num) / in_data->downsample_x.den;
    const double dsy = static_cast<double>(in_data->downsample_y.num) / in_data->downsample_y.den;
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, call.output->width, call.output->height,
                                              call.setup.worldFlags, &held.matte);
        held.matteHeld = !err;
    }
    if (!err) {
        if (!Deep(call.setup)) {
            err = suites.FillMatteSuite2()->fill(in_data->effect_ref, &white8, nullptr, &held.matte);
        } else {
            err = suites.FillMatteSuite2()->fill16(in_data->effect_ref, &white16, nullptr, &held.matte);
        }
    }
    if (!err) {
        err = held.maskSuite->MaskWorldWithPath(in_data->effect_ref, &held.path, look.featherX * dsx,
                                                look.featherY * dsy, look.inverted, look.opacity / 100,
                                                in_data->quality, &held.matte, &in_data->extent_hint);
    }
    // Feather value, opacity value, feather stream, opacity stream.
    ReleaseStreams(suites, held, err);
}

// The chosen mask's body, its path checked out: the brush layer, the brush,
// the matte, then the grid. `drawn` tells the mask loop that a brush layer
// was chosen and the mask filled. True when the render ended inside
// (everything released).
bool DrawChosenMask(const RenderCall& call, AEGP_LayerH effectLayer, AEGP_CompH comp, GridInput& grid,
                    bool* drawn, PF_Err& err)
{
    *drawn = false;
    const A_Time now{call.pass.time, call.in_data->time_scale};

    const AEGP_LayerIDVal brushId = BrushLayerId(call, now, err);
    if (err || brushId <= 0) {
        return false;
    }
    *drawn = true;

    // The accumulation world, of the output's size.
    NewClearedWorld(call, call.output->width, call.output->height, call.held.accum, call.held.accumHeld, err);
    const BrushTiming timing = ReadBrushTiming(call, effectLayer, comp, now, err);
    UpdateFrameSelector(call, timing, err);
    SampleBrush(call, SampleTime(call, timing), err);
    // A failure while reading or copying the brush leaves nothing to draw
    // from: the render ends with it (a cancel answered here still wins).
    if (EndsAtCancelCheck(call, err)) {
        return true;
    }

    GridExtent(call, timing, grid);
    MakeMatte(call, now, err);
    // Without its matte the mask cannot be filled: the render ends with the
    // error rather than drawing nothing and reporting success.
    if (EndsOnError(call, err)) {
        return true;
    }
    return DrawGrid(call, grid, err);
}

// The mask loop of one render body: finds the mask "Mask Path 1" names and
// fills it. True when the render ended inside.
bool FillMasks(const RenderCall& call, GridInput& grid, PF_Err& err)
{
    PF_InData* in_data = call.in_data;
    Held& held = call.held;
    AEGP_SuiteHandler& suites = call.suites;
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long numMasks = 0;
    if (!err) {
        err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer);
    }
    if (!err) {
        err = suites.LayerSuite12()->AEGP_GetLayerParentComp(effectLayer, &comp);
    }
    if (!err) {
        err = suites.LayerMaskSuite6()->AEGP_GetLayerNumMasks(effectLayer, &numMasks);
    }
    const PF_PathID wanted = call.p[FILL_MASK_PATH]->u.path_d.path_id;
    for (A_long i = 0; !err && i < numMasks; ++i) {
        held.maskH = nullptr;
        if (!err) {
            err = suites.LayerMaskSuite6()->AEGP_GetLayerMaskByIndex(effectLayer, i, &held.maskH);
            if (err) {
                held.maskH = nullptr;
            }
        }
        if (!err && held.maskH == nullptr) {
            continue;
        }
        PF_PathID chosen = PF_PathID_NONE;
        if (!err) {
            err = suites.PathQuerySuite1()->PF_PathInfo(in_data->effect_ref, i, &chosen);
        }
        if (!err && chosen == wanted) {
            const A_long blend = call.p[FILL_BLENDING_MODE]->u.pd.value;
            grid.xfer = blend > 16 ? blend + 6 : blend;
            held.pathId = wanted;
            if (!err) {
                err = suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, wanted, call.pass.time,
                                                                in_data->time_step, in_data->time_scale,
                                                                &held.path);
                held.pathHeld = !err;
            }
            bool drawn = false;
            if (DrawChosenMask(call, effectLayer, comp, grid, &drawn, err)) {
                return true;
            }
            if (drawn) {
                i = numMasks;  // only the first matching mask is filled
            }
            CheckinPath(in_data, suites, held.pathId, held.path, held.pathHeld, err);
        }
        DisposeMask(suites, held.maskH, err);
    }
    return false;
}

// Set-up shared by both renderers: the pixel format and what follows from it,
// the output clear, the effect handle and the mask suite.
void SetUp(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
           AEGP_SuiteHandler& suites, Held& held, Setup& setup, PF_Err& err)
{
    setup.worldFlags = PF_NewWorldFlag_CLEAR_PIXELS;
    setup.format = PF_PixelFormat_INVALID;
    PF_WorldSuite2* worldSuite = nullptr;
    if (!err) {
        err = AEFX_AcquireSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                                "Couldn't load suite.", reinterpret_cast<void**>(&worldSuite));
    }
    if (!err) {
        err = worldSuite->PF_GetPixelFormat(&params[FILL_INPUT]->u.ld, &setup.format);
    }
    setup.channelMax = PF_MAX_CHAN8;
    if (setup.format == PF_PixelFormat_ARGB64) {
        setup.worldFlags = PF_NewWorldFlag_DEEP_PIXELS;
        setup.channelMax = PF_MAX_CHAN16;
    }
    // Only a suite that was given is handed back.
    if (worldSuite != nullptr) {
        const PF_Err releaseErr = AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                                                    "Couldn't release suite.");
        if (!err) {
            err = releaseErr;
        }
    }
    // The clear runs whatever happened above, and its answer replaces it: a
    // format that could not be read leaves 8-bit worlds, and the render goes on.
    err = PF_FILL(nullptr, nullptr, output);

    // The suite that disposes of the effect handle is taken before the
    // handle, so that a host refusing it leaves no handle behind.
    held.effectH = nullptr;
    if (!err) {
        suites.EffectSuite3();
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref,
                                                                     &held.effectH);
        if (err) {
            held.effectH = nullptr;
        }
    }
    held.maskSuite = nullptr;
    if (!err) {
        err = AEFX_AcquireSuite(in_data, out_data, kPF_MaskSuite, kPF_MaskSuiteVersion1, "",
                                reinterpret_cast<void**>(&held.maskSuite));
    }
    setup.ts = in_data->time_step != 0 ? in_data->time_step : kDefaultTimeStep;
}

// Runs a renderer's body. A suite the host refuses in the middle of it (the
// kit throws its code) or memory running out (the matrix list growing) ends
// the render with that code, unless an error came first, everything held
// given back.
template <class Body>
PF_Err RunBody(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held, Body&& body)
{
    PF_Err err = PF_Err_NONE;
    PF_Err thrown = PF_Err_NONE;
    try {
        body(err);
    } catch (PF_Err code) {
        thrown = code;
    } catch (const std::bad_alloc&) {
        thrown = PF_Err_OUT_OF_MEMORY;
    }
    if (thrown != PF_Err_NONE) {
        if (!err) {
            err = thrown;
        }
        ReleaseHeld(in_data, out_data, suites, held, err);
    }
    return err;
}

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    Held held;
    return RunBody(in_data, out_data, suites, held, [&](PF_Err& err) {
        Setup setup;
        SetUp(in_data, out_data, params, output, suites, held, setup, err);
        Pass pass;
        pass.index = -1;
        pass.time = in_data->current_time;
        GridInput grid;
        SeedGenerator(out_data, params, pass.time, setup.ts, grid.r, &grid.step);

        if (params[FILL_MASK_PATH]->u.path_d.path_id == PF_PathID_NONE) {
            if (!err) {
                err = PF_COPY(&params[FILL_INPUT]->u.ld, output, nullptr, nullptr);
            }
        } else {
            const RenderCall call{in_data, out_data, params, params, output, suites, held, setup, pass};
            if (FillMasks(call, grid, err)) {
                return;  // ended inside, everything given back
            }
        }
        // The tail: the effect handle and the mask suite.
        ReleaseHeld(in_data, out_data, suites, held, err);
    });
}

PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    Held held;
    std::vector<PF_FloatMatrix> matrices;
    PF_ParamDef* copies[FILL_NUM_PARAMS];
    for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
        copies[j] = &held.copies[j];
    }
    return RunBody(in_data, out_data, suites, held, [&](PF_Err& err) {
        Setup setup;
        SetUp(in_data, out_data, params, output, suites, held, setup, err);

        if (params[FILL_MASK_PATH]->u.path_d.path_id == PF_PathID_NONE) {
            if (!err) {
                err = PF_COPY(&params[FILL_INPUT]->u.ld, output, nullptr, nullptr);
            }
        } else {
            const double amount = params[FILL_MOTION_BLUR_AMOUNT]->u.fs_d.value;
            for (int passIndex = 0; passIndex <= 1; ++passIndex) {
                Pass pass;
                pass.index = passIndex;
                pass.matrices = &matrices;
                pass.time = TruncToInt(in_data->current_time +
                                       static_cast<double>(setup.ts) * amount / 360 * (passIndex - 1));
                for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
                    CheckoutParam(in_data, j, pass.time, held.copies[j], held.copyHeld[j], err);
                }

                GridInput grid;
                SeedGenerator(out_data, copies, pass.time, setup.ts, grid.r, &grid.step);
                const RenderCall call{in_data, out_data, params, copies, output, suites, held, setup, pass};
                if (FillMasks(call, grid, err)) {
                    return;  // ended inside, everything given back
                }
                for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
                    CheckinParam(in_data, held.copies[j], held.copyHeld[j], err);
                }
            }
        }
        // The tail: the effect handle and the mask suite.
        ReleaseHeld(in_data, out_data, suites, held, err);
    });
}
