// The fill effect's two renderers: without and with motion blur.
//
// Both run one render body: seed the generator, find the chosen mask, read the
// brush layer at the time "Time sampling: " picks, rasterise the mask's matte,
// then lay copies of the brush on a turned grid wherever the matte is not
// empty. RenderMB runs the body twice, at a time before the frame (pass 0,
// which only records each copy's matrix) and at the frame (pass 1, which draws
// each copy with both matrices so that the host blurs the motion).
//
// Error discipline: one PF_Err per render; every host call runs only while it
// is 0; releases always run and their error counts only when none was set.
// An early exit (a cancel, or one of the failures below that end the render)
// gives back everything held at that moment, in one fixed order
// (ReleaseHeld).
#include "Skeleton.h"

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
constexpr A_long kSeedFactor = 12236864;
constexpr A_long kFullRandom = 6;  // "Time sampling: " choices 1..6
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

// (int) of a double the way the x86 conversion answers it: a value that does
// not fit (or NaN) becomes INT_MIN instead of undefined behaviour. The copy
// rect's 16-bit cut relies on that answer (its low 16 bits are 0).
A_long TruncToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<A_long>(v);
}

// 32-bit products and sums that wrap, as the seeds are defined.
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

// The low 16 bits of an int, read as signed.
A_short Cut16(A_long v)
{
    return static_cast<A_short>(static_cast<std::uint16_t>(static_cast<A_u_long>(v) & 0xFFFFu));
}

// A remainder by the brush's duration. A duration of 0 (a brush shorter than
// one unit of the time scale) has no remainder; the time is then taken as 0,
// the start of the brush layer's own time.
double DurationRemainder(double t, A_long duration)
{
    return duration != 0 ? std::fmod(t, static_cast<double>(duration)) : 0.0;
}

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

// Worlds are 16-bit exactly when the pixel format read is 'ae16'; the 8- or
// 16-bit variants of the alpha boost, the matte fill and the matte sampling
// follow the worlds' own depth, so that a format that could not be read
// ('badf', 8-bit worlds) never has 8-bit worlds walked as 16-bit pixels.
bool Deep(const Setup& setup)
{
    return setup.format == PF_PixelFormat_ARGB64;
}

// Runs one release under the release rule. A suite that the suite handler
// cannot acquire at that moment is asked for once more, so that a passing
// refusal does not leave the thing held; its error is then the release's.
template <class Fn>
void Release(PF_Err& err, Fn&& release)
{
    PF_Err result = PF_Err_NONE;
    try {
        result = release();
    } catch (PF_Err& thrown) {
        result = thrown;
        try {
            release();
        } catch (PF_Err&) {
            // The host refuses the suite outright; nothing more can be done.
        }
    }
    if (!err) {
        err = result;
    }
}

void ReleaseStreams(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    for (int i = 0; i < 2; ++i) {
        if (held.valueHeld[i]) {
            Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStreamValue(&held.values[i]); });
            held.valueHeld[i] = false;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (held.streams[i] != nullptr) {
            Release(err, [&] { return suites.StreamSuite9()->AEGP_DisposeStream(held.streams[i]); });
            held.streams[i] = nullptr;
        }
    }
}

void DisposeWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& world, bool& heldFlag,
                  PF_Err& err)
{
    if (heldFlag) {
        Release(err, [&] { return suites.WorldSuite1()->dispose_world(in_data->effect_ref, &world); });
        heldFlag = false;
    }
}

void CheckinParam(PF_InData* in_data, PF_ParamDef& param, bool& heldFlag, PF_Err& err)
{
    if (heldFlag) {
        Release(err, [&] { return PF_CHECKIN_PARAM(in_data, &param); });
        heldFlag = false;
    }
}

void CheckinPath(PF_InData* in_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.pathHeld) {
        Release(err, [&] {
            return suites.PathQuerySuite1()->PF_CheckinPath(in_data->effect_ref, held.pathId, false,
                                                            held.path);
        });
        held.pathHeld = false;
        held.path = nullptr;
    }
}

void DisposeMask(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.maskH != nullptr) {
        Release(err, [&] { return suites.LayerMaskSuite6()->AEGP_DisposeMask(held.maskH); });
        held.maskH = nullptr;
    }
}

