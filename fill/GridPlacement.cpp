// The fill's grid: cells k·d along a line folded at the grid's width, turned
// about the mask's centre or the anchor, and on every cell whose matte alpha
// is not 0 up to "Repeat brush in place" copies. Each copy's place, rotation,
// inverse scale and opacity follow the matte alpha through the gamma curves
// and its own random draws; the output-to-brush matrix, composite mode and
// rect then go to the compositing stage.
//
// Every copy reseeds the generator, so its values depend only on the cell,
// the repeat and the time-step index; the order of the draws within a copy
// is part of the picture.
#include "RenderStages.h"

#include "toolkit/Easing.h"
#include "toolkit/MatrixBuilders.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fill_render {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

// How the grid is turned, fixed for one grid.
struct GridTurn {
    double cosG = 1, sinG = 0;
    bool followMask = false;
    PF_LRect extent{};                // the mask's bounds, when following the mask
    A_long anchorX = 0, anchorY = 0;  // whole pixels
};

// What a copy looks like before its random offsets.
struct CopyLook {
    double rot = 0;  // degrees
    double inv = 0;  // brush pixels per output pixel
    double op = 0;   // percent
};

// How much of each random draw a copy takes, after "Follow alpha".
struct RandomAmounts {
    double rR = 0, pR = 0, sR = 0, oR = 0;
};

A_long CopySeed(A_long K, A_long rep, const A_long r[3], A_long step)
{
    return WrapAdd(WrapAdd(WrapMul(WrapMul(K, K), r[0]), WrapMul(WrapMul(WrapMul(K, rep), rep), r[1])),
                   WrapMul(step, r[2]));
}

void DrawFive(double q[5])
{
    for (int i = 0; i < 5; ++i) {
        q[i] = rand() % 99 + 1;
    }
}

// The copy's five draws q1..q5. With "Time step" above 1 and "Interpolate"
// on, the draws of the next time-step index are blended in; the generator is
// left on the copy's own sequence, for the draws of "Full random".
void CopyDraws(const RenderCall& call, const GridInput& in, double k, A_long rep, double q[5])
{
    const A_long TS = call.p[FILL_TIME_STEP]->u.sd.value;
    const A_long K = TruncToInt(k + 1);
    const A_long seed = CopySeed(K, rep, in.r, in.step);
    srand(static_cast<unsigned int>(seed));
    DrawFive(q);

    if (TS > 1 && call.p[FILL_INTERPOLATE]->u.bd.value != 0) {
        const A_long T = call.pass.time;
        const A_long phaseI = IntDiv(T, call.in_data->local_time_step) % TS;
        const A_long stepNext = IntDiv(WrapAdd(IntDiv(T, call.setup.ts), TS), TS);
        srand(static_cast<unsigned int>(CopySeed(K, rep, in.r, stepNext)));
        double qNext[5];
        DrawFive(qNext);
        srand(static_cast<unsigned int>(seed));
        // phaseI / TS is a division of ints, as it has always been: the
        // blend weight is 0 and the draws above only move the generator.
        for (int i = 0; i < 5; ++i) {
            q[i] = Cosine_Interpolate(q[i], qNext[i], phaseI / TS);
        }
    }
}

GridTurn TurnOf(const RenderCall& call)
{
    GridTurn turn;
    const double g = call.p[FILL_GRID_ANGLE]->u.ad.value * kDegreesToRadians / 65536;
    turn.cosG = std::cos(g);
    turn.sinG = std::sin(g);
    turn.followMask = call.p[FILL_FOLLOW_MASK]->u.bd.value != 0;
    // Read after MaskWorldWithPath wrote the mask's bounds into it.
    turn.extent = call.in_data->extent_hint;
    // Whole pixels: the anchor's 16.16 value divided as an int.
    turn.anchorX = call.p[FILL_ANCHOR]->u.td.x_value / 65536;
    turn.anchorY = call.p[FILL_ANCHOR]->u.td.y_value / 65536;
    return turn;
}

// Cell k: the points k·d of a line folded at Wd, turned about the grid's
// centre (the mask's, or the anchor).
void CellCentre(const RenderCall& call, const GridInput& in, const GridTurn& turn, double k, double* px,
                double* py)
{
    const double d = in.d;
    const PF_LRect& e = turn.extent;
    double x = std::floor(std::fmod(k * d, in.Wd) / d) * d / call.in_data->downsample_x.den;
    double y = std::floor(k * d / in.Wd) * d / call.in_data->downsample_y.den;
    if (turn.followMask) {
        x -= std::floor((e.left + e.right) / d) * d / 2;
        y -= std::floor((e.top + e.bottom) / d) * d / 2;
    } else {
        x -= turn.anchorX;
        y -= turn.anchorY;
    }
    const double xt = x * turn.cosG - y * turn.sinG;
    const double yt = x * turn.sinG + y * turn.cosG;
    x = xt;
    y = yt;
    if (turn.followMask) {
        x += (e.left + e.right) / 2;
        y += (e.top + e.bottom) / 2;
    } else {
        x += turn.anchorX;
        y += turn.anchorY;
    }
    *px = x;
    *py = y;
}

