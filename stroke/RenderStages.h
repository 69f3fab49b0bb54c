// The stroke renderer's stages and the values they share.
//
// Render and RenderMB (RenderDriver.cpp) run one render body per mask:
//   driver and masks   RenderDriver.cpp    suites, clear, seeds, camera, the
//                                          mask loop, the accumulation world
//   brush sampling     BrushSampling.cpp   the brush layer's timing, the
//                                          Frame selector range, the brush world
//   placement          PathPlacement.cpp   "Repetition" copies along the path:
//                                          position, rotation, scale, opacity,
//                                          depth, matrix and rect of each
//   compositing        CopyCompositing.cpp each copy's world, the draw loop (far
//                                          to near in 3D), "Composite on
//                                          original " and the hand-over to the
//                                          output
// RenderMB runs the body twice: at an earlier time (pass 0, which only
// records each copy's matrix) and at the frame (pass 1, which draws each copy
// with both matrices so that the host blurs its motion).
//
// Every stage follows the toolkit's release discipline (ReleaseDiscipline.h):
// what a render holds lives in `Held`, and an early exit gives it all back
// through ReleaseHeld, in one order. The stroke's early exits return fixed
// codes: 517 after a cancel, PF_Err_OUT_OF_MEMORY (4) after a failure.
// Placements are compared bit for bit, so the arithmetic widths and the order
// of random draws in the stages are deliberate.
#pragma once

#include "Camera.h"
#include "RenderLists.h"
#include "Skeleton.h"

#include "toolkit/ReleaseDiscipline.h"

#include <vector>

namespace stroke_render {

constexpr A_long kDefaultTimeStep = 1024;  // stands for a host time step of 0

// "Time sampling: " values.
enum {
    kStillFrame = 1,
    kPlayOnce,
    kLoop,
    kRandomStill,
    kRandomAnimated,
    kFullRandom,
    kPerCopySeparator,
    kFromZeroToSelection,
    kFromZeroToSelectionLoop,
    kPerCopySeparator2,
    kLoopRandomStart,
};

// What one render holds from the host, so that an early exit gives back
// exactly what is held, whatever step it leaves from. A parameter record
// counts as held once it was handed to checkout_param, also when the
// checkout failed (ReleaseDiscipline.h).
struct Held {
    AEGP_MaskRefH maskH = nullptr;
    PF_PathID pathId = PF_PathID_NONE;
    PF_PathOutlinePtr path = nullptr;
    bool pathHeld = false;

    AEGP_EffectRefH effectH = nullptr;
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamValue2 value{};
    bool valueHeld = false;

    PF_EffectWorld accum{};
    bool accumHeld = false;
    PF_ParamDef brush{};
    bool brushHeld = false;
    PF_EffectWorld brushWorld{};
    bool brushWorldHeld = false;
    PF_ParamDef copyParam{};
    bool copyParamHeld = false;
    PF_EffectWorld doubled{};  // RenderMB: the brush in the middle of its margin
    bool doubledHeld = false;

    CopyLists lists;  // every world in lists.worlds is held

    // RenderMB: every parameter at the pass time; the first `checkedOut` of
    // them were handed to checkout_param and go back to the host.
    std::vector<PF_ParamDef>* passCopies = nullptr;
    int checkedOut = 0;
};

// Values fixed for the whole call.
struct Setup {
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    PF_NewWorldFlags worldFlags = PF_NewWorldFlag_CLEAR_PIXELS;
    bool useAll = false;
    A_long ts = kDefaultTimeStep;
};

// Values of one render body: Render's only one, or one pass of RenderMB.
struct Body {
    int pass = -1;              // -1 in Render, 0 or 1 in RenderMB
    A_long time = 0;            // the render time T
    PF_ParamDef** p = nullptr;  // the parameters at T (the pass copies in RenderMB)
    A_long r1 = 0, r2 = 0, r3 = 0;
    A_long step = 0;
    camData camera{};
    float squash = 1.0f;
    std::vector<PF_FloatMatrix>* firstPass = nullptr;
    size_t runningCount = 0;
};

// What the brush sampling learnt about the brush layer for one mask.
struct BrushTiming {
    A_long v = 0;  // duration in time_scale units
    A_long effectOffset = 0;
    A_long brushOffset = 0;
    double FS = 0;  // "Frame selector"
};

// The mask being drawn: the effect layer's comp and the mask's transfer mode.
struct MaskContext {
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    PF_TransferMode xfer = 0;
};

// Deep worlds only for 'ae16'. The alpha-boost callback follows the worlds'
// own depth too, so that a format that could not be read ('badf', 8-bit
// worlds) never has its 8-bit worlds walked as 16-bit pixels.
inline bool Deep(const Setup& setup)
{
    return setup.format == PF_PixelFormat_ARGB64;
}

// One new world under the error rule, cleared when it is deep (a deep world
// is not cleared when it is made).
void NewWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, A_long width, A_long height,
              PF_EffectWorld& world, bool& held, PF_Err& err);

// Everything the render holds, given back in the order of an early exit.
void ReleaseHeld(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err);
// The brush lookup: a new effect handle, the stream of parameter "Brush" and
// its value at `when` in `timeMode`, each held in `held` once obtained; only
// while err is 0.
void NewBrushStreamValue(PF_InData* in_data, AEGP_SuiteHandler& suites, AEGP_LTimeMode timeMode,
                         const A_Time& when, Held& held, PF_Err& err);
// The brush lookup's stream value, stream and effect handle, newest first.
void ReleaseBrushLookup(AEGP_SuiteHandler& suites, Held& held, PF_Err& err);
// Every copy world not drawn yet, and the lists emptied.
void DisposeCopyWorlds(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err);

// Brush sampling: the brush layer's timing, the Frame selector range, the
// sample time, the brush checkout and the brush world.
Flow SampleBrush(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
                 const MaskContext& mask, BrushTiming& timing, PF_Err& err);

// Placement: "Repetition" copies along the held path, each handed to
// HandOverCopy. `maxScale` grows with the largest copy scale.
Flow PlaceCopies(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, const Setup& setup,
                 Body& body, Held& held, const BrushTiming& timing, PF_TransferMode xfer, A_long numSegments,
                 A_long& maxScale, PF_Err& err);

// Compositing: the copy world of one placed copy and its entries in the
// lists (Render and pass 1), or only its matrix (pass 0).
Flow HandOverCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
                  const PF_EffectWorld& source, const PF_FloatMatrix& matrix, const PF_CompositeMode& mode,
                  const PF_LRect& rect, PF_Err& err);

// Compositing: the draw loop, "Composite on original " and the hand-over of
// the accumulation world to the output.
Flow DrawCopies(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
                const Setup& setup, Body& body, Held& held, PF_Err& err);

}  // namespace stroke_render
