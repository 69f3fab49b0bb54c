/*
 * Builds placement matrices by forming each step as its own 3x3 matrix and multiplying it onto the
 * right of the caller's matrix through ConcatMatrix, so steps act on a point in call order. Only
 * RotateMatrix asks the host for anything: its sine and cosine.
 */
#include "toolkit/MatrixBuilders.h"

#include "hostapi/AEGP_SuiteHandler.h"

#include <cmath>

namespace {

// dst = dst x src. The product goes through a temporary, so src and dst may
// be the same matrix; the sums run k = 0, 1, 2 because callers compare
// placements bit for bit.
void ConcatMatrix(const PF_FloatMatrix* src, PF_FloatMatrix* dst)
{
    PF_FloatMatrix product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += dst->mat[i][k] * src->mat[k][j];
            }
            product.mat[i][j] = sum;
        }
    }
    *dst = product;
}

}  // namespace

void SetIdentityMatrix(PF_FloatMatrix* M)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            M->mat[i][j] = (i == j) ? 1.0 : 0.0;
        }
    }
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

PF_Err TranslateMatrix(PF_FloatMatrix* M, double x, double y, double /*unused1*/, double /*unused2*/)
{
    PF_FloatMatrix step;
    SetIdentityMatrix(&step);
    // Row 2 holds the translation, so a point [px py 1] times this step moves by (-x, -y).
    step.mat[2][0] = -x;
    step.mat[2][1] = -y;
    ConcatMatrix(&step, M);
    return PF_Err_NONE;
}

PF_Err ScaleMatrix(PF_FloatMatrix* M, double sx, double sy, double cx, double cy)
{
    // The exact comparison skips a scale of 1, so the matrix stays bit for bit as it was.
    if (sx == 1 && sy == 1) {
        return PF_Err_NONE;
    }
    // The bottom row keeps (cx, cy) fixed: cx * sx + (1 - sx) * cx = cx.
    PF_FloatMatrix step = {{
        {sx, 0, 0},
        {0, sy, 0},
        {(1 - sx) * cx, (1 - sy) * cy, 1},
    }};
    ConcatMatrix(&step, M);
    return PF_Err_NONE;
}

PF_Err RotateMatrix(PF_FloatMatrix* M, PF_InData* in_data, double degrees, double cx, double cy)
{
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    if (degrees == 0) {
        return PF_Err_NONE;
    }
    // The factor is -pi/180, so the step turns by -degrees; for example, 90 gives a = -pi/2, s =
    // -1 and c = 0.
    const double a = degrees * -0.017453292519943295;
    const double s = suites.ANSICallbacksSuite1()->sin(a);
    const double c = suites.ANSICallbacksSuite1()->cos(a);
    // The bottom row is the translation that leaves (cx, cy) where it is under the rotation.
    PF_FloatMatrix step = {{
        {c, s, 0},
        {-s, c, 0},
        {cx * (1 - c) + cy * s, cy * (1 - c) - cx * s, 1},
    }};
    ConcatMatrix(&step, M);
    return PF_Err_NONE;
}
