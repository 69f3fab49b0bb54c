// The stroke effect's two renderers: without and with motion blur.
//
// Both run one render body. For every chosen mask: make an accumulation world,
// sample the brush layer into a private brush world at the time "Time
// sampling: " picks, place "Repetition" copies along the mask's path, give
// each drawn copy its own world, draw the copies into the accumulation world
// with the host's transform (far to near in 3D when asked) and put that world
// onto the output. RenderMB runs the body twice: at an earlier time (pass 0,
// which only records each copy's matrix) and at the frame (pass 1, which
// draws each copy with both matrices so that the host blurs its motion).
//
// Error discipline: one PF_Err per render; every host call runs only while it
// is 0; releases always run and their error counts only when none was set; a
// cancel check replaces the error with the host's answer. Early exits return
// fixed codes (517 after a cancel check, 4 after an error check) and give
// back everything held at that moment (ReleaseHeld). Placements are compared
// bit for bit, so the arithmetic widths and the order of random draws below
// are deliberate.
#include "Camera.h"
#include "Placement.h"
#include "RenderLists.h"
#include "Skeleton.h"
#include "TotalLength.h"

#include "toolkit/AlphaBoost.h"
#include "toolkit/Easing.h"
#include "toolkit/MatrixBuilders.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr A_long kDefaultTimeStep = 1024;  // stands for a host time step of 0
constexpr unsigned int kBaseSeed = 12236864;
constexpr A_long kPathFrequency = 100;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double k2DZoom = 9000.0;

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

// (int) of a double as the x86 conversion answers it: a value that does not
// fit, or NaN, becomes INT_MIN instead of undefined behaviour.
A_long TruncToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<A_long>(v);
}

// 32-bit integer arithmetic that wraps, as the seeds and times are defined.
A_long WrapMul(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) * static_cast<A_u_long>(b));
}
A_long WrapAdd(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) + static_cast<A_u_long>(b));
}
A_long WrapSub(A_long a, A_long b)
{
    return static_cast<A_long>(static_cast<A_u_long>(a) - static_cast<A_u_long>(b));
}

// Integer division toward zero that never traps: a zero divisor (a host that
// sends a local time step of 0) gives 0, and INT_MIN / -1 wraps.
A_long IntDiv(A_long a, A_long b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return static_cast<A_long>(0u - static_cast<A_u_long>(a));
    }
    return a / b;
}
A_long IntMod(A_long a, A_long b)
{
    if (b == 0 || b == -1) {
        return 0;
    }
    return a % b;
}

// The low 16 bits of an int, read as signed: the copy rect's half-size and
// centre have always been kept in 16 bits.
A_short Cut16(A_long v)
{
    return static_cast<A_short>(static_cast<std::uint16_t>(static_cast<A_u_long>(v) & 0xFFFFu));
}

// A remainder by the brush's duration. A duration of 0 (a brush shorter than
// one unit of the time scale) has no remainder; the time is then 0, the
// start of the brush layer's own time, rather than a NaN handed to the host.
double DurationRemainder(double t, A_long duration)
{
    return duration != 0 ? std::fmod(t, static_cast<double>(duration)) : 0.0;
}

bool FiniteMatrix(const PF_FloatMatrix& m)
{
    for (const auto& row : m.mat) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

// What one render holds from the host, so that an early exit gives back
// exactly what is held, whatever step it leaves from.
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

    CopyLists lists;

    // RenderMB: every parameter at the pass time; `checkedOut` of them held.
    std::vector<PF_ParamDef>* passCopies = nullptr;
    int checkedOut = 0;
};

// Runs one release under the release rule. A suite that the suite handler
// cannot give at that moment is asked for once more, so that a passing
// refusal does not leave the thing held; its error is then the release's.
template <class Fn>
void Release(PF_Err& err, Fn&& release)
{
    PF_Err result = PF_Err_NONE;
    try {
        result = release();
    } catch (A_long thrown) {
        result = thrown;
        try {
            release();
        } catch (A_long) {
            // The host refuses the suite outright; nothing more can be done.
        }
    }
    if (!err) {
        err = result;
    }
}

void DisposeWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& world, bool& heldFlag, PF_Err& err)
{
    if (heldFlag) {
        heldFlag = false;
        Release(err, [&] { return suites.WorldSuite1()->dispose_world(in_data->effect_ref, &world); });
    }
}

void CheckinParam(PF_InData* in_data, PF_ParamDef& param, bool& heldFlag, PF_Err& err)
{
    if (heldFlag) {
        heldFlag = false;
        Release(err, [&] { return PF_CHECKIN_PARAM(in_data, &param); });
    }
}

void CheckinPath(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.pathHeld) {
        held.pathHeld = false;
        Release(err, [&] {
            return suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, held.pathId, false, held.path);
        });
        held.path = nullptr;
    }
}

void DisposeMask(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.maskH != nullptr) {
        AEGP_MaskRefH mask = held.maskH;
        held.maskH = nullptr;
        Release(err, [&] { return suites.LayerMaskSuite6()->AEGP_DisposeMask(mask); });
    }
}

// The brush lookup's stream value, stream and effect handle, newest first.
void ReleaseBrushLookup(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.valueHeld) {
        held.valueHeld = false;
        Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStreamValue(&held.value); });
    }
    if (held.stream != nullptr) {
        AEGP_StreamRefH stream = held.stream;
        held.stream = nullptr;
        Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStream(stream); });
    }
    if (held.effectH != nullptr) {
        AEGP_EffectRefH effect = held.effectH;
        held.effectH = nullptr;
        Release(err, [&] { return suites.EffectSuite3()->AEGP_DisposeEffect(effect); });
    }
}

