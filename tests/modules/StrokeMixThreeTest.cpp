// The stroke module's three-key blend that placement uses: linear or
// cosine-eased within each half.
#include "stroke/Placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct MixCase {
    double t;
    unsigned char cosine;
    double expected;  // for a = 10, b = 20, c = 60
};

void PrintTo(const MixCase& c, std::ostream* os)
{
    *os << "t " << c.t << ", cosine " << int(c.cosine);
}

class StrokeMixThree : public ::testing::TestWithParam<MixCase> {};

// Guards against keys swapped, the halves split anywhere but 0.5, or the
// cosine ease applied across the whole range instead of within each half.
TEST_P(StrokeMixThree, BlendsStartMiddleEnd)
{
    const MixCase& c = GetParam();
    EXPECT_NEAR(mixThree(10, 20, 60, c.t, c.cosine), c.expected, 1e-12);
}

const double kPi = 3.141592653589793;
const double kCosineEighth = (1 - std::cos(kPi / 4)) / 2;  // about 0.146

INSTANTIATE_TEST_SUITE_P(
    Cases, StrokeMixThree,
    ::testing::Values(MixCase{0, 0, 10}, MixCase{0.5, 0, 20}, MixCase{1, 0, 60}, MixCase{0, 1, 10},
                      MixCase{0.5, 1, 20}, MixCase{1, 1, 60}, MixCase{0.25, 0, 15},
                      MixCase{0.25, 1, 15},  // halfway in both modes
                      MixCase{0.125, 0, 12.5}, MixCase{0.125, 1, 10 + 10 * kCosineEighth},
                      MixCase{0.75, 0, 40}, MixCase{0.875, 1, 20 + 40 * (1 - kCosineEighth)},
                      MixCase{0.125, 2, 10 + 10 * kCosineEighth}),  // any non-zero byte eases
    [](const ::testing::TestParamInfo<MixCase>& info) {
        return "T" + std::to_string(static_cast<int>(info.param.t * 1000)) +
               (info.param.cosine ? "Cosine" : "Linear") + std::to_string(info.index);
    });

}  // namespace