// The matte's alpha at (x, y), nearest sample. Fields of the sampling block
// not named stay zero: samp_behave ZERO, so cells outside the matte (the
// grid's margin) read alpha 0 and draw nothing.
double MatteAlpha(const RenderCall& call, double x, double y, PF_Err& err)
{
    PF_SampPB samp;
    std::memset(&samp, 0, sizeof(samp));
    samp.x_radius = 1;
    samp.y_radius = 1;
    samp.src = &call.held.matte;
    const PF_Fixed sx = static_cast<PF_Fixed>(static_cast<A_u_long>(TruncToInt(x)) * 65536u);
    const PF_Fixed sy = static_cast<PF_Fixed>(static_cast<A_u_long>(TruncToInt(y)) * 65536u);
    double a = 0;
    if (!err) {
        if (!Deep(call.setup)) {
            PF_Pixel pixel{};
            err = call.suites.Sampling8Suite1()->nn_sample(call.in_data->effect_ref, sx, sy, &samp, &pixel);
            a = pixel.alpha;
        } else {
            PF_Pixel16 pixel{};
            err =
                call.suites.Sampling16Suite1()->nn_sample16(call.in_data->effect_ref, sx, sy, &samp, &pixel);
            a = pixel.alpha;
        }
    }
    return a;
}

// The "Follow alpha" curve: pow(a / max, sqrt(G)) x max.
double AlphaCurve(double a, double maxc, double gamma)
{
    return std::pow(a / maxc, std::sqrt(gamma)) * maxc;
}
bool CurveApplies(double F, double maxc)
{
    return F > 0.0001 && F <= maxc;
}

// Base values and the "Follow alpha" curves. The rotation is read in whole
// degrees (a division of ints).
CopyLook LookAt(PF_ParamDef* p[], double a, double maxc)
{
    CopyLook look;
    look.rot = p[FILL_ROTATION]->u.ad.value / 65536;
    look.inv = p[FILL_SCALE]->u.fs_d.value > 0.001 ? 100 / p[FILL_SCALE]->u.fs_d.value : 100000;
    look.op = p[FILL_OPACITY]->u.fs_d.value;
    if (p[FILL_ROTATION_FOLLOW_ALPHA]->u.bd.value) {
        const double F = AlphaCurve(a, maxc, p[FILL_ROTATION_GAMMA]->u.fs_d.value);
        if (CurveApplies(F, maxc)) {
            look.rot = look.rot * F / maxc;
        }
    }
    if (p[FILL_SCALE_FOLLOW_ALPHA]->u.bd.value) {
        const double F = AlphaCurve(a, maxc, p[FILL_SCALE_GAMMA]->u.fs_d.value);
        if (CurveApplies(F, maxc)) {
            look.inv = look.inv / (F / maxc);
        } else {
            look.inv = 100000;
        }
    }
    if (p[FILL_OPACITY_FOLLOW_ALPHA]->u.bd.value) {
        const double F = AlphaCurve(a, maxc, p[FILL_OPACITY_GAMMA]->u.fs_d.value);
        if (CurveApplies(F, maxc)) {
            look.op = look.op * F / maxc;
        }
    }
    return look;
}