void DisposeCopyWorlds(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    for (PF_EffectWorld& world : held.lists.worlds) {
        bool owned = true;
        DisposeWorld(in_data, suites, world, owned, err);
    }
    held.lists.Clear();
}

void CheckinPassCopies(PF_InData* in_data, Held& held, PF_Err& err)
{
    // Only the records whose checkout ran and succeeded are the host's to
    // take back; the cleared ones after a failed checkout are not.
    for (int k = 0; k < held.checkedOut; ++k) {
        bool owned = true;
        CheckinParam(in_data, (*held.passCopies)[static_cast<size_t>(k)], owned, err);
    }
    held.checkedOut = 0;
}

// Everything a mask holds, in the order of an early exit: the path, the mask
// handle, the accumulation world, then the brush world, the brush parameter,
// a copy parameter and every copy world not drawn yet. The pass copies of
// RenderMB are the caller's, after the mask loop.
void ReleaseHeld(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    ReleaseBrushLookup(suites, held, err);
    CheckinPath(in_data, suites, held, err);
    DisposeMask(suites, held, err);
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    CheckinParam(in_data, held.copyParam, held.copyParamHeld, err);
    DisposeWorld(in_data, suites, held.doubled, held.doubledHeld, err);
    DisposeCopyWorlds(in_data, suites, held, err);
}

// How the mask loop ends: on, or out of the render with a fixed code.
enum class Flow { Next, Cancel, Failure };

PF_Err ExitCode(Flow flow)
{
    return flow == Flow::Cancel ? PF_Interrupt_CANCEL : PF_Err_OUT_OF_MEMORY;
}

// Values fixed for the whole call.
struct Setup {
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    PF_NewWorldFlags worldFlags = PF_NewWorldFlag_CLEAR_PIXELS;
    bool useAll = false;
    A_long ts = kDefaultTimeStep;
};

// Values of one render body: Render's only one, or one pass of RenderMB.
struct Body {
    int pass = -1;                  // -1 in Render, 0 or 1 in RenderMB
    A_long time = 0;                // the render time T
    PF_ParamDef** p = nullptr;      // the parameters at T (the pass copies in RenderMB)
    A_long r1 = 0, r2 = 0, r3 = 0;
    A_long step = 0;
    camData camera{};
    float squash = 1.0f;
    std::vector<PF_FloatMatrix>* firstPass = nullptr;
    size_t runningCount = 0;
};

// Deep worlds only for 'ae16'. The alpha-boost callback follows the worlds'
// own depth too, so that a format that could not be read ('badf', 8-bit
// worlds) never has its 8-bit worlds walked as 16-bit pixels.
bool Deep(const Setup& setup)
{
    return setup.format == PF_PixelFormat_ARGB64;
}

// One new world under the error rule, cleared when it is deep (a deep world
// is not cleared when it is made).
void NewWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, A_long width, A_long height,
              PF_EffectWorld& world, bool& heldFlag, PF_Err& err)
{
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, width, height, setup.worldFlags, &world);
        heldFlag = !err;
    }
    if (!err && Deep(setup)) {
        err = PF_FILL(nullptr, nullptr, &world);
    }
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

// What the brush sampling learnt about the brush layer for one mask.
struct BrushTiming {
    A_long v = 0;  // duration in time_scale units
    A_long effectOffset = 0;
    A_long brushOffset = 0;
    double FS = 0;  // "Frame selector"
};

// One path call of the copy loop, with its prepared segment cleaned up
// whatever happens after the preparation. Returns the segment's length.
double SegmentLength(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_PathOutlinePtr path, A_long seg,
                     PF_Err& err)
{
    PF_PathSegPrepPtr prep = nullptr;
    double length = 0;
    bool prepared = false;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathPrepareSegLength(in_data->effect_ref, path, seg, kPathFrequency, &prep);
        prepared = !err;
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathGetSegLength(in_data->effect_ref, path, seg, &prep, &length);
    }
    if (prepared) {
        Release(err, [&] { return suites.PathDataSuite1()->PF_PathCleanupSegLength(in_data->effect_ref, path, seg, &prep); });
    }
    return length;
}

// The abort check of the copy loop. A host path call that failed just before
// it is not dropped by a "go on" answer: the copy would be placed with the
// length or point of an earlier evaluation, so the render ends as an error.
Flow CopyLoopCheck(PF_InData* in_data, PF_Err& err)
{
    const PF_Err pending = err;
    err = PF_ABORT(in_data);
    if (err) {
        return Flow::Cancel;
    }
    if (pending) {
        err = pending;
        return Flow::Failure;
    }
    return Flow::Next;
}

// A per-point parameter of path point `point` (1-based). Paths of more than 99
// segments reach past the last block; they keep the last block's values
// (point 100) instead of reading the parameters after the blocks.
PF_ParamDef* PointParam(PF_ParamDef** p, A_long point, int item)
{
    if (point > QUILLET_POINT_COUNT) {
        point = QUILLET_POINT_COUNT;
    }
    if (point < 1) {
        point = 1;
    }
    return p[QUILLET_POINT_BLOCKS + QUILLET_POINT_ITEMS * (point - 1) + item];
}

