// Placement along the path: for one mask, "Repetition" copies spread from
// "Start point" to "End point" of the path, each with its position, rotation,
// scale, opacity and depth, blended from start, middle and end values, the
// per-point values of its segment and seeded randomness; projected through
// the camera record; then handed to the compositing stage.
#include "Placement.h"
#include "RenderStages.h"
#include "TotalLength.h"

#include "toolkit/Easing.h"
#include "toolkit/Int32Arithmetic.h"
#include "toolkit/MatrixBuilders.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace stroke_render {
namespace {

constexpr A_long kPathFrequency = 100;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;

// What stays the same for every copy of one mask.
struct MaskPlacement {
    PF_ParamDef** p = nullptr;
    PF_PathOutlinePtr path = nullptr;
    A_long numSegments = 0;
    A_long T = 0;
    A_long lts = 0;
    A_long sampling = 0;
    bool perCopyBrush = false;
    A_long W = 0, H = 0;  // the brush's size
    unsigned char useCosine = 0;
    A_u_long denX = 1, denY = 1;
    A_long D = 1;
    double R1 = 0;  // "Repetition" - 1
    double revealStart = 0, revealEnd = 0;
};

// One copy as its values are worked out, in the order of the steps below.
struct CopyPlace {
    double j = 0;  // copy index
    double f = 0;  // index fraction 0..1
    A_long copyStartOffset = 0;
    double L = 0;  // path length
    double t = 0;  // position along the path, then within segment s
    double E = 0, S = 0;
    A_long s = 0;  // segment
    double u = 0;  // fraction of segment s
    A_long copySampleTime = 0;
    double q1 = 0, q2 = 0, q4 = 0, q5 = 0;
    double rot = 0, op = 0, sc = 0, ax = 0, ay = 0, Zp = 0;
    A_long A = 0;  // the anchor's reach, widening the copy rect
    double x = 0, y = 0, dx = 0, dy = 0;
    double deg = 0, k = 0, d = 0;
    PF_FloatMatrix matrix{};
};

MaskPlacement PlacementOf(PF_InData* in_data, PF_ParamDef* params[], const Body& body, const Held& held,
                          A_long numSegments)
{
    MaskPlacement m;
    m.p = body.p;
    m.path = held.path;
    m.numSegments = numSegments;
    m.T = body.time;
    m.lts = in_data->local_time_step;
    m.sampling = m.p[QUILLET_TIME_SAMPLING]->u.pd.value;
    m.perCopyBrush = m.sampling >= kFullRandom && m.sampling <= kLoopRandomStart;
    m.W = held.brush.u.ld.width;
    m.H = held.brush.u.ld.height;
    m.useCosine = static_cast<unsigned char>(m.p[QUILLET_USE_COSINE]->u.bd.value & 0xFF);
    // A downsampling denominator of 0 would be no resolution at all; it is
    // read as full resolution rather than divided by.
    m.denX = in_data->downsample_x.den != 0 ? in_data->downsample_x.den : 1;
    m.denY = in_data->downsample_y.den != 0 ? in_data->downsample_y.den : 1;
    m.D = static_cast<A_long>(65536u / m.denX) != 0 ? static_cast<A_long>(65536u / m.denX) : 1;
    // Read from the host's array in both renderers, so that both passes of
    // RenderMB place and hide the same copies.
    m.R1 = static_cast<double>(params[QUILLET_REPETITION]->u.sd.value) - 1;
    m.revealStart = params[QUILLET_REVEAL_START]->u.fs_d.value;
    m.revealEnd = params[QUILLET_REVEAL_END]->u.fs_d.value;
    return m;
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

// One path call of the copy loop, with its prepared segment cleaned up
// whatever happens after the preparation. Returns the segment's length.
double SegmentLength(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_PathOutlinePtr path, A_long seg,
                     PF_Err& err)
{
    PF_PathSegPrepPtr prep = nullptr;
    double length = 0;
    bool prepared = false;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathPrepareSegLength(in_data->effect_ref, path, seg, kPathFrequency,
                                                               &prep);
        prepared = !err;
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathGetSegLength(in_data->effect_ref, path, seg, &prep, &length);
    }
    if (prepared) {
        Release(err, [&] {
            return suites.PathDataSuite1()->PF_PathCleanupSegLength(in_data->effect_ref, path, seg, &prep);
        });
    }
    return length;
}

// Reveal: false for a copy outside "Reveal start".."Reveal end". With one
// copy the fraction is not a number and passes both tests.
bool Revealed(const MaskPlacement& m, CopyPlace& c)
{
    const double f = c.j / m.R1;
    if (m.revealStart * 0.01 > f || f > m.revealEnd * 0.01 || (m.revealStart == 0 && m.revealEnd == 0)) {
        return false;
    }
    c.f = m.R1 > 0 ? c.j / m.R1 : 0;
    return true;
}

// The path's whole length, kept for "Set length".
Flow MeasurePath(PF_InData* in_data, AEGP_SuiteHandler& suites, const MaskPlacement& m, CopyPlace& c,
                 PF_Err& err)
{
    c.s = m.numSegments - 1;
    c.L = 0;
    for (A_long i = 0; i < m.numSegments; ++i) {
        c.L += SegmentLength(in_data, suites, m.path, i, err);
        const Flow flow = CheckCancel(in_data, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    TOTAL_LENGTH.store(static_cast<float>(c.L * m.denX), std::memory_order_relaxed);
    return Flow::Next;
}

// "Relative position": the fraction eased by the scales' Bezier influences.
Flow RelativePosition(PF_InData* in_data, const MaskPlacement& m, CopyPlace& c, PF_Err& err)
{
    PF_ParamDef** p = m.p;
    const double sA = p[QUILLET_SCALE_START]->u.fs_d.value;
    const double sB = p[QUILLET_SCALE_MIDDLE]->u.fs_d.value;
    const double sC = p[QUILLET_SCALE_END]->u.fs_d.value;
    const double f = c.f;
    c.t = f;
    if (p[QUILLET_RELATIVE_POSITION]->u.bd.value != 1) {
        return Flow::Next;
    }
    const double iA = p[QUILLET_OUT_INFLUENCE_START]->u.fs_d.value / 100;
    const double iB = p[QUILLET_IN_INFLUENCE_MIDDLE]->u.fs_d.value / 100;
    const double iC = p[QUILLET_OUT_INFLUENCE_MIDDLE]->u.fs_d.value / 100;
    const double iD = p[QUILLET_IN_INFLUENCE_END]->u.fs_d.value / 100;
    const double B1 = Bezier(f, sA / (sA + sB + 100) * iA, 1 - sB / (sA + sB + 100) * iB);
    const double B2 = Bezier(f, sB / (sB + sC + 100) * iC, 1 - sC / (sB + sC + 100) * iD);
    c.t = B1 * (1 - f) + B2 * f;
    return CheckCancel(in_data, err);
}

// "Start point", "End point" and "Offset" map the position onto the path.
Flow StartEndOffset(PF_InData* in_data, const MaskPlacement& m, CopyPlace& c, PF_Err& err)
{
    PF_ParamDef** p = m.p;
    c.S = p[QUILLET_START_POINT]->u.fs_d.value;
    c.E = p[QUILLET_END_POINT]->u.fs_d.value;
    double t = c.S / 100 + c.t * (c.E - c.S) / 100;
    t = t + static_cast<double>(p[QUILLET_OFFSET]->u.ad.value) / 65536 / 360;
    c.t = static_cast<double>(std::fmod(static_cast<float>(t), 1.0001f));
    return CheckCancel(in_data, err);
}

// The segment the position falls in, and the fraction u within it.
Flow FindSegment(PF_InData* in_data, AEGP_SuiteHandler& suites, const MaskPlacement& m, CopyPlace& c,
                 PF_Err& err)
{
    double t = c.t;
    if (c.L > 0) {
        double C = 0;
        for (A_long i = 0; i < m.numSegments; ++i) {
            const double l = SegmentLength(in_data, suites, m.path, i, err);
            C = C + l;
            const Flow flow = CheckCancel(in_data, err);
            if (flow != Flow::Next) {
                return flow;
            }
            if (C >= t * c.L) {
                c.s = i;
                t = t - (C - l) / c.L;
                // A segment of length 0 has only its start to offer.
                t = l != 0 ? t * (c.L / l) : 0.0;
                break;
            }
        }
    }
    c.u = t;
    return Flow::Next;
}

// The brush time of a copy under the per-copy samplings.
void PerCopyBrushTime(PF_InData* in_data, const MaskPlacement& m, const BrushTiming& timing, CopyPlace& c)
{
    if (!m.perCopyBrush) {
        return;
    }
    const A_long lts = m.lts;
    const double FS = timing.FS;
    double tc =
        m.R1 > 0 ? ((static_cast<double>(lts) * c.j) / m.R1) * FS : (static_cast<double>(lts) * c.j) * FS;
    if (m.sampling == kFullRandom) {
        const A_long a = rand();
        tc = tc * a;
        const double b = DurationRemainder(tc * lts, timing.v);
        const A_long r = rand();
        tc = DurationRemainder(b + WrapMul(r, lts), timing.v);
    } else if (m.sampling == kFromZeroToSelectionLoop) {
        tc = DurationRemainder(tc, timing.v);
    }
    tc = tc - WrapSub(timing.effectOffset, timing.brushOffset);
    if (m.sampling == kLoopRandomStart) {
        const double now = static_cast<double>(WrapAdd(in_data->current_time, c.copyStartOffset));
        c.copySampleTime =
            TruncToInt(DurationRemainder(now, timing.v) - timing.effectOffset + timing.brushOffset);
    } else {
        c.copySampleTime = TruncToInt(tc);
    }
}

// Five random values, reseeded per copy; with "Interpolate" on and a time
// step above 1, eased toward the next step's values.
void CopyRandoms(const Setup& setup, const Body& body, const MaskPlacement& m, CopyPlace& c)
{
    PF_ParamDef** p = m.p;
    const A_long jj = TruncToInt(c.j + 1);
    const A_long copySeed = WrapAdd(WrapMul(WrapMul(jj, jj), body.r1), WrapMul(body.step, body.r3));
    srand(static_cast<unsigned int>(copySeed));
    double q[5];
    for (double& qi : q) {
        qi = rand() % 99 + 1;
    }
    const A_long TS = p[QUILLET_TIME_STEP]->u.sd.value;
    if (TS > 1 && p[QUILLET_INTERPOLATE]->u.bd.value == 1) {
        const double phase = IntMod(IntDiv(m.T, m.lts), TS);
        const A_long next = IntDiv(WrapAdd(IntDiv(m.T, setup.ts), TS), TS);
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
    c.q1 = q[0];
    c.q2 = q[1];
    c.q4 = q[3];
    c.q5 = q[4];
}

// Rotation, opacity, scale and anchor blended from start through middle to
// end at the index fraction ("Squash & Stretch" thins the middle scale).
void BlendedValues(const MaskPlacement& m, Body& body, CopyPlace& c, A_long& maxScale)
{
    PF_ParamDef** p = m.p;
    const double f = c.f;
    c.rot = mixThree(p[QUILLET_ROTATION_START]->u.ad.value, p[QUILLET_ROTATION_MIDDLE]->u.ad.value,
                     p[QUILLET_ROTATION_END]->u.ad.value, f, m.useCosine);
    c.op = mixThree(p[QUILLET_OPACITY_START]->u.fs_d.value, p[QUILLET_OPACITY_MIDDLE]->u.fs_d.value,
                    p[QUILLET_OPACITY_END]->u.fs_d.value, f, m.useCosine);

    const double Lr = p[QUILLET_LENGTH_REFERENCE]->u.fs_d.value;
    if (p[QUILLET_LENGTH_MODE]->u.pd.value == QUILLET_LENGTH_SQUASH && Lr > 0) {
        const float ratio = static_cast<float>(TOTAL_LENGTH.load(std::memory_order_relaxed) / Lr);
        const float pc = static_cast<float>(ratio * std::fabs(c.E - c.S) / 100);
        float g = static_cast<float>(p[QUILLET_SQUASH_FACTOR]->u.fs_d.value * (1.0f - pc) + pc);
        if (g == 0.0f) {
            g = 0.001f;
        }
        body.squash = pc / g;
        if (body.squash < 0.1f) {
            body.squash = 0.1f;
        }
    }

    const double sA = p[QUILLET_SCALE_START]->u.fs_d.value;
    const double sB = p[QUILLET_SCALE_MIDDLE]->u.fs_d.value;
    const double sC = p[QUILLET_SCALE_END]->u.fs_d.value;
    c.sc = mixThree(sA, sB / body.squash, sC, f, m.useCosine);
    if (c.sc > maxScale) {
        maxScale = TruncToInt(c.sc);
    }

    c.ax = mixThree(p[QUILLET_ANCHOR_START]->u.td.x_value, p[QUILLET_ANCHOR_MIDDLE]->u.td.x_value,
                    p[QUILLET_ANCHOR_END]->u.td.x_value, f, m.useCosine);
    c.ay = mixThree(p[QUILLET_ANCHOR_START]->u.td.y_value, p[QUILLET_ANCHOR_MIDDLE]->u.td.y_value,
                    p[QUILLET_ANCHOR_END]->u.td.y_value, f, m.useCosine);
    c.ax = c.ax / m.D;
    c.ay = c.ay / m.D;
}

// The per-point values of the two points around segment s, weighted by u.
void PerPointValues(const MaskPlacement& m, CopyPlace& c)
{
    PF_ParamDef** p = m.p;
    const double u = c.u;
    const A_long D = m.D;
    const A_long n1 = c.s + 1;
    const A_long n2 = c.s + 2;
    c.rot = c.rot + PointParam(p, n1, QUILLET_POINT_ROTATION)->u.ad.value * (1 - u) +
            PointParam(p, n2, QUILLET_POINT_ROTATION)->u.ad.value * u;
    c.op = c.op *
           (PointParam(p, n1, QUILLET_POINT_OPACITY)->u.fs_d.value * (1 - u) +
            PointParam(p, n2, QUILLET_POINT_OPACITY)->u.fs_d.value * u) /
           100;
    c.sc = c.sc *
           (PointParam(p, n1, QUILLET_POINT_SCALE)->u.fs_d.value * (1 - u) +
            PointParam(p, n2, QUILLET_POINT_SCALE)->u.fs_d.value * u) /
           100;
    c.ax = c.ax + (PointParam(p, n1, QUILLET_POINT_ANCHOR)->u.td.x_value / D) * (1 - u) +
           (PointParam(p, n2, QUILLET_POINT_ANCHOR)->u.td.x_value / D) * u;
    c.ay = c.ay + (PointParam(p, n1, QUILLET_POINT_ANCHOR)->u.td.y_value / D) * (1 - u) +
           (PointParam(p, n2, QUILLET_POINT_ANCHOR)->u.td.y_value / D) * u;
    c.ax = c.ax / m.denX;
    c.ay = c.ay / m.denY;
    c.Zp = PointParam(p, n1, QUILLET_POINT_Z)->u.fs_d.value * (1 - u) +
           PointParam(p, n2, QUILLET_POINT_Z)->u.fs_d.value * u;
    c.A = TruncToInt(std::fabs(c.ax) > std::fabs(c.ay) ? std::fabs(c.ax) : std::fabs(c.ay));
}

// The point at u along segment s and the path's tangent there.
Flow PointAndTangent(PF_InData* in_data, AEGP_SuiteHandler& suites, const MaskPlacement& m, CopyPlace& c,
                     PF_Err& err)
{
    PF_PathSegPrepPtr prep = nullptr;
    bool prepared = false;
    double l = 0;
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathPrepareSegLength(in_data->effect_ref, m.path, c.s,
                                                               kPathFrequency, &prep);
        prepared = !err;
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathGetSegLength(in_data->effect_ref, m.path, c.s, &prep, &l);
    }
    if (!err) {
        err = suites.PathDataSuite1()->PF_PathEvalSegLengthDeriv1(in_data->effect_ref, m.path, &prep, c.s,
                                                                  c.u * l, &c.x, &c.y, &c.dx, &c.dy);
    }
    if (prepared) {
        Release(err, [&] {
            return suites.PathDataSuite1()->PF_PathCleanupSegLength(in_data->effect_ref, m.path, c.s, &prep);
        });
    }
    return CheckCancel(in_data, err);
}

// Depth, rotation, inverse scale and the random offsets; then the projection
// through the camera record, whose depth factor scales the copy.
void OrientAndProject(PF_InData* in_data, const Body& body, const MaskPlacement& m, CopyPlace& c)
{
    PF_ParamDef** p = m.p;
    const double Z = c.Zp + mixThree(p[QUILLET_Z_START]->u.fs_d.value, p[QUILLET_Z_MIDDLE]->u.fs_d.value,
                                     p[QUILLET_Z_END]->u.fs_d.value, c.f, m.useCosine);
    c.deg = p[QUILLET_AUTO_ORIENT]->u.bd.value == 1
                ? std::atan2(c.dy, c.dx) / kDegreesToRadians + c.rot / 65536
                : c.rot / 65536;

    const double q1 = c.q1, q2 = c.q2, q4 = c.q4, q5 = c.q5;
    const A_long W = m.W, H = m.H;
    c.k = 100 / c.sc;
    const double rR = p[QUILLET_ROTATION_RANDOM]->u.fs_d.value / 100;
    double pR = p[QUILLET_POSITION_RANDOM]->u.fs_d.value / 100;
    const double sR = p[QUILLET_SCALE_RANDOM]->u.fs_d.value / 100;
    const double oR = p[QUILLET_OPACITY_RANDOM]->u.fs_d.value / 100;
    if (c.k != 0) {
        pR = pR / c.k;
    }
    const double ox =
        (pR * W * q1 / 100 / in_data->downsample_x.num - (W / 2) * pR) * std::cos(kPi * q2 * q5 / 10000);
    const double oy =
        (pR * H * q2 / 100 / in_data->downsample_y.num - (H / 2) * pR) * (-std::sin(kPi * q1 * q5 / 10000));
    c.deg = c.deg + rR * 720 * (q1 * q2 / 10000);
    c.k = c.k + sR * 10 * q4 / 100;
    c.op = c.op + oR * c.op * q5 / 100 - oR * 50;
    if (c.op >= 100) {
        c.op = 100;
    } else if (c.op <= 0) {
        c.op = 0;
    }

    A_FloatPoint3 point{c.x * m.denX, c.y * m.denY, Z};
    A_FloatPoint3 screen{};
    PointToScreen(in_data, point, body.camera.matrix, body.camera.zoom, &screen);
    c.x = screen.x / m.denX;
    c.y = screen.y / m.denY;
    c.d = screen.z;
    c.k = c.k * c.d;
    c.x = c.x + ox;
    c.y = c.y + oy;
}

// Copy matrix: output pixel to brush pixel. RenderMB's copy worlds are twice
// the brush's size, so its brush centre sits at the whole brush size.
Flow CopyMatrix(PF_InData* in_data, const Body& body, const MaskPlacement& m, CopyPlace& c, PF_Err& err)
{
    PF_FloatMatrix& matrix = c.matrix;
    SetIdentityMatrix(&matrix);
    TranslateMatrix(&matrix, c.x, c.y, 0, 0);
    RotateMatrix(&matrix, in_data, c.deg, 0, 0);
    ScaleMatrix(&matrix, c.k, c.k, 0, 0);
    if (body.pass < 0) {
        TranslateMatrix(&matrix, -c.ax - (m.W / 2), -c.ay - (m.H / 2), 0, 0);
    } else {
        TranslateMatrix(&matrix, -c.ax - m.W, -c.ay - m.H, 0, 0);
    }
    return CheckCancel(in_data, err);
}

PF_CompositeMode CopyMode(PF_TransferMode xfer, const CopyPlace& c)
{
    PF_CompositeMode mode;
    mode.xfer = xfer;
    mode.rand_seed = 0;
    mode.opacity = static_cast<A_u_char>(TruncToInt(c.op / 100 * 255));
    mode.rgb_only = 0;
    mode.opacitySu = static_cast<A_u_short>(TruncToInt(c.op / 100 * 32768));
    return mode;
}

// The rect the copy may touch: around its centre in Render (kept in 16 bits
// as it always has been, widened by the anchor's reach), the whole output in
// RenderMB. The edges saturate at the int range: an anchor or a position out
// of all reason (a path of infinite length) gives the widest rect, not a
// wrapped one.
PF_LRect CopyRect(PF_InData* in_data, const Body& body, const MaskPlacement& m, const CopyPlace& c,
                  A_long maxScale)
{
    PF_LRect rect = in_data->extent_hint;
    if (body.pass >= 0) {
        return rect;
    }
    const A_long side = m.W > m.H ? m.W : m.H;
    A_long half = Cut16(TruncToInt(side * kSqrt2 * maxScale / 200));
    if (c.d != 0) {
        half = Cut16(TruncToInt(half / c.d));
    }
    const A_long X = Cut16(TruncToInt(c.x));
    const A_long Y = Cut16(TruncToInt(c.y));
    rect.left = SaturatingSub(X - half, c.A);
    rect.top = SaturatingSub(Y - half, c.A);
    rect.right = SaturatingAdd(X + half, c.A);
    rect.bottom = SaturatingAdd(Y + half, c.A);
    return rect;
}

// The copy's world (with its own brush frame for the per-copy time
// samplings) and its entries in the lists.
Flow HandOver(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
              const MaskPlacement& m, const CopyPlace& c, const PF_CompositeMode& mode, const PF_LRect& rect,
              PF_Err& err)
{
    const PF_EffectWorld* source = &held.brushWorld;
    if (m.perCopyBrush) {
        CheckoutParam(in_data, QUILLET_BRUSH, c.copySampleTime, held.copyParam, held.copyParamHeld, err,
                      AfterFailedCheckout::CheckIn);
        if (err || held.copyParam.u.ld.width == 0 || held.copyParam.u.ld.height == 0 || m.W == 0 ||
            m.H == 0) {
            return Flow::Failure;
        }
        source = &held.copyParam.u.ld;
    }
    if (body.pass != 0) {
        held.lists.depths.push_back(static_cast<float>(c.d));
    }
    const Flow flow = HandOverCopy(in_data, suites, setup, body, held, *source, c.matrix, mode, rect, err);
    if (flow != Flow::Next) {
        return flow;
    }
    if (m.perCopyBrush) {
        CheckinParam(in_data, held.copyParam, held.copyParamHeld, err);
    }
    return CheckError(err);
}

// Places copy j, or skips it when it is not revealed.
Flow PlaceCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
               const MaskPlacement& m, const BrushTiming& timing, PF_TransferMode xfer, double j,
               A_long& maxScale, PF_Err& err)
{
    CopyPlace c;
    c.j = j;
    if (!Revealed(m, c)) {
        return Flow::Next;
    }
    // The start offset of "Loop (random start)".
    double whole = 0;
    c.copyStartOffset = TruncToInt(std::modf(kPi * j, &whole) * timing.v);

    Flow flow = MeasurePath(in_data, suites, m, c, err);
    if (flow == Flow::Next) {
        flow = RelativePosition(in_data, m, c, err);
    }
    if (flow == Flow::Next) {
        flow = StartEndOffset(in_data, m, c, err);
    }
    if (flow == Flow::Next) {
        flow = FindSegment(in_data, suites, m, c, err);
    }
    if (flow != Flow::Next) {
        return flow;
    }
    PerCopyBrushTime(in_data, m, timing, c);
    CopyRandoms(setup, body, m, c);
    BlendedValues(m, body, c, maxScale);
    PerPointValues(m, c);
    flow = PointAndTangent(in_data, suites, m, c, err);
    if (flow != Flow::Next) {
        return flow;
    }
    OrientAndProject(in_data, body, m, c);
    flow = CopyMatrix(in_data, body, m, c, err);
    if (flow != Flow::Next) {
        return flow;
    }

    // A copy in the camera's own plane (depth factor 0), or with a scale of
    // 0, has no finite place on the output: it is not drawn, since the host
    // cannot be handed a NaN or infinite matrix. It still counts for the
    // pairing of the motion-blur passes.
    const bool drawable = c.d != 0 && std::isfinite(c.d) && FiniteMatrix(c.matrix);
    const PF_CompositeMode mode = CopyMode(xfer, c);
    const PF_LRect rect = CopyRect(in_data, body, m, c, maxScale);
    if (body.pass == 0 || drawable) {
        flow = HandOver(in_data, suites, setup, body, held, m, c, mode, rect, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    if (body.pass >= 0) {
        ++body.runningCount;
    }
    return Flow::Next;
}

}  // namespace

Flow PlaceCopies(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, const Setup& setup,
                 Body& body, Held& held, const BrushTiming& timing, PF_TransferMode xfer, A_long numSegments,
                 A_long& maxScale, PF_Err& err)
{
    // A path without segments has nowhere to put a copy.
    if (numSegments <= 0) {
        return Flow::Next;
    }
    const MaskPlacement m = PlacementOf(in_data, params, body, held, numSegments);
    for (double j = 0; j <= m.R1; j += 1) {
        const Flow flow = PlaceCopy(in_data, suites, setup, body, held, m, timing, xfer, j, maxScale, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    return Flow::Next;
}

}  // namespace stroke_render