RandomAmounts AmountsAt(PF_ParamDef* p[], double a, double maxc)
{
    RandomAmounts r;
    r.rR = p[FILL_ROTATION_RANDOM]->u.fs_d.value / 100;
    if (p[FILL_ROTATION_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
        r.rR *= a / maxc;
    }
    r.pR = p[FILL_POSITION_RANDOM]->u.fs_d.value / 100;
    if (p[FILL_POSITION_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
        const double F = AlphaCurve(a, maxc, p[FILL_POSITION_GAMMA]->u.fs_d.value);
        if (CurveApplies(F, maxc)) {
            r.pR *= F / maxc;
        } else {
            r.pR *= a / maxc;
        }
    }
    r.sR = p[FILL_SCALE_RANDOM]->u.fs_d.value / 100;
    if (p[FILL_SCALE_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
        r.sR *= a / maxc;
    }
    r.oR = p[FILL_OPACITY_RANDOM]->u.fs_d.value / 100;
    if (p[FILL_OPACITY_RANDOM_FOLLOW_ALPHA]->u.bd.value) {
        r.oR *= a / maxc;
    }
    return r;
}

// The phase of the position random: the copies of a cell swing to either
// side as the sign s alternates with the repeat.
double PositionPhase(const RenderCall& call, double k, A_long s)
{
    const A_long TS = call.p[FILL_TIME_STEP]->u.sd.value;
    const double TSf = TS > 0.000001 ? TS : 0.000001;
    if (call.p[FILL_INTERPOLATE]->u.bd.value != 0) {
        // With "Time step" 0 the remainder by 0 has no value: phase 0.
        return TS != 0 ? std::fmod((IntDiv(call.pass.time, call.in_data->local_time_step) + 30 * s * k) / 10,
                                   static_cast<double>(TS)) /
                             TSf
                       : 0.0;
    }
    return 3 * s * k / TSf;
}

// The random offsets of position, rotation, inverse scale and opacity; the
// opacity is then kept within 0..100.
void ApplyRandoms(const RenderCall& call, const double q[5], const RandomAmounts& r, double k, A_long rep,
                  A_long lw, A_long lh, double* x, double* y, CopyLook* look)
{
    const PF_InData* in_data = call.in_data;
    const double q1 = q[0], q2 = q[1], q4 = q[3], q5 = q[4];
    const A_long s = (rep % 2 != 0) ? 1 : -1;
    const double phase = PositionPhase(call, k, s);

    *x += (s * r.pR * lw * std::fmod(q1, 100) / 100 / in_data->downsample_x.num - ((s * lw) / 2) * r.pR) *
          std::cos(kTwoPi * phase);
    *y += (s * r.pR * lh * std::fmod(q2, 100) / 100 / in_data->downsample_y.num - ((s * lh) / 2) * r.pR) *
          std::sin(kTwoPi * phase);
    look->rot += s * r.rR * 720 * std::fmod(q2 * q1, 10000) / 10000;
    look->inv += r.sR * 10 * std::fmod(q4, 100) / 100;
    look->op = look->op + r.oR * look->op * std::fmod(q5, 100) / 100 - r.oR * 50;
    if (look->op >= 100) {
        look->op = 100;
    } else if (look->op <= 0) {
        look->op = 0;
    }
}

// The output-to-brush matrix: the brush's centre lands on (x, y).
PF_FloatMatrix CopyMatrix(PF_InData* in_data, double x, double y, const CopyLook& look, A_long lw, A_long lh)
{
    PF_FloatMatrix M;
    SetIdentityMatrix(&M);
    TranslateMatrix(&M, x, y, 0, 0);
    RotateMatrix(&M, in_data, look.rot, 0, 0);
    ScaleMatrix(&M, look.inv, look.inv, 0, 0);
    TranslateMatrix(&M, (-lw) / 2, (-lh) / 2, 0, 0);
    return M;
}

PF_CompositeMode CopyMode(PF_TransferMode xfer, double op)
{
    PF_CompositeMode mode;
    mode.xfer = xfer;
    mode.rand_seed = 0;
    mode.opacity = static_cast<A_u_char>(static_cast<A_long>(op / 100 * 255));
    mode.rgb_only = 0;
    mode.opacitySu = static_cast<A_u_short>(static_cast<A_long>(op / 100 * 32768));
    return mode;
}

// The square the transform may touch, about two thirds of the larger brush
// side at the copy's scale, with the 16-bit cuts the copy rect has always
// had.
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

}  // namespace

bool DrawGrid(const RenderCall& call, const GridInput& in, PF_Err& err)
{
    Held& held = call.held;
    const double maxc = call.setup.channelMax;
    const A_long lw = held.brush.u.ld.width;
    const A_long lh = held.brush.u.ld.height;
    const bool fullRandom = call.p[FILL_TIME_SAMPLING]->u.pd.value == kFullRandom;
    const GridTurn turn = TurnOf(call);

    for (double k = 0; k <= in.count; k += 1.0) {
        for (A_long rep = 1; rep <= call.p[FILL_REPEAT_IN_PLACE]->u.sd.value; ++rep) {
            double q[5];
            CopyDraws(call, in, k, rep, q);

            double x = 0, y = 0;
            CellCentre(call, in, turn, k, &x, &y);
            const double a = MatteAlpha(call, x, y, err);
            // Without a matte sample no later copy can be placed; the render
            // ends with the sampling error instead of reporting a half-drawn
            // frame as a success.
            if (EndsOnError(call, err)) {
                return true;
            }
            if (a == 0) {
                continue;
            }
            CopyLook look = LookAt(call.p, a, maxc);

            if (fullRandom && CheckoutCopyBrush(call, in, k, err)) {
                return true;
            }

            ApplyRandoms(call, q, AmountsAt(call.p, a, maxc), k, rep, lw, lh, &x, &y, &look);
            const PF_FloatMatrix M = CopyMatrix(call.in_data, x, y, look, lw, lh);
            if (DrawCopy(call, M, CopyMode(in.xfer, look.op), CopyRect(x, y, look.inv, lw, lh), err)) {
                return true;
            }
            CheckinParam(call.in_data, held.copyBrush, held.copyBrushHeld, err);
        }
    }
    return FinishMask(call, err);
}

}  // namespace fill_render