// The copy world of one drawn copy and its entries in the lists (Render and
// pass 1), or only its matrix (pass 0). `source` is the world the copy shows.
Flow HandOverCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
                  const PF_EffectWorld& source, const PF_FloatMatrix& matrix, const PF_CompositeMode& mode,
                  const PF_LRect& rect, PF_Err& err)
{
    CopyLists& lists = held.lists;
    if (body.pass == 0) {
        body.firstPass->push_back(matrix);
        return Flow::Next;
    }
    PF_EffectWorld world{};
    if (body.pass < 0) {
        // No clear, even when deep: the copy below fills the whole world.
        if (!err) {
            err = suites.WorldSuite1()->new_world(in_data->effect_ref, source.width, source.height, setup.worldFlags,
                                                  &world);
            if (!err) {
                lists.worlds.push_back(world);
            }
        }
        if (!err) {
            err = PF_COPY(const_cast<PF_EffectWorld*>(&source), &lists.worlds.back(), nullptr, nullptr);
        }
        if (!err) {
            lists.matrices.push_back(matrix);
            lists.modes.push_back(mode);
            lists.rects.push_back(rect);
        }
        return err ? Flow::Failure : Flow::Next;
    }

    // Pass 1: the copy world is twice the source's size with the source in
    // its middle, so that the blur has room on every side.
    const A_long w = source.width;
    const A_long h = source.height;
    NewWorld(in_data, suites, setup, 2 * w, 2 * h, held.doubled, held.doubledHeld, err);
    if (!err) {
        PF_Rect srcRect = source.extent_hint;
        PF_Rect dstRect{TruncToInt(0.5 * w), TruncToInt(0.5 * h), TruncToInt(1.5 * w), TruncToInt(1.5 * h)};
        err = PF_COPY(const_cast<PF_EffectWorld*>(&source), &held.doubled, &srcRect, &dstRect);
    }
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, 2 * w, 2 * h, setup.worldFlags, &world);
        if (!err) {
            lists.worlds.push_back(world);
        }
    }
    if (!err) {
        err = PF_COPY(&held.doubled, &lists.worlds.back(), nullptr, nullptr);
    }
    if (!err) {
        doubleMat both;
        // A copy of this pass that the earlier pass did not place (a mask
        // or brush that appeared in between) has no first matrix: it is
        // drawn with its own matrix twice, that is without blur.
        const std::vector<PF_FloatMatrix>& first = *body.firstPass;
        both.matrix0 = body.runningCount < first.size() && FiniteMatrix(first[body.runningCount])
                           ? first[body.runningCount]
                           : matrix;
        both.matrix1 = matrix;
        lists.doubleMats.push_back(both);
        lists.modes.push_back(mode);
        lists.rects.push_back(rect);
    }
    DisposeWorld(in_data, suites, held.doubled, held.doubledHeld, err);
    return err ? Flow::Failure : Flow::Next;
}

