// What the stages of the fill renderers share: what one render holds from
// the host, the values fixed once per render or per pass, and the stage
// functions in pipeline order.
//
//   RenderDriver.cpp   Render and RenderMB, seeds, the mask loop, the brush
//                      layer at its sampled time and the mask's matte
//   GridPlacement.cpp  the turned grid: each copy's place, look and matrix
//   Compositing.cpp    drawing the copies, the layer behind them, the copy
//                      to the output
//
// Error discipline: the toolkit's (toolkit/ReleaseDiscipline.h). One PF_Err
// per render; every host call runs only while it is 0; releases always run
// and their error counts only when none was set. An early exit (a cancel, or
// a failure that ends the render) gives back everything held at that moment,
// in one fixed order (ReleaseHeld).
#pragma once

#include "Skeleton.h"

#include "hostapi/AEGP_SuiteHandler.h"
#include "toolkit/Int32Arithmetic.h"
#include "toolkit/ReleaseDiscipline.h"

#include <cstddef>
#include <vector>

namespace fill_render {

constexpr A_long kDefaultTimeStep = 1024;  // stands for a host time step of 0
constexpr A_long kFullRandom = 6;          // "Time sampling: " choices 1..6

// --- What a render holds and the values it fixes --------------------------

// What one render holds from the host, so that an early exit can give back
// exactly what is held, whatever step it leaves from.
struct Held {
    AEGP_EffectRefH effectH = nullptr;
    PF_MaskSuite1* maskSuite = nullptr;

    AEGP_MaskRefH maskH = nullptr;
    PF_PathID pathId = PF_PathID_NONE;
    PF_PathOutlinePtr path = nullptr;
    bool pathHeld = false;

    PF_EffectWorld accum{};
    bool accumHeld = false;
    PF_ParamDef brush{};
    bool brushHeld = false;
    PF_EffectWorld brushWorld{};
    bool brushWorldHeld = false;
    PF_ParamDef copyBrush{};
    bool copyBrushHeld = false;
    PF_EffectWorld matte{};
    bool matteHeld = false;

    // RenderMB's parameter copies of the pass being rendered.
    PF_ParamDef copies[FILL_NUM_PARAMS]{};
    bool copyHeld[FILL_NUM_PARAMS] = {};

    // Streams and their values live only within the step that reads them;
    // at most two at once (the mask's feather and opacity).
    AEGP_StreamRefH streams[2] = {nullptr, nullptr};
    AEGP_StreamValue2 values[2]{};
    bool valueHeld[2] = {false, false};
};

// Values fixed once per render.
struct Setup {
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    PF_NewWorldFlags worldFlags = PF_NewWorldFlag_CLEAR_PIXELS;
    A_long channelMax = PF_MAX_CHAN8;
    A_long ts = kDefaultTimeStep;
};

// Which body is running: Render's single one, or a pass of RenderMB.
struct Pass {
    int index = -1;   // -1 in Render, 0 or 1 in RenderMB
    A_long time = 0;  // the render time T
    std::vector<PF_FloatMatrix>* matrices = nullptr;
    std::size_t counter = 0;  // copies that passed the alpha test
};

// Everything the grid stage takes from the steps before it.
struct GridInput {
    A_long r[3] = {0, 0, 0};
    A_long step = 0;
    PF_TransferMode xfer = PF_Xfer_IN_FRONT;
    double d = 0, Wd = 0, count = 0;
    A_long duration = 0;  // the brush's duration, in time_scale units
    double frameSelector = 0;
    A_long effectOffset = 0, brushOffset = 0;
};

// The blocks every stage is handed, so that a stage's signature names only
// what is particular to it.
struct RenderCall {
    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;  // the host's array (the input layer, live values)
    PF_ParamDef** p;       // the values of this body: params, or a pass's copies
    PF_LayerDef* output;
    AEGP_SuiteHandler& suites;
    Held& held;
    const Setup& setup;
    Pass& pass;
};

// Worlds are 16-bit exactly when the pixel format read is 'ae16'; the 8- or
// 16-bit variants of the alpha boost, the matte fill and the matte sampling
// follow the worlds' own depth, so that a format that could not be read
// ('badf', 8-bit worlds) never has 8-bit worlds walked as 16-bit pixels.
inline bool Deep(const Setup& setup)
{
    return setup.format == PF_PixelFormat_ARGB64;
}

// --- Releases and the ways out of a render --------------------------------

// The streams and stream values read in the step being left: values first.
void ReleaseStreams(AEGP_SuiteHandler& suites, Held& held, PF_Err& err);

// Everything a render holds, in the one order the renderers give it back:
// the streams of the step being left, the path, the effect handle, the
// accumulation world, the mask handle, the brush world, the brush checkout,
// the per-copy brush, the matte world, the mask suite, then RenderMB's
// parameter copies. The first error stays.
void ReleaseHeld(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held,
                 PF_Err& err);

// The cancel check of a stage: on a cancel, or a failure pending before it,
// everything held is given back and the render ends (true) with `err`.
bool EndsAtCancelCheck(const RenderCall& call, PF_Err& err);

// Ends the render (true), everything held given back, when `err` is set.
bool EndsOnError(const RenderCall& call, PF_Err& err);

// --- Stages -----------------------------------------------------------------

// The grid: every cell of the turned grid and every repeat in place, each
// copy placed and drawn. True when the render ended inside (everything held
// released, `err` the render's result).
bool DrawGrid(const RenderCall& call, const GridInput& in, PF_Err& err);

// Checks out the brush as "Full random" wants it for the copy of cell k
// (two draws of the generator), then the abort check. True when the render
// ended there: a cancel, or a checkout that failed.
bool CheckoutCopyBrush(const RenderCall& call, const GridInput& in, double k, PF_Err& err);

// Draws one placed copy into the accumulation world: with its own matrix in
// Render, paired with pass 0's copy of the same rank in RenderMB's pass 1;
// pass 0 only keeps the matrix. Then the abort check. True when the render
// ended there: a cancel, or a transform that failed.
bool DrawCopy(const RenderCall& call, const PF_FloatMatrix& M, const PF_CompositeMode& mode,
              const PF_LRect& rect, PF_Err& err);

// After the grid: the matte, the brush checkout and the brush world go back;
// the layer's own pixels go behind the copies when asked; the accumulation
// world is copied to the output and disposed. True when the render ended
// there.
bool FinishMask(const RenderCall& call, PF_Err& err);

}  // namespace fill_render
