// The alpha-boost row callbacks, in both depths, on padded rows, through an
// iterate that runs rows on several threads as the host does.
#include "toolkit/AlphaBoost.h"

#include "hostapi/AEGP_SuiteHandler.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillet::test::FakeHost;
using quillet::test::TestWorld;

constexpr unsigned char kPadding = 0xAB;

template <typename Pixel>
Pixel& At(PF_EffectWorld& world, A_long x, A_long y)
{
    return *reinterpret_cast<Pixel*>(static_cast<unsigned char*>(world.data) + y * world.rowbytes +
                                     x * static_cast<A_long>(sizeof(Pixel)));
}

// One row per input alpha, colour channels that name their pixel, run through
// the host's iterate on three threads; returns the boosted alphas.
template <typename Pixel>
std::vector<A_long> Boost(const std::vector<A_long>& alphas, double amount, AEGP_IterateGenericFunc callback,
                          TestWorld& src, TestWorld& dst)
{
    const A_long height = static_cast<A_long>(alphas.size());
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < src.world.width; ++x) {
            Pixel& p = At<Pixel>(src.world, x, y);
            p.alpha = static_cast<decltype(p.alpha)>(alphas[static_cast<std::size_t>(y)]);
            p.red = static_cast<decltype(p.red)>(x + 10 * y);
            p.green = static_cast<decltype(p.green)>(100 + y);
            p.blue = static_cast<decltype(p.blue)>(200 - x);
        }
    }
    FakeHost host;
    host.SetIterateThreads(3);
    AlphaBoostRefcon refcon{src.world, dst.world, amount};
    {
        AEGP_SuiteHandler suites(host.InData().pica_basicP);
        EXPECT_EQ(PF_Err_NONE, suites.IterateSuite1()->AEGP_IterateGeneric(height, &refcon, callback));
    }

    std::vector<A_long> boosted;
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < src.world.width; ++x) {
            const Pixel& in = At<Pixel>(src.world, x, y);
            const Pixel& out = At<Pixel>(dst.world, x, y);
            EXPECT_EQ(in.red, out.red);
            EXPECT_EQ(in.green, out.green);
            EXPECT_EQ(in.blue, out.blue);
            EXPECT_EQ(At<Pixel>(dst.world, 0, y).alpha, out.alpha) << "a row is boosted alike";
        }
        boosted.push_back(At<Pixel>(dst.world, 0, y).alpha);
    }
    return boosted;
}

void ExpectPaddingUntouched(const TestWorld& dst, std::size_t pixelSize)
{
    const std::size_t used = static_cast<std::size_t>(dst.world.width) * pixelSize;
    for (A_long y = 0; y < dst.world.height; ++y) {
        for (std::size_t b = used; b < static_cast<std::size_t>(dst.world.rowbytes); ++b) {
            ASSERT_EQ(kPadding, dst.bytes[static_cast<std::size_t>(y) * dst.world.rowbytes + b])
                << "row " << y << " padding byte " << b;
        }
    }
}

// Guards against the 8-bit boost factor, its clamp, its truncation, or rows
// addressed by width instead of each world's rowbytes.
TEST(AlphaBoost, EightBitValuesAtHundredAndFiftyPercent)
{
    struct Case {
        double amount;
        std::vector<A_long> in, out;
    };
    const Case cases[] = {
        {100, {0, 10, 42, 43, 200, 255}, {0, 60, 252, 255, 255, 255}},
        {50, {100, 20, 0, 1}, {255, 70, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const A_long height = static_cast<A_long>(c.in.size());
        TestWorld src(3, height, false, 3 * 4 + 8, 0x00);        // 8 spare bytes per row
        TestWorld dst(3, height, false, 3 * 4 + 4, kPadding);    // a different stride
        EXPECT_EQ(c.out, Boost<PF_Pixel>(c.in, c.amount, AlphaBoost, src, dst));
        ExpectPaddingUntouched(dst, sizeof(PF_Pixel));
    }
}

// Guards against the 16-bit path working on the wrong scale (32768, not
// 65535) or rounding where it must truncate.
TEST(AlphaBoost, SixteenBitValuesAtHundredPercent)
{
    const std::vector<A_long> in = {32768, 0, 1000, 5461, 5462, 20000};
    const std::vector<A_long> out = {32768, 0, 6000, 32766, 32768, 32768};
    TestWorld src(2, 6, true, 2 * 8 + 16, 0x00);
    TestWorld dst(2, 6, true, 2 * 8 + 8, kPadding);
    EXPECT_EQ(out, Boost<PF_Pixel16>(in, 100, AlphaBoost16, src, dst));
    ExpectPaddingUntouched(dst, sizeof(PF_Pixel16));
}

}  // namespace