// The copy loop of one mask: places "Repetition" copies along the path and
// gives every drawn one its world, matrix, mode, rect and depth.
Flow PlaceCopies(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, const Setup& setup,
                 Body& body, Held& held, const BrushTiming& timing, PF_TransferMode xfer, A_long numSegments,
                 A_long& maxScale, PF_Err& err)
{
    PF_ParamDef** p = body.p;
    const PF_PathOutlinePtr path = held.path;
    const A_long T = body.time;
    const A_long lts = in_data->local_time_step;
    const A_long sampling = p[QUILLET_TIME_SAMPLING]->u.pd.value;
    const bool perCopyBrush = sampling >= kFullRandom && sampling <= kLoopRandomStart;
    const A_long W = held.brush.u.ld.width;
    const A_long H = held.brush.u.ld.height;
    const unsigned char useCosine = static_cast<unsigned char>(p[QUILLET_USE_COSINE]->u.bd.value & 0xFF);
    // A downsampling denominator of 0 would be no resolution at all; it is
    // read as full resolution rather than divided by.
    const A_u_long denX = in_data->downsample_x.den != 0 ? in_data->downsample_x.den : 1;
    const A_u_long denY = in_data->downsample_y.den != 0 ? in_data->downsample_y.den : 1;
    const A_long D = static_cast<A_long>(65536u / denX) != 0 ? static_cast<A_long>(65536u / denX) : 1;

    // Read from the host's array in both renderers, so that both passes of
    // RenderMB place and hide the same copies.
    const double R1 = static_cast<double>(params[QUILLET_REPETITION]->u.sd.value) - 1;
    const double revealStart = params[QUILLET_REVEAL_START]->u.fs_d.value;
    const double revealEnd = params[QUILLET_REVEAL_END]->u.fs_d.value;

    // A path without segments has nowhere to put a copy.
    if (numSegments <= 0) {
        return Flow::Next;
    }

    for (double j = 0; j <= R1; j += 1) {
        // Reveal. With one copy f is not a number and passes both tests.
        double f = j / R1;
        if (revealStart * 0.01 > f || f > revealEnd * 0.01 || (revealStart == 0 && revealEnd == 0)) {
            continue;
        }
        f = R1 > 0 ? j / R1 : 0;

        // The start offset of "Loop (random start)".
        double whole = 0;
        const A_long copyStartOffset = TruncToInt(std::modf(kPi * j, &whole) * timing.v);

        // Path length.
        A_long s = numSegments - 1;
        double L = 0;
        for (A_long i = 0; i < numSegments; ++i) {
            L += SegmentLength(in_data, suites, path, i, err);
            const Flow flow = CopyLoopCheck(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
        }
        TOTAL_LENGTH.store(static_cast<float>(L * denX), std::memory_order_relaxed);

        // Relative position.
        const double sA = p[QUILLET_SCALE_START]->u.fs_d.value;
        const double sB = p[QUILLET_SCALE_MIDDLE]->u.fs_d.value;
        const double sC = p[QUILLET_SCALE_END]->u.fs_d.value;
        double t = f;
        if (p[QUILLET_RELATIVE_POSITION]->u.bd.value == 1) {
            const double iA = p[QUILLET_OUT_INFLUENCE_START]->u.fs_d.value / 100;
            const double iB = p[QUILLET_IN_INFLUENCE_MIDDLE]->u.fs_d.value / 100;
            const double iC = p[QUILLET_OUT_INFLUENCE_MIDDLE]->u.fs_d.value / 100;
            const double iD = p[QUILLET_IN_INFLUENCE_END]->u.fs_d.value / 100;
            const double B1 = Bezier(f, sA / (sA + sB + 100) * iA, 1 - sB / (sA + sB + 100) * iB);
            const double B2 = Bezier(f, sB / (sB + sC + 100) * iC, 1 - sC / (sB + sC + 100) * iD);
            t = B1 * (1 - f) + B2 * f;
            const Flow flow = CopyLoopCheck(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
        }

        // Start point, End point, Offset.
        const double S = p[QUILLET_START_POINT]->u.fs_d.value;
        const double E = p[QUILLET_END_POINT]->u.fs_d.value;
        t = S / 100 + t * (E - S) / 100;
        t = t + static_cast<double>(p[QUILLET_OFFSET]->u.ad.value) / 65536 / 360;
        t = static_cast<double>(std::fmod(static_cast<float>(t), 1.0001f));
        {
            const Flow flow = CopyLoopCheck(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
        }

        // Segment search: t becomes the fraction u of segment s.
        if (L > 0) {
            double C = 0;
            for (A_long i = 0; i < numSegments; ++i) {
                const double l = SegmentLength(in_data, suites, path, i, err);
                C = C + l;
                const Flow flow = CopyLoopCheck(in_data, err);
                if (flow != Flow::Next) {
                    return flow;
                }
                if (C >= t * L) {
                    s = i;
                    t = t - (C - l) / L;
                    // A segment of length 0 has only its start to offer.
                    t = l != 0 ? t * (L / l) : 0.0;
                    break;
                }
            }
        }
        const double u = t;

        // Per-copy brush time.
        A_long copySampleTime = 0;
        if (perCopyBrush) {
            const double FS = timing.FS;
            double tc = R1 > 0 ? ((static_cast<double>(lts) * j) / R1) * FS : (static_cast<double>(lts) * j) * FS;
            if (sampling == kFullRandom) {
                const A_long a = rand();
                tc = tc * a;
                const double b = DurationRemainder(tc * lts, timing.v);
                const A_long c = rand();
                tc = DurationRemainder(b + WrapMul(c, lts), timing.v);
            } else if (sampling == kFromZeroToSelectionLoop) {
                tc = DurationRemainder(tc, timing.v);
            }
            tc = tc - WrapSub(timing.effectOffset, timing.brushOffset);
            if (sampling == kLoopRandomStart) {
                const double now = static_cast<double>(WrapAdd(in_data->current_time, copyStartOffset));
                copySampleTime =
                    TruncToInt(DurationRemainder(now, timing.v) - timing.effectOffset + timing.brushOffset);
            } else {
                copySampleTime = TruncToInt(tc);
            }
        }

        // Random values, reseeded per copy.
        const A_long jj = TruncToInt(j + 1);
        const A_long copySeed = WrapAdd(WrapMul(WrapMul(jj, jj), body.r1), WrapMul(body.step, body.r3));
        srand(static_cast<unsigned int>(copySeed));
        double q[5];
        for (double& qi : q) {
            qi = rand() % 99 + 1;
        }
        const A_long TS = p[QUILLET_TIME_STEP]->u.sd.value;
        if (TS > 1 && p[QUILLET_INTERPOLATE]->u.bd.value == 1) {
            const double phase = IntMod(IntDiv(T, lts), TS);
            const A_long next = IntDiv(WrapAdd(IntDiv(T, setup.ts), TS), TS);
            srand(static_cast<unsigned int>(WrapAdd(WrapMul(WrapMul(jj, jj), body.r1), WrapMul(next, body.r3))));
            double qNext[5];
            for (double& qi : qNext) {
                qi = rand() % 99 + 1;
            }
            srand(static_cast<unsigned int>(copySeed));
            for (int i = 0; i < 5; ++i) {
                q[i] = Cosine_Interpolate(q[i], qNext[i], phase / TS);
            }
        }
        const double q1 = q[0], q2 = q[1], q4 = q[3], q5 = q[4];

        // Start, middle and end values, blended at the index fraction.
        double rot = mixThree(p[QUILLET_ROTATION_START]->u.ad.value, p[QUILLET_ROTATION_MIDDLE]->u.ad.value,
                              p[QUILLET_ROTATION_END]->u.ad.value, f, useCosine);
        double op = mixThree(p[QUILLET_OPACITY_START]->u.fs_d.value, p[QUILLET_OPACITY_MIDDLE]->u.fs_d.value,
                             p[QUILLET_OPACITY_END]->u.fs_d.value, f, useCosine);

        // Squash & Stretch.
        const double Lr = p[QUILLET_LENGTH_REFERENCE]->u.fs_d.value;
        if (p[QUILLET_LENGTH_MODE]->u.pd.value == QUILLET_LENGTH_SQUASH && Lr > 0) {
            const float ratio = static_cast<float>(TOTAL_LENGTH.load(std::memory_order_relaxed) / Lr);
            const float pc = static_cast<float>(ratio * std::fabs(E - S) / 100);
            float g = static_cast<float>(p[QUILLET_SQUASH_FACTOR]->u.fs_d.value * (1.0f - pc) + pc);
            if (g == 0.0f) {
                g = 0.001f;
            }
            body.squash = pc / g;
            if (body.squash < 0.1f) {
                body.squash = 0.1f;
            }
        }

        // Scale.
        double sc = mixThree(sA, sB / body.squash, sC, f, useCosine);
        if (sc > maxScale) {
            maxScale = TruncToInt(sc);
        }

        // Anchor.
        double ax = mixThree(p[QUILLET_ANCHOR_START]->u.td.x_value, p[QUILLET_ANCHOR_MIDDLE]->u.td.x_value,
                             p[QUILLET_ANCHOR_END]->u.td.x_value, f, useCosine);
        double ay = mixThree(p[QUILLET_ANCHOR_START]->u.td.y_value, p[QUILLET_ANCHOR_MIDDLE]->u.td.y_value,
                             p[QUILLET_ANCHOR_END]->u.td.y_value, f, useCosine);
        ax = ax / D;
        ay = ay / D;

        // Per-point values of the two points around segment s.
        const A_long n1 = s + 1;
        const A_long n2 = s + 2;
        rot = rot + PointParam(p, n1, QUILLET_POINT_ROTATION)->u.ad.value * (1 - u) +
              PointParam(p, n2, QUILLET_POINT_ROTATION)->u.ad.value * u;
        op = op *
             (PointParam(p, n1, QUILLET_POINT_OPACITY)->u.fs_d.value * (1 - u) +
              PointParam(p, n2, QUILLET_POINT_OPACITY)->u.fs_d.value * u) /
             100;
        sc = sc *
             (PointParam(p, n1, QUILLET_POINT_SCALE)->u.fs_d.value * (1 - u) +
              PointParam(p, n2, QUILLET_POINT_SCALE)->u.fs_d.value * u) /
             100;
        ax = ax + (PointParam(p, n1, QUILLET_POINT_ANCHOR)->u.td.x_value / D) * (1 - u) +
             (PointParam(p, n2, QUILLET_POINT_ANCHOR)->u.td.x_value / D) * u;
        ay = ay + (PointParam(p, n1, QUILLET_POINT_ANCHOR)->u.td.y_value / D) * (1 - u) +
             (PointParam(p, n2, QUILLET_POINT_ANCHOR)->u.td.y_value / D) * u;
        ax = ax / denX;
        ay = ay / denY;
        const double Zp = PointParam(p, n1, QUILLET_POINT_Z)->u.fs_d.value * (1 - u) +
                          PointParam(p, n2, QUILLET_POINT_Z)->u.fs_d.value * u;
        const A_long A = TruncToInt(std::fabs(ax) > std::fabs(ay) ? std::fabs(ax) : std::fabs(ay));

        // Point and tangent.
        double x = 0, y = 0, dx = 0, dy = 0;
        {
            PF_PathSegPrepPtr prep = nullptr;
            bool prepared = false;
            double l = 0;
            if (!err) {
                err = suites.PathDataSuite1()->PF_PathPrepareSegLength(in_data->effect_ref, path, s, kPathFrequency,
                                                                       &prep);
                prepared = !err;
            }
            if (!err) {
                err = suites.PathDataSuite1()->PF_PathGetSegLength(in_data->effect_ref, path, s, &prep, &l);
            }
            if (!err) {
                err = suites.PathDataSuite1()->PF_PathEvalSegLengthDeriv1(in_data->effect_ref, path, &prep, s, u * l,
                                                                          &x, &y, &dx, &dy);
            }
            if (prepared) {
                Release(err, [&] {
                    return suites.PathDataSuite1()->PF_PathCleanupSegLength(in_data->effect_ref, path, s, &prep);
                });
            }
            const Flow flow = CopyLoopCheck(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
        }

        // Depth coordinate.
        const double Z = Zp + mixThree(p[QUILLET_Z_START]->u.fs_d.value, p[QUILLET_Z_MIDDLE]->u.fs_d.value,
                                       p[QUILLET_Z_END]->u.fs_d.value, f, useCosine);

        // Rotation.
        double deg = p[QUILLET_AUTO_ORIENT]->u.bd.value == 1 ? std::atan2(dy, dx) / kDegreesToRadians + rot / 65536
                                                              : rot / 65536;

        // Inverse scale and randomness.
        double k = 100 / sc;
        const double rR = p[QUILLET_ROTATION_RANDOM]->u.fs_d.value / 100;
        double pR = p[QUILLET_POSITION_RANDOM]->u.fs_d.value / 100;
        const double sR = p[QUILLET_SCALE_RANDOM]->u.fs_d.value / 100;
        const double oR = p[QUILLET_OPACITY_RANDOM]->u.fs_d.value / 100;
        if (k != 0) {
            pR = pR / k;
        }
        const double ox = (pR * W * q1 / 100 / in_data->downsample_x.num - (W / 2) * pR) * std::cos(kPi * q2 * q5 / 10000);
        const double oy =
            (pR * H * q2 / 100 / in_data->downsample_y.num - (H / 2) * pR) * (-std::sin(kPi * q1 * q5 / 10000));
        deg = deg + rR * 720 * (q1 * q2 / 10000);
        k = k + sR * 10 * q4 / 100;
        op = op + oR * op * q5 / 100 - oR * 50;
        if (op >= 100) {
            op = 100;
        } else if (op <= 0) {
            op = 0;
        }

        // Projection through the camera record.
        A_FloatPoint3 point{x * denX, y * denY, Z};
        A_FloatPoint3 screen{};
        PointToScreen(in_data, point, body.camera.matrix, body.camera.zoom, &screen);
        x = screen.x / denX;
        y = screen.y / denY;
        const double d = screen.z;
        k = k * d;
        x = x + ox;
        y = y + oy;

        // Copy matrix: output pixel to brush pixel. RenderMB's copy
        // worlds are twice the brush's size, so its brush centre sits at the
        // whole brush size.
        PF_FloatMatrix matrix;
        SetIdentityMatrix(&matrix);
        TranslateMatrix(&matrix, x, y, 0, 0);
        RotateMatrix(&matrix, in_data, deg, 0, 0);
        ScaleMatrix(&matrix, k, k, 0, 0);
        if (body.pass < 0) {
            TranslateMatrix(&matrix, -ax - (W / 2), -ay - (H / 2), 0, 0);
        } else {
            TranslateMatrix(&matrix, -ax - W, -ay - H, 0, 0);
        }
        {
            const Flow flow = CopyLoopCheck(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
        }

        // A copy in the camera's own plane (depth factor 0), or with a scale
        // of 0, has no finite place on the output: it is not drawn, since
        // the host cannot be handed a NaN or infinite matrix. It still counts
        // for the pairing of the motion-blur passes.
        const bool drawable = d != 0 && std::isfinite(d) && FiniteMatrix(matrix);

        // Composite mode and rect.
        PF_CompositeMode mode;
        mode.xfer = xfer;
        mode.rand_seed = 0;
        mode.opacity = static_cast<A_u_char>(TruncToInt(op / 100 * 255));
        mode.rgb_only = 0;
        mode.opacitySu = static_cast<A_u_short>(TruncToInt(op / 100 * 32768));
        PF_LRect rect = in_data->extent_hint;
        if (body.pass < 0) {
            const A_long side = W > H ? W : H;
            A_long half = Cut16(TruncToInt(side * kSqrt2 * maxScale / 200));
            if (d != 0) {
                half = Cut16(TruncToInt(half / d));
            }
            const A_long X = Cut16(TruncToInt(x));
            const A_long Y = Cut16(TruncToInt(y));
            rect.left = X - half - A;
            rect.top = Y - half - A;
            rect.right = X + half + A;
            rect.bottom = Y + half + A;
        } else {
            rect = in_data->extent_hint;
        }

        // The copy's world (with its own brush frame for the per-copy
        // time samplings) and its entries in the lists.
        if (body.pass == 0 || drawable) {
            const PF_EffectWorld* source = &held.brushWorld;
            if (perCopyBrush) {
                std::memset(&held.copyParam, 0, sizeof(held.copyParam));
                if (!err) {
                    err = PF_CHECKOUT_PARAM(in_data, QUILLET_BRUSH, copySampleTime, in_data->time_step,
                                            in_data->time_scale, &held.copyParam);
                    held.copyParamHeld = !err;
                }
                if (err || held.copyParam.u.ld.width == 0 || held.copyParam.u.ld.height == 0 || W == 0 || H == 0) {
                    return Flow::Failure;
                }
                source = &held.copyParam.u.ld;
            }
            if (body.pass != 0) {
                held.lists.depths.push_back(static_cast<float>(d));
            }
            const Flow flow = HandOverCopy(in_data, suites, setup, body, held, *source, matrix, mode, rect, err);
            if (flow != Flow::Next) {
                return flow;
            }
            if (perCopyBrush) {
                CheckinParam(in_data, held.copyParam, held.copyParamHeld, err);
                if (err) {
                    return Flow::Failure;
                }
            }
        }
        if (body.pass >= 0) {
            ++body.runningCount;
        }
    }
    return Flow::Next;
}

// Brush lookup (stream value in comp time, layer, duration, offsets, frame
// rate), the Frame selector range, the sample time, the brush checkout and
// the brush world.
Flow SampleBrush(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup,
                 Body& body, Held& held, AEGP_LayerH effectLayer, AEGP_CompH comp, BrushTiming& timing, PF_Err& err)
{
    PF_ParamDef** p = body.p;
    const A_Time when{body.time, in_data->time_scale};
    AEGP_LayerH brushLayer = nullptr;
    A_Time duration{0, 1};
    A_Time effectOffset{0, 1};
    A_Time brushOffset{0, 1};
    A_FpLong fps = 0;
    if (!err) {
        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref, &held.effectH);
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
        // A layer parameter's value does not change over time: the render
        // time serves as well as any.
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(pluginID, held.stream, AEGP_LTimeMode_CompTime, &when,
                                                             false, &held.value);
        held.valueHeld = !err;
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerFromLayerID(comp, held.value.val.layer_id, &brushLayer);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerDuration(brushLayer, AEGP_LTimeMode_CompTime, &duration);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(effectLayer, &effectOffset);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerOffset(brushLayer, &brushOffset);
    }
    if (!err) {
        err = suites.CompSuite15()->AEGP_GetCompFramerate(comp, &fps);
    }
    ReleaseBrushLookup(suites, held, err);
    // A brush layer whose timing could not be read would be sampled at a made
    // up time; after the cancel check the render ends as an error instead.
    const PF_Err lookupErr = err;

    const float f = static_cast<float>(duration.value) / static_cast<float>(duration.scale) *
                    static_cast<float>(in_data->time_scale);
    timing.v = TruncToInt(f);
    const A_long s = TruncToInt(static_cast<float>(in_data->time_scale));
    timing.effectOffset = effectOffset.value;
    timing.brushOffset = brushOffset.value;

    err = PF_ABORT(in_data);
    if (err) {
        return Flow::Cancel;
    }
    if (lookupErr) {
        err = lookupErr;
        return Flow::Failure;
    }

    // Frame selector range: the brush layer's length in frames.
    if (timing.v != 0 && s != 0) {
        const A_long product = WrapMul(TruncToInt(fps), timing.v);
        const A_long n = static_cast<A_long>(static_cast<A_u_long>(product) / static_cast<A_u_long>(s)) - 1;
        PF_ParamDef* selector = p[QUILLET_FRAME_SELECTOR];
        if (n != selector->u.sd.valid_max) {
            selector->u.sd.slider_max = n;
            selector->u.sd.valid_max = n;
            if (!err) {
                err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, QUILLET_FRAME_SELECTOR,
                                                                   selector);
            }
            err = PF_ABORT(in_data);
            if (err) {
                return Flow::Cancel;
            }
        }
    }

    // Sample time.
    const A_long lts = in_data->local_time_step;
    timing.FS = p[QUILLET_FRAME_SELECTOR]->u.sd.value;
    const double base = timing.FS * lts - timing.effectOffset + timing.brushOffset;
    double sampleTime = base;
    switch (p[QUILLET_TIME_SAMPLING]->u.pd.value) {
        case kPlayOnce:
            sampleTime = base + body.time;
            break;
        case kLoop:
            sampleTime = DurationRemainder(body.time, timing.v);
            break;
        case kRandomStill:
            srand(static_cast<unsigned int>(TruncToInt(timing.FS)));
            sampleTime = TruncToInt(DurationRemainder(WrapMul(rand(), lts), timing.v));
            break;
        case kRandomAnimated:
            sampleTime = TruncToInt(DurationRemainder(WrapMul(rand(), lts), timing.v));
            break;
        default:
            break;
    }

    // Checkout and brush world.
    std::memset(&held.brush, 0, sizeof(held.brush));
    if (!err) {
        err = PF_CHECKOUT_PARAM(in_data, QUILLET_BRUSH, TruncToInt(sampleTime), in_data->time_step,
                                in_data->time_scale, &held.brush);
        held.brushHeld = !err;
    }
    if (err || held.brush.u.ld.width == 0 || held.brush.u.ld.height == 0) {
        return Flow::Failure;
    }
    NewWorld(in_data, suites, setup, held.brush.u.ld.width, held.brush.u.ld.height, held.brushWorld,
             held.brushWorldHeld, err);
    const double boost = p[QUILLET_ALPHA_BOOST]->u.fs_d.value;
    if (boost > 0.0) {
        AlphaBoostRefcon refcon;
        refcon.src = held.brush.u.ld;
        refcon.dst = held.brushWorld;
        refcon.amount = boost;
        if (!err) {
            err = suites.IterateSuite1()->AEGP_IterateGeneric(held.brush.u.ld.height, &refcon,
                                                             Deep(setup) ? AlphaBoost16 : AlphaBoost);
        }
    } else if (!err) {
        err = PF_COPY(&held.brush.u.ld, &held.brushWorld, nullptr, nullptr);
    }
    return err ? Flow::Failure : Flow::Next;
}

// The draw loop, "Composite on original " and the hand-over to the output.
Flow DrawCopies(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
                const Setup& setup, Body& body, Held& held, PF_Err& err)
{
    CopyLists& lists = held.lists;
    if (body.pass != 0) {
        std::vector<A_long> order(lists.depths.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<A_long>(i);
        }
        if (params[QUILLET_Z_SORT]->u.bd.value && params[QUILLET_3D_MODE]->u.pd.value == QUILLET_MODE_3D) {
            sortByZ(lists.depths, order);
        }
        std::vector<bool> disposed(lists.worlds.size(), false);
        for (size_t c = 0; c < lists.worlds.size() && c < order.size(); ++c) {
            const size_t k = static_cast<size_t>(order[c]);
            if (!err) {
                if (body.pass < 0) {
                    err = suites.WorldTransformSuite1()->transform_world(
                        in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &lists.worlds[k],
                        &lists.modes[k], nullptr, &lists.matrices[k], 1, false, &lists.rects[k], &held.accum);
                } else {
                    doubleMat both = lists.doubleMats[k];
                    err = suites.WorldTransformSuite1()->transform_world(
                        in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &lists.worlds[k],
                        &lists.modes[k], nullptr, &both.matrix0, 2, false, &lists.rects[k], &held.accum);
                }
            }
            bool owned = true;
            DisposeWorld(in_data, suites, lists.worlds[k], owned, err);
            disposed[k] = true;
        }
        for (size_t k = 0; k < lists.worlds.size(); ++k) {
            if (!disposed[k]) {
                bool owned = true;
                DisposeWorld(in_data, suites, lists.worlds[k], owned, err);
            }
        }
        lists.Clear();
        if (err) {
            return Flow::Failure;
        }
    }

    if (body.p[QUILLET_COMPOSITE_ON_ORIGINAL]->u.bd.value) {
        PF_Rect whole{0, 0, in_data->width, in_data->height};
        const PF_CompositeMode behind{PF_Xfer_BEHIND, 0, 255, 0, 0x8000};
        if (!err) {
            err = suites.WorldTransformSuite1()->transfer_rect(in_data->effect_ref, in_data->quality,
                                                               PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &whole,
                                                               &params[QUILLET_INPUT]->u.ld, &behind, nullptr, 0, 0,
                                                               &held.accum);
        }
        if (err) {
            return Flow::Failure;
        }
    }
    if (!err) {
        if (setup.useAll) {
            const PF_CompositeMode inFront{PF_Xfer_IN_FRONT, 0, 255, 0, 0x8000};
            PF_Rect all = held.accum.extent_hint;
            err = suites.WorldTransformSuite1()->transfer_rect(in_data->effect_ref, in_data->quality,
                                                               PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &all, &held.accum,
                                                               &inFront, nullptr, 0, 0, output);
        } else {
            err = PF_COPY(&held.accum, output, nullptr, nullptr);
        }
    }
    return err ? Flow::Failure : Flow::Next;
}

// One chosen mask with a brush: its accumulation world, brush, copies and
// drawing.
Flow DrawMask(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
              const Setup& setup, Body& body, Held& held, AEGP_LayerH effectLayer, AEGP_CompH comp,
              PF_TransferMode xfer, PF_Err& err)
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
    Flow flow = SampleBrush(in_data, suites, setup, body, held, effectLayer, comp, timing, err);
    if (flow != Flow::Next) {
        return flow;
    }
    flow = PlaceCopies(in_data, params, suites, setup, body, held, timing, xfer, numSegments, maxScale, err);
    if (flow != Flow::Next) {
        return flow;
    }
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    if (err) {
        return Flow::Failure;
    }
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    if (err) {
        return Flow::Failure;
    }
    flow = DrawCopies(in_data, params, output, suites, setup, body, held, err);
    if (flow != Flow::Next) {
        return flow;
    }
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    return Flow::Next;
}

// The mask loop. Returns how it ended; on an early exit everything the
// mask held is already released.
Flow MaskLoop(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
              const Setup& setup, Body& body, Held& held, PF_Err& err)
{
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long n = 0;
    if (!err) {
        err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer);
    }
    if (!err) {
        err = suites.LayerSuite12()->AEGP_GetLayerParentComp(effectLayer, &comp);
    }
    if (!err) {
        err = suites.LayerMaskSuite6()->AEGP_GetLayerNumMasks(effectLayer, &n);
    }
    const PF_PathID wanted = body.p[QUILLET_MASK_PATH]->u.path_d.path_id;

    for (A_long i = 0; !err && i < n; ++i) {
        held.maskH = nullptr;
        if (!err) {
            err = suites.LayerMaskSuite6()->AEGP_GetLayerMaskByIndex(effectLayer, i, &held.maskH);
            if (err) {
                held.maskH = nullptr;
            }
        }
        err = PF_ABORT(in_data);
        if (err) {
            ReleaseHeld(in_data, suites, held, err);
            return Flow::Cancel;
        }
        if (held.maskH != nullptr) {
            PF_PathID pathId = PF_PathID_NONE;
            if (!err) {
                err = suites.PathQuerySuite1()->PF_PathInfo(in_data->effect_ref, i, &pathId);
            }
            const bool chosen = pathId != PF_PathID_NONE && (setup.useAll || pathId == wanted);
            if (!err && chosen) {
                const A_long blend = body.p[QUILLET_BLENDING_MODE]->u.pd.value;
                const PF_TransferMode xfer = blend > 16 ? blend + 6 : blend;
                held.pathId = pathId;
                held.path = nullptr;
                if (!err) {
                    err = suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, pathId, body.time,
                                                                    in_data->time_step, in_data->time_scale,
                                                                    &held.path);
                    held.pathHeld = !err;
                }
                err = PF_ABORT(in_data);
                if (err) {
                    ReleaseHeld(in_data, suites, held, err);
                    return Flow::Cancel;
                }
                // A path the host could not give is skipped: the mask has
                // nothing to place copies on.
                if (held.pathHeld) {
                    // Brush layer id, in layer time.
                    AEGP_LayerIDVal brushId = 0;
                    const A_Time now{body.time, in_data->time_scale};
                    if (!err) {
                        err = suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginID, in_data->effect_ref,
                                                                                     &held.effectH);
                        if (err) {
                            held.effectH = nullptr;
                        }
                    }
                    if (!err) {
                        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effectH,
                                                                                     QUILLET_BRUSH, &held.stream);
                        if (err) {
                            held.stream = nullptr;
                        }
                    }
                    if (!err) {
                        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(
                            pluginID, held.stream, AEGP_LTimeMode_LayerTime, &now, false, &held.value);
                        held.valueHeld = !err;
                        if (!err) {
                            brushId = held.value.val.layer_id;
                        }
                    }
                    ReleaseBrushLookup(suites, held, err);
                    if (body.pass >= 0) {
                        err = PF_ABORT(in_data);
                        if (err) {
                            ReleaseHeld(in_data, suites, held, err);
                            return Flow::Cancel;
                        }
                    }

                    if (brushId != 0) {
                        const Flow flow =
                            DrawMask(in_data, params, output, suites, setup, body, held, effectLayer, comp, xfer, err);
                        if (flow != Flow::Next) {
                            ReleaseHeld(in_data, suites, held, err);
                            return flow;
                        }
                        if (!setup.useAll) {
                            i = n;
                        }
                    }
                    CheckinPath(in_data, suites, held, err);
                    if (body.pass < 0) {
                        err = PF_ABORT(in_data);
                        if (err) {
                            ReleaseHeld(in_data, suites, held, err);
                            return Flow::Cancel;
                        }
                    }
                }
            }
        }
        DisposeMask(suites, held, err);
    }
    return Flow::Next;
}