void DisposeEffect(AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    if (held.effectH != nullptr) {
        Release(err, [&] { return suites.EffectSuite3()->AEGP_DisposeEffect(held.effectH); });
        held.effectH = nullptr;
    }
}

void ReleaseMaskSuite(PF_InData* in_data, PF_OutData* out_data, Held& held, PF_Err& err)
{
    if (held.maskSuite != nullptr) {
        Release(err, [&] {
            return AEFX_ReleaseSuite(in_data, out_data, kPF_MaskSuite, kPF_MaskSuiteVersion1, "");
        });
        held.maskSuite = nullptr;
    }
}

// The early exit's releases, in the order the renderers fix: the path, the
// effect handle, the accumulation world, the mask handle, the brush world,
// the brush checkout, the per-copy brush, the matte world, the mask suite.
// Streams read in the step being left go first. The first error stays.
void ReleaseHeld(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    ReleaseStreams(suites, held, err);
    CheckinPath(in_data, suites, held, err);
    DisposeEffect(suites, held, err);
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    DisposeMask(suites, held, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    CheckinParam(in_data, held.copyBrush, held.copyBrushHeld, err);
    DisposeWorld(in_data, suites, held.matte, held.matteHeld, err);
    ReleaseMaskSuite(in_data, out_data, held, err);
}

// An abort check outside the per-copy steps. The host's answer decides
// whether the user cancelled; a host failure just before the check is not
// dropped by a "go on" answer but kept as the render's error. True: the
// render ends here with `err`.
bool AbortCheckKeepingError(PF_InData* in_data, PF_Err& err)
{
    const PF_Err pending = err;
    err = PF_ABORT(in_data);
    if (!err && pending) {
        err = pending;
    }
    return err != PF_Err_NONE;
}

// Step 2: the seeds r1, r2, r3, the time-step index and the ten discarded
// draws that leave the generator where sample-time mode 5 continues it.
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

A_long CopySeed(A_long K, A_long rep, const A_long r[3], A_long step)
{
    return WrapAdd(WrapAdd(WrapMul(WrapMul(K, K), r[0]), WrapMul(WrapMul(WrapMul(K, rep), rep), r[1])),
                   WrapMul(step, r[2]));
}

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

// The "Follow alpha" curve: pow(a / max, sqrt(G)) x max.
double AlphaCurve(double a, double maxc, double gamma)
{
    return std::pow(a / maxc, std::sqrt(gamma)) * maxc;
}
bool CurveApplies(double F, double maxc)
{
    return F > 0.0001 && F <= maxc;
}

// Step 14: the square the transform may touch, about two thirds of the larger
// brush side at the copy's scale, with the 16-bit cuts the copy rect has
// always had.
PF_LRect CopyRect(double x, double y, double inv, A_long lw, A_long lh)
{
    A_short half = 1;
    if (std::fabs(inv) > 0.01) {
        const A_long m = lh > lw ? lh : lw;
        const A_short q = Cut16(TruncToInt(inv * 100));
        // q is 0 when inv x 100 lies in [65536 j, 65536 j + 1) or does not
        // fit an int: the copy is then below 0.16 percent of the brush's size
        // (or absurd), so it gets an empty rect rather than a division by 0.
        half = q != 0 ? Cut16((2 * (m / 3) * 100) / q) : 0;
    }
    const A_long X = Cut16(TruncToInt(x));
    const A_long Y = Cut16(TruncToInt(y));
    const A_long h = std::abs(static_cast<A_long>(half));
    return PF_LRect{X - h, Y - h, X + h, Y + h};
}

// The grid stage: every cell of the turned grid and every repeat in place,
// then the layer's own pixels behind the copies and the copy to the output.
// Returns true when the render ended here (everything held released, `err`
// the render's result); false when the mask loop goes on to close the mask.
bool DrawGrid(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_ParamDef* p[],
              PF_LayerDef* output, AEGP_SuiteHandler& suites, Held& held, const Setup& setup, Pass& pass,
              const GridInput& in, PF_Err& err)
{
    const double maxc = setup.channelMax;
    const A_long lw = held.brush.u.ld.width;
    const A_long lh = held.brush.u.ld.height;
    const A_long T = pass.time;
    const A_long lts = in_data->local_time_step;
    const A_long TS = p[FILL_TIME_STEP]->u.sd.value;
    const double TSf = TS > 0.000001 ? TS : 0.000001;
    const bool interpolate = p[FILL_INTERPOLATE]->u.bd.value != 0;
    const bool fullRandom = p[FILL_TIME_SAMPLING]->u.pd.value == kFullRandom;
    const bool followMask = p[FILL_FOLLOW_MASK]->u.bd.value != 0;
    // Read after MaskWorldWithPath wrote the mask's bounds into it.
    const PF_LRect& e = in_data->extent_hint;
    const double d = in.d;
    const double g = p[FILL_GRID_ANGLE]->u.ad.value * kDegreesToRadians / 65536;
    const double cosG = std::cos(g);
    const double sinG = std::sin(g);

    for (double k = 0; k <= in.count; k += 1.0) {
        for (A_long rep = 1; rep <= p[FILL_REPEAT_IN_PLACE]->u.sd.value; ++rep) {
            // Each copy reseeds, so its values depend only on the cell, the
            // repeat and the time-step index.
            const A_long K = TruncToInt(k + 1);
            const A_long seed = CopySeed(K, rep, in.r, in.step);
            srand(static_cast<unsigned int>(seed));
            double q[5];
            for (double& qi : q) {
                qi = rand() % 99 + 1;
            }

            if (TS > 1 && interpolate) {
                const A_long phaseI = IntDiv(T, lts) % TS;
                const A_long stepNext = (IntDiv(T, setup.ts) + TS) / TS;
                srand(static_cast<unsigned int>(CopySeed(K, rep, in.r, stepNext)));
                double qNext[5];
                for (double& qi : qNext) {
                    qi = rand() % 99 + 1;
                }
                // Back to the copy's own sequence, for the draws of "Full random".
                srand(static_cast<unsigned int>(seed));
                // phaseI / TS is a division of ints, as it has always been:
                // the blend weight is 0 and the draws above only move the
                // generator.
                for (int i = 0; i < 5; ++i) {
                    q[i] = Cosine_Interpolate(q[i], qNext[i], phaseI / TS);
                }
            }
            const double q1 = q[0], q2 = q[1], q4 = q[3], q5 = q[4];

            // Cell position: the points k·d of a line folded at Wd.
            double x = std::floor(std::fmod(k * d, in.Wd) / d) * d / in_data->downsample_x.den;
            double y = std::floor(k * d / in.Wd) * d / in_data->downsample_y.den;

            // Turn the grid about its centre.
            if (followMask) {
                x -= std::floor((e.left + e.right) / d) * d / 2;
                y -= std::floor((e.top + e.bottom) / d) * d / 2;
            } else {
                // Whole pixels: the anchor's 16.16 value divided as an int.
                x -= p[FILL_ANCHOR]->u.td.x_value / 65536;
                y -= p[FILL_ANCHOR]->u.td.y_value / 65536;
            }
            const double xt = x * cosG - y * sinG;
            const double yt = x * sinG + y * cosG;
            x = xt;
            y = yt;
            if (followMask) {
                x += (e.left + e.right) / 2;
                y += (e.top + e.bottom) / 2;
            } else {
                x += p[FILL_ANCHOR]->u.td.x_value / 65536;
                y += p[FILL_ANCHOR]->u.td.y_value / 65536;
            }

            // Matte alpha at the cell. Fields of the sampling block not named
            // stay zero: samp_behave ZERO, so cells outside the matte (the
            // grid's margin) read alpha 0 and draw nothing.
            PF_SampPB samp;
            std::memset(&samp, 0, sizeof(samp));
            samp.x_radius = 1;
            samp.y_radius = 1;
            samp.src = &held.matte;
            const PF_Fixed sx = static_cast<PF_Fixed>(static_cast<A_u_long>(TruncToInt(x)) * 65536u);
            const PF_Fixed sy = static_cast<PF_Fixed>(static_cast<A_u_long>(TruncToInt(y)) * 65536u);
            double a = 0;
            if (!err) {
                if (!Deep(setup)) {
                    PF_Pixel pixel{};
                    err = suites.Sampling8Suite1()->nn_sample(in_data->effect_ref, sx, sy, &samp, &pixel);
                    a = pixel.alpha;
                } else {
                    PF_Pixel16 pixel{};
                    err = suites.Sampling16Suite1()->nn_sample16(in_data->effect_ref, sx, sy, &samp, &pixel);
                    a = pixel.alpha;
                }
            }
            if (err) {
                // Without a matte sample no later copy can be placed; the
                // render ends with the sampling error instead of reporting a
                // half-drawn frame as a success.
                ReleaseHeld(in_data, out_data, suites, held, err);
                return true;
            }
            if (a == 0) {
                continue;
            }

            // Base values and the "Follow alpha" curves. The rotation is read
            // in whole degrees (a division of ints).
            double rot = p[FILL_ROTATION]->u.ad.value / 65536;
            double inv = p[FILL_SCALE]->u.fs_d.value > 0.001 ? 100 / p[FILL_SCALE]->u.fs_d.value : 100000;
            double op = p[FILL_OPACITY]->u.fs_d.value;
            if (p[FILL_ROTATION_FOLLOW_ALPHA]->u.bd.value) {
                const double F = AlphaCurve(a, maxc, p[FILL_ROTATION_GAMMA]->u.fs_d.value);
                if (CurveApplies(F, maxc)) {
                    rot = rot * F / maxc;
                }
            }
            if (p[FILL_SCALE_FOLLOW_ALPHA]->u.bd.value) {
                const double F = AlphaCurve(a, maxc, p[FILL_SCALE_GAMMA]->u.fs_d.value);
                if (CurveApplies(F, maxc)) {
                    inv = inv / (F / maxc);
                } else {
                    inv = 100000;
                }
            }
            if (p[FILL_OPACITY_FOLLOW_ALPHA]->u.bd.value) {
                const double F = AlphaCurve(a, maxc, p[FILL_OPACITY_GAMMA]->u.fs_d.value);
                if (CurveApplies(F, maxc)) {
                    op = op * F / maxc;
                }
            }

            // The per-copy brush of "Full random".
            std::memset(&held.copyBrush, 0, sizeof(held.copyBrush));
            held.copyBrushHeld = false;
            if (fullRandom) {
                const double t0 = lts * k / d * in.frameSelector;
                const double t1 = t0 * rand();
                const double u = DurationRemainder(t1 * lts, in.duration);
                const A_long R = WrapMul(rand(), lts);
                double t = DurationRemainder(u + R, in.duration);
                t = t - WrapSub(in.effectOffset, in.brushOffset);
                if (!err) {
                    err = PF_CHECKOUT_PARAM(in_data, FILL_BRUSH, TruncToInt(t), in_data->time_step,
                                            in_data->time_scale, &held.copyBrush);
                    held.copyBrushHeld = !err;
                }
                err = PF_ABORT(in_data);
                if (err) {
                    ReleaseHeld(in_data, out_data, suites, held, err);
                    return true;
                }
            }
            // A copy whose own brush could not be checked out has nothing to
            // draw from: it is skipped, but still counted below so that the
            // motion-blur passes keep pairing copies in order.
            const bool drawable = !fullRandom || held.copyBrushHeld;

            // Random amounts.
            double rR = p[FILL_ROTATION_RANDOM]->u.fs_d.value / 100;
            if (p[FILL_ROTATION_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
                rR *= a / maxc;
            }
            double pR = p[FILL_POSITION_RANDOM]->u.fs_d.value / 100;
            if (p[FILL_POSITION_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
                const double F = AlphaCurve(a, maxc, p[FILL_POSITION_GAMMA]->u.fs_d.value);
                if (CurveApplies(F, maxc)) {
                    pR *= F / maxc;
                } else {
                    pR *= a / maxc;
                }
            }
            double sR = p[FILL_SCALE_RANDOM]->u.fs_d.value / 100;
            if (p[FILL_SCALE_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
                sR *= a / maxc;
            }
            double oR = p[FILL_OPACITY_RANDOM]->u.fs_d.value / 100;
            if (p[FILL_OPACITY_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
                oR *= a / maxc;
            }

            // Sign and phase of the position random.
            const A_long s = (rep % 2 != 0) ? 1 : -1;
            double phase;
            if (interpolate) {
                // With "Time step" 0 the remainder by 0 has no value: phase 0.
                phase = TS != 0 ? std::fmod((IntDiv(T, lts) + 30 * s * k) / 10, static_cast<double>(TS)) / TSf
                                : 0.0;
            } else {
                phase = 3 * s * k / TSf;
            }

            // Random offsets.
            x += (s * pR * lw * std::fmod(q1, 100) / 100 / in_data->downsample_x.num - ((s * lw) / 2) * pR) *
                 std::cos(kTwoPi * phase);
            y += (s * pR * lh * std::fmod(q2, 100) / 100 / in_data->downsample_y.num - ((s * lh) / 2) * pR) *
                 std::sin(kTwoPi * phase);
            rot += s * rR * 720 * std::fmod(q2 * q1, 10000) / 10000;
            inv += sR * 10 * std::fmod(q4, 100) / 100;
            op = op + oR * op * std::fmod(q5, 100) / 100 - oR * 50;
            if (op >= 100) {
                op = 100;
            } else if (op <= 0) {
                op = 0;
            }

            // The output-to-brush matrix: the brush's centre lands on (x, y).
            PF_FloatMatrix M;
            SetIdentityMatrix(&M);
            TranslateMatrix(&M, x, y, 0, 0);
            RotateMatrix(&M, in_data, rot, 0, 0);
            ScaleMatrix(&M, inv, inv, 0, 0);
            TranslateMatrix(&M, (-lw) / 2, (-lh) / 2, 0, 0);

            PF_CompositeMode mode;
            mode.xfer = in.xfer;
            mode.rand_seed = 0;
            mode.opacity = static_cast<A_u_char>(static_cast<A_long>(op / 100 * 255));
            mode.rgb_only = 0;
            mode.opacitySu = static_cast<A_u_short>(static_cast<A_long>(op / 100 * 32768));

            const PF_LRect rect = CopyRect(x, y, inv, lw, lh);
            const PF_EffectWorld* source = fullRandom ? &held.copyBrush.u.ld : &held.brushWorld;

            if (pass.index == 0) {
                pass.matrices->push_back(M);
            } else if (drawable) {
                if (pass.index < 0) {
                    if (!err) {
                        err = suites.WorldTransformSuite1()->transform_world(
                            in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME,
                            source, &mode, nullptr, &M, 1, false, &rect, &held.accum);
                    }
                } else {
                    // Pair with pass 0's copy of the same rank. A copy pass 0
                    // did not have is drawn with its own matrix twice (no
                    // motion) rather than reading past the list.
                    PF_FloatMatrix pair[2];
                    pair[0] = pass.counter < pass.matrices->size() ? (*pass.matrices)[pass.counter] : M;
                    pair[1] = M;
                    if (!err) {
                        err = suites.WorldTransformSuite1()->transform_world(
                            in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME,
                            source, &mode, nullptr, pair, 2, false, &rect, &held.accum);
                    }
                }
                // A failed transform only loses this copy; the host's answer
                // here decides whether the render goes on.
                err = PF_ABORT(in_data);
                if (err) {
                    ReleaseHeld(in_data, out_data, suites, held, err);
                    return true;
                }
            }
            ++pass.counter;
            CheckinParam(in_data, held.copyBrush, held.copyBrushHeld, err);
        }
    }

    // After the grid.
    DisposeWorld(in_data, suites, held.matte, held.matteHeld, err);
    CheckinParam(in_data, held.brush, held.brushHeld, err);
    DisposeWorld(in_data, suites, held.brushWorld, held.brushWorldHeld, err);

    PF_Rect R0{0, 0, in_data->width, in_data->height};
    if (p[FILL_COMPOSITE_ON_ORIGINAL]->u.bd.value == 1) {
        PF_CompositeMode behind;
        behind.xfer = PF_Xfer_BEHIND;
        behind.rand_seed = 0;
        behind.opacity = 255;
        behind.rgb_only = 0;
        behind.opacitySu = 0x8000;
        if (!err) {
            err = suites.WorldTransformSuite1()->transfer_rect(
                in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &R0,
                &params[FILL_INPUT]->u.ld, &behind, nullptr, 0, 0, &held.accum);
        }
        if (AbortCheckKeepingError(in_data, err)) {
            ReleaseHeld(in_data, out_data, suites, held, err);
            return true;
        }
    }
    if (!err) {
        err = PF_COPY(&held.accum, output, nullptr, nullptr);
    }
    if (AbortCheckKeepingError(in_data, err)) {
        ReleaseHeld(in_data, out_data, suites, held, err);
        return true;
    }
    DisposeWorld(in_data, suites, held.accum, held.accumHeld, err);
    return false;
}

// Steps 5 to 9 for the chosen mask (its path checked out), then the grid.
// Returns true when the render ended inside (everything released).
bool DrawChosenMask(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_ParamDef* p[],
                    PF_LayerDef* output, AEGP_SuiteHandler& suites, Held& held, const Setup& setup,
                    Pass& pass, AEGP_LayerH effectLayer, AEGP_CompH comp, GridInput& grid, bool* drawn,
                    PF_Err& err)
{
    *drawn = false;
    const A_Time now{pass.time, in_data->time_scale};

    // The brush layer's id, in layer time.
    AEGP_LayerIDVal brushId = 0;
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effectH, FILL_BRUSH,
                                                                    &held.streams[0]);
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(
            pluginID, held.streams[0], AEGP_LTimeMode_LayerTime, &now, false, &held.values[0]);
        if (!err) {
            held.valueHeld[0] = true;
            brushId = held.values[0].val.layer_id;
        }
    }
    ReleaseStreams(suites, held, err);
    if (err || brushId <= 0) {
        return false;
    }
    *drawn = true;

    // The accumulation world and the brush layer with its timing.
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, output->width, output->height,
                                              setup.worldFlags, &held.accum);
        held.accumHeld = !err;
        if (!err && Deep(setup)) {
            err = PF_FILL(nullptr, nullptr, &held.accum);
        }
    }
    AEGP_LayerH brushLayer = nullptr;
    A_Time duration{0, 1};
    A_Time effectOffset{0, 1};
    A_Time brushOffset{0, 1};
    A_FpLong fps = 0;
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewEffectStreamByIndex(pluginID, held.effectH, FILL_BRUSH,
                                                                    &held.streams[0]);
    }
    if (!err) {
        // The layer choice does not change over time; the render time serves
        // for this comp-time read.
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(
            pluginID, held.streams[0], AEGP_LTimeMode_CompTime, &now, false, &held.values[0]);
        held.valueHeld[0] = !err;
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerFromLayerID(comp, held.values[0].val.layer_id, &brushLayer);
    }
    if (!err) {
        err = suites.LayerSuite13()->AEGP_GetLayerDuration(brushLayer, AEGP_LTimeMode_LayerTime, &duration);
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
    if (!err) {
        // In single precision, as the duration has always been rescaled.
        float f = static_cast<float>(duration.value) / static_cast<float>(duration.scale);
        f = f * static_cast<float>(in_data->time_scale);
        duration.value = TruncToInt(f);
        duration.scale = in_data->time_scale;
    }
    ReleaseStreams(suites, held, err);

    // The Frame selector's range follows the brush layer's length in frames.
    if (!err && duration.value != 0 && in_data->time_scale != 0) {
        const A_u_long frames =
            static_cast<A_u_long>(TruncToInt(fps)) * static_cast<A_u_long>(duration.value);
        const A_long last = static_cast<A_long>(frames / in_data->time_scale) - 1;
        PF_ParamDef* selector = p[FILL_FRAME_SELECTOR];
        if (last != selector->u.sd.valid_max) {
            selector->u.sd.slider_max = last;
            selector->u.sd.valid_max = last;
            if (!err) {
                err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, FILL_FRAME_SELECTOR,
                                                                  selector);
            }
        }
    }

    // The brush layer time "Time sampling: " picks.
    const double FS = p[FILL_FRAME_SELECTOR]->u.sd.value;
    const double t0 = FS * in_data->local_time_step - effectOffset.value + brushOffset.value;
    double sampleTime = t0;
    switch (p[FILL_TIME_SAMPLING]->u.pd.value) {
        case 2:
            sampleTime = t0 + pass.time;
            break;
        case 3:
            sampleTime = DurationRemainder(pass.time, duration.value);
            break;
        case 4:
            srand(static_cast<unsigned int>(TruncToInt(FS)));
            sampleTime =
                TruncToInt(DurationRemainder(WrapMul(rand(), in_data->local_time_step), duration.value));
            break;
        case 5:
            sampleTime =
                TruncToInt(DurationRemainder(WrapMul(rand(), in_data->local_time_step), duration.value));
            break;
        default:
            break;
    }

    // The brush checkout and its private copy.
    std::memset(&held.brush, 0, sizeof(held.brush));
    if (!err) {
        err = PF_CHECKOUT_PARAM(in_data, FILL_BRUSH, TruncToInt(sampleTime), in_data->time_step,
                                in_data->time_scale, &held.brush);
        held.brushHeld = !err;
    }
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, held.brush.u.ld.width,
                                              held.brush.u.ld.height, setup.worldFlags, &held.brushWorld);
        held.brushWorldHeld = !err;
        if (!err && Deep(setup)) {
            err = PF_FILL(nullptr, nullptr, &held.brushWorld);
        }
    }
    if (p[FILL_ALPHA_BOOST]->u.fs_d.value > 0) {
        AlphaBoostRefcon refcon;
        refcon.src = held.brush.u.ld;
        refcon.dst = held.brushWorld;
        refcon.amount = p[FILL_ALPHA_BOOST]->u.fs_d.value;
        if (!err) {
            err = suites.IterateSuite1()->AEGP_IterateGeneric(held.brush.u.ld.height, &refcon,
                                                              Deep(setup) ? AlphaBoost16 : AlphaBoost);
        }
    } else if (!err) {
        err = PF_COPY(&held.brush.u.ld, &held.brushWorld, nullptr, nullptr);
    }
    // A failure while reading or copying the brush leaves nothing to draw
    // from: the render ends with it (a cancel answered here still wins).
    if (AbortCheckKeepingError(in_data, err)) {
        ReleaseHeld(in_data, out_data, suites, held, err);
        return true;
    }

    // Grid extent and the mask's matte.
    grid.d = p[FILL_DISTANCE]->u.sd.value;
    grid.Wd = in_data->width + 2 * grid.d;
    const double Hd = in_data->height + 2 * grid.d;
    grid.count = grid.Wd * Hd / grid.d / grid.d;
    grid.duration = duration.value;
    grid.frameSelector = FS;
    grid.effectOffset = effectOffset.value;
    grid.brushOffset = brushOffset.value;

    const PF_Pixel white8{255, 255, 255, 255};
    const PF_Pixel16 white16{PF_MAX_CHAN16, PF_MAX_CHAN16, PF_MAX_CHAN16, PF_MAX_CHAN16};
    PF_Boolean inverted = false;
    PF_MaskMode maskMode = PF_MaskMode_NONE;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathIsInverted(in_data->effect_ref, held.pathId, &inverted);
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathGetMaskMode(in_data->effect_ref, held.pathId, &maskMode);
    }
    if (maskMode == PF_MaskMode_SUBTRACT) {
        inverted = inverted == 1 ? 0 : 1;
    }
    double featherX = 0, featherY = 0, maskOpacity = 0;
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewMaskStream(pluginID, held.maskH, AEGP_MaskStream_FEATHER,
                                                           &held.streams[0]);
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(
            pluginID, held.streams[0], AEGP_LTimeMode_LayerTime, &now, false, &held.values[0]);
        if (!err) {
            held.valueHeld[0] = true;
            featherX = held.values[0].val.two_d.x;
            featherY = held.values[0].val.two_d.y;
        }
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewMaskStream(pluginID, held.maskH, AEGP_MaskStream_OPACITY,
                                                           &held.streams[1]);
    }
    if (!err) {
        err = suites.StreamSuite9()->AEGP_GetNewStreamValue(
            pluginID, held.streams[1], AEGP_LTimeMode_LayerTime, &now, false, &held.values[1]);
        if (!err) {
            held.valueHeld[1] = true;
            maskOpacity = held.values[1].val.one_d;
        }
    }
    const double dsx = static_cast<double>(in_data->downsample_x.num) / in_data->downsample_x.den;
    const double dsy = static_cast<double>(in_data->downsample_y.num) / in_data->downsample_y.den;
    if (!err) {
        err = suites.WorldSuite1()->new_world(in_data->effect_ref, output->width, output->height,
                                              setup.worldFlags, &held.matte);
        held.matteHeld = !err;
    }
    if (!err) {
        if (!Deep(setup)) {
            err = suites.FillMatteSuite2()->fill(in_data->effect_ref, &white8, nullptr, &held.matte);
        } else {
            err = suites.FillMatteSuite2()->fill16(in_data->effect_ref, &white16, nullptr, &held.matte);
        }
    }
    if (!err) {
        err = held.maskSuite->MaskWorldWithPath(in_data->effect_ref, &held.path, featherX * dsx,
                                                featherY * dsy, inverted, maskOpacity / 100, in_data->quality,
                                                &held.matte, &in_data->extent_hint);
    }
    // Feather value, opacity value, feather stream, opacity stream.
    ReleaseStreams(suites, held, err);
    // Without its matte the mask cannot be filled: the render ends with the
    // error rather than drawing nothing and reporting success.
    if (err) {
        ReleaseHeld(in_data, out_data, suites, held, err);
        return true;
    }

    return DrawGrid(in_data, out_data, params, p, output, suites, held, setup, pass, grid, err);
}

