// The matrix builders, including the file-local ConcatMatrix: the builders'
// source is compiled into this test so that the product can be checked on its
// own (this program does not link the toolkit library).
#include "toolkit/MatrixBuilders.cpp"

#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using quillet::test::FakeHost;

PF_FloatMatrix Matrix(std::initializer_list<std::initializer_list<double>> rows)
{
    PF_FloatMatrix m{};
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (double v : row) {
            m.mat[i][j++] = v;
        }
        ++i;
    }
    return m;
}

void ExpectRowsEqual(const PF_FloatMatrix& expected, const PF_FloatMatrix& actual, double tolerance = 0)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(expected.mat[i][j], actual.mat[i][j], tolerance) << "mat[" << i << "][" << j << "]";
        }
    }
}

bool SameBits(const PF_FloatMatrix& a, const PF_FloatMatrix& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// [x y 1] x M
A_FloatPoint Apply(const PF_FloatMatrix& m, double x, double y)
{
    return {x * m.mat[0][0] + y * m.mat[1][0] + m.mat[2][0], x * m.mat[0][1] + y * m.mat[1][1] + m.mat[2][1]};
}

const PF_FloatMatrix kSample = Matrix({{1, 2, 0}, {3, 4, 0}, {5, 6, 1}});

// Guards against the product being taken in the wrong order or written into
// dst while it is still being read (which corrupts a matrix squared in place).
TEST(ConcatMatrix, AppendsOnTheRightAndMaySquareInPlace)
{
    PF_FloatMatrix square = kSample;
    ConcatMatrix(&square, &square);
    ExpectRowsEqual(Matrix({{7, 10, 0}, {15, 22, 0}, {28, 40, 1}}), square);

    // dst = dst x src: translating after scaling moves by the unscaled amount.
    PF_FloatMatrix dst = Matrix({{2, 0, 0}, {0, 2, 0}, {0, 0, 1}});
    const PF_FloatMatrix src = Matrix({{1, 0, 0}, {0, 1, 0}, {10, 20, 1}});
    ConcatMatrix(&src, &dst);
    ExpectRowsEqual(Matrix({{2, 0, 0}, {0, 2, 0}, {10, 20, 1}}), dst);
}

// Guards against the translation's sign, its row, or the unused arguments
// leaking into the result.
TEST(TranslateMatrix, AppendsMinusXYAndIgnoresTheLastTwoArguments)
{
    const double unused[][2] = {{0, 0}, {7, -3}, {std::nan(""), std::numeric_limits<double>::infinity()}};
    for (const auto& u : unused) {
        PF_FloatMatrix m;
        SetIdentityMatrix(&m);
        EXPECT_EQ(PF_Err_NONE, TranslateMatrix(&m, 12.5, -4, u[0], u[1]));
        ExpectRowsEqual(Matrix({{1, 0, 0}, {0, 1, 0}, {-12.5, 4, 1}}), m);
    }
}

// Guards against the "both exactly 1" shortcut skipping a scale in one axis
// only, or against the scale moving its centre.
TEST(ScaleMatrix, SkipsOnlyWhenBothFactorsAreOne)
{
    struct Case {
        double sx, sy;
        bool applied;
    };
    const Case cases[] = {{1, 1, false}, {1, 2, true}, {2, 1, true}, {0.5, 0.5, true}, {std::nan(""), 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sx " << c.sx << " sy " << c.sy);
        PF_FloatMatrix m = kSample;
        EXPECT_EQ(PF_Err_NONE, ScaleMatrix(&m, c.sx, c.sy, 3, 4));
        EXPECT_EQ(!c.applied, SameBits(kSample, m));
    }

    PF_FloatMatrix m;
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, 2, 3, 10, 20);
    ExpectRowsEqual(Matrix({{2, 0, 0}, {0, 3, 0}, {-10, -40, 1}}), m);
    const A_FloatPoint centre = Apply(m, 10, 20);
    EXPECT_EQ(10, centre.x);
    EXPECT_EQ(20, centre.y);
}

// Guards against a suite being acquired for a rotation that does nothing
// (once per copy, in the render loop), also when the host would refuse it.
TEST(RotateMatrix, ZeroAngleAcquiresNothingAndChangesNothing)
{
    for (double zero : {0.0, -0.0}) {
        FakeHost host;
        host.RefuseSuite(kPFANSISuite);
        PF_FloatMatrix m = kSample;
        EXPECT_EQ(PF_Err_NONE, RotateMatrix(&m, &host.InData(), zero, 5, 6));
        EXPECT_TRUE(SameBits(kSample, m));
        EXPECT_TRUE(host.SuiteLog().empty());
    }
}

// Guards against a missing ANSI suite crashing or half-writing the matrix
// instead of raising 516 for the entry point to return.
TEST(RotateMatrix, RefusedAnsiSuiteThrows516AndLeavesTheMatrix)
{
    FakeHost host;
    host.RefuseSuite(kPFANSISuite);
    PF_FloatMatrix m = kSample;
    try {
        RotateMatrix(&m, &host.InData(), 30, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (A_long err) {
        EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, err);
    }
    EXPECT_TRUE(SameBits(kSample, m));
    EXPECT_EQ(0, host.OutstandingSuites());
}

// Guards against the rotation's direction, its use of the runtime's maths in
// place of the host's, or a suite kept after the call.
TEST(RotateMatrix, UsesTheHostsSineAndCosineUnaltered)
{
    FakeHost host;
    PF_FloatMatrix m;
    SetIdentityMatrix(&m);
    EXPECT_EQ(PF_Err_NONE, RotateMatrix(&m, &host.InData(), 90, 0, 0));

    const double a = 90 * -0.017453292519943295;
    const double c = host.InData().utils->ansi.cos(a);  // about 6e-17, not 0
    const double s = host.InData().utils->ansi.sin(a);
    EXPECT_TRUE(SameBits(Matrix({{c, s, 0}, {-s, c, 0}, {0, 0, 1}}), m));
    EXPECT_EQ(-1, s);
    EXPECT_EQ(1, host.Acquisitions(kPFANSISuite));
    EXPECT_EQ(0, host.OutstandingSuites());
    EXPECT_EQ(0, host.UnbalancedReleases());
}

// Guards against the rotation centre terms: the centre must stay put and
// other points turn about it.
TEST(RotateMatrix, TurnsAboutItsCentre)
{
    FakeHost host;
    PF_FloatMatrix m;
    SetIdentityMatrix(&m);
    RotateMatrix(&m, &host.InData(), 30, 10, 20);

    const A_FloatPoint centre = Apply(m, 10, 20);
    EXPECT_NEAR(10, centre.x, 1e-12);
    EXPECT_NEAR(20, centre.y, 1e-12);
    const double a = -30 * M_PI / 180;
    const A_FloatPoint turned = Apply(m, 10 + 4, 20);
    EXPECT_NEAR(10 + 4 * std::cos(a), turned.x, 1e-12);
    EXPECT_NEAR(20 + 4 * std::sin(a), turned.y, 1e-12);
}

// The five calls with which the renderers place one copy.
PF_FloatMatrix CopyMatrix(PF_InData* in_data, double X, double Y, double theta, double k, double ax, double ay,
                          A_long w, A_long h)
{
    PF_FloatMatrix m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, X, Y, 0, 0);
    RotateMatrix(&m, in_data, theta, 0, 0);
    ScaleMatrix(&m, k, k, 0, 0);
    TranslateMatrix(&m, -(ax + w / 2), -(ay + h / 2), 0, 0);
    return m;
}

// Guards against an unrotated, unscaled copy picking up stray terms or
// costing a suite acquisition.
TEST(CopyMatrixChain, NoTurnNoScaleIsAPureTranslation)
{
    FakeHost host;
    const PF_FloatMatrix m = CopyMatrix(&host.InData(), 40, 25, 0, 1, 1.5, -2, 7, 5);
    const double tx = 1.5 + 3;  // 7 / 2 truncates to 3
    const double ty = -2 + 2;
    EXPECT_TRUE(SameBits(Matrix({{1, 0, 0}, {0, 1, 0}, {-40 + tx, -25 + ty, 1}}), m));
    EXPECT_EQ(0, host.Acquisitions(kPFANSISuite));
}

// Guards against the steps being chained in the wrong order: the copy's
// position must land on the brush centre shifted by the anchor, with the
// closed-form rows.
TEST(CopyMatrixChain, MatchesTheClosedFormAndMapsThePositionToTheAnchor)
{
    FakeHost host;
    const double X = 40, Y = 25, theta = 30, k = 0.5, ax = 1.5, ay = -2;
    const A_long w = 9, h = 6;
    const PF_FloatMatrix m = CopyMatrix(&host.InData(), X, Y, theta, k, ax, ay, w, h);

    const double c = std::cos(-theta * M_PI / 180), s = std::sin(-theta * M_PI / 180);
    const double tx = ax + w / 2, ty = ay + h / 2;
    ExpectRowsEqual(Matrix({{k * c, k * s, 0},
                            {-k * s, k * c, 0},
                            {k * (-X * c + Y * s) + tx, k * (-X * s - Y * c) + ty, 1}}),
                    m, 1e-12);
    const A_FloatPoint anchor = Apply(m, X, Y);
    EXPECT_NEAR(tx, anchor.x, 1e-12);
    EXPECT_NEAR(ty, anchor.y, 1e-12);
}

}  // namespace