// Pixel format of the input, the world flags and the output clear.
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
        const PF_Err released =
            AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2, "Couldn't release suite.");
        if (!err) {
            err = released;
        }
    }
    err = PF_FILL(nullptr, nullptr, output);
}

// A suite that goes missing in the middle of a render throws out of the body;
// what is held is given back on the way out and the thrown code returned.
template <class Fn>
PF_Err Guarded(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, Fn&& body)
{
    try {
        return body();
    } catch (A_long thrown) {
        PF_Err ignored = PF_Err_NONE;
        ReleaseHeld(in_data, suites, held, ignored);
        if (held.passCopies != nullptr) {
            CheckinPassCopies(in_data, held, ignored);
        }
        return thrown;
    }
}

}  // namespace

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

        if (params[QUILLET_MASK_PATH]->u.path_d.path_id == PF_PathID_NONE && !setup.useAll) {
            if (!err) {
                err = PF_COPY(&params[QUILLET_INPUT]->u.ld, output, nullptr, nullptr);
            }
            return err;
        }
        const Flow flow = MaskLoop(in_data, params, output, suites, setup, body, held, err);
        if (flow != Flow::Next) {
            return ExitCode(flow);
        }
        return err;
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

        if (params[QUILLET_MASK_PATH]->u.path_d.path_id == PF_PathID_NONE && !setup.useAll) {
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

            held.passCopies = &copies;
            held.checkedOut = 0;
            for (A_long k = 0; k < QUILLET_NUM_PARAMS; ++k) {
                std::memset(&copies[static_cast<size_t>(k)], 0, sizeof(PF_ParamDef));
                if (!err) {
                    err = PF_CHECKOUT_PARAM(in_data, k, body.time, in_data->time_step, in_data->time_scale,
                                            &copies[static_cast<size_t>(k)]);
                    if (!err) {
                        held.checkedOut = k + 1;
                    }
                }
            }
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