// The mask loop of one render body: finds the mask "Mask Path 1" names and
// fills it. Returns true when the render ended inside.
bool FillMasks(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_ParamDef* p[],
               PF_LayerDef* output, AEGP_SuiteHandler& suites, Held& held, const Setup& setup, Pass& pass,
               GridInput& grid, PF_Err& err)
{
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
    const PF_PathID wanted = p[FILL_MASK_PATH]->u.path_d.path_id;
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
            const A_long blend = p[FILL_BLENDING_MODE]->u.pd.value;
            grid.xfer = blend > 16 ? blend + 6 : blend;
            held.pathId = wanted;
            if (!err) {
                err = suites.PathQuerySuite1()->PF_CheckoutPath(in_data->effect_ref, wanted, pass.time,
                                                                in_data->time_step, in_data->time_scale,
                                                                &held.path);
                held.pathHeld = !err;
            }
            bool drawn = false;
            if (DrawChosenMask(in_data, out_data, params, p, output, suites, held, setup, pass, effectLayer,
                               comp, grid, &drawn, err)) {
                return true;
            }
            if (drawn) {
                i = numMasks;  // only the first matching mask is filled
            }
            CheckinPath(in_data, suites, held, err);
        }
        DisposeMask(suites, held, err);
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

    held.effectH = nullptr;
    if (!err) {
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

// The tail of both renderers: the effect handle and the mask suite go back.
void TearDown(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Held& held, PF_Err& err)
{
    DisposeEffect(suites, held, err);
    ReleaseMaskSuite(in_data, out_data, held, err);
}

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    PF_Err err = PF_Err_NONE;
    Held held;
    try {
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
        } else if (FillMasks(in_data, out_data, params, params, output, suites, held, setup, pass, grid,
                             err)) {
            return err;
        }
        TearDown(in_data, out_data, suites, held, err);
    } catch (PF_Err& thrown) {
        // A suite the host would not give in the middle of the render: give
        // back everything held before the error leaves.
        if (!err) {
            err = thrown;
        }
        ReleaseHeld(in_data, out_data, suites, held, err);
    }
    return err;
}

PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    PF_Err err = PF_Err_NONE;
    Held held;
    std::vector<PF_FloatMatrix> matrices;
    PF_ParamDef copies[FILL_NUM_PARAMS];
    PF_ParamDef* copyPtrs[FILL_NUM_PARAMS];
    bool copyHeld[FILL_NUM_PARAMS] = {};
    for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
        copyPtrs[j] = &copies[j];
    }
    const auto checkinCopies = [&] {
        for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
            bool heldFlag = copyHeld[j];
            CheckinParam(in_data, copies[j], heldFlag, err);
            copyHeld[j] = heldFlag;
        }
    };

    try {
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
                pass.counter = 0;
                pass.time = TruncToInt(in_data->current_time +
                                       static_cast<double>(setup.ts) * amount / 360 * (passIndex - 1));

                for (int j = 0; j < FILL_NUM_PARAMS; ++j) {
                    std::memset(&copies[j], 0, sizeof(copies[j]));
                    if (!err) {
                        err = PF_CHECKOUT_PARAM(in_data, j, pass.time, in_data->time_step,
                                                in_data->time_scale, &copies[j]);
                        copyHeld[j] = !err;
                    }
                }

                GridInput grid;
                SeedGenerator(out_data, copyPtrs, pass.time, setup.ts, grid.r, &grid.step);
                if (FillMasks(in_data, out_data, params, copyPtrs, output, suites, held, setup, pass, grid,
                              err)) {
                    checkinCopies();
                    return err;
                }
                checkinCopies();
            }
        }
        TearDown(in_data, out_data, suites, held, err);
    } catch (PF_Err& thrown) {
        if (!err) {
            err = thrown;
        }
        ReleaseHeld(in_data, out_data, suites, held, err);
        checkinCopies();
    }
    return err;
}
