// Every transfer mode against pixels computed by hand from the published
// formulas, in 8 and 16 bits, through the world transform itself.
#include "host/imaging/Transform.h"
#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace quillet::test {
namespace {

struct Straight {
    double a, r, g, b;  // 0..1
};

struct ModeCase {
    const char* name;
    PF_TransferMode xfer;
    Straight backdrop;
    Straight source;
    Straight expected;
};

// Backdrop and sources of the table, in values that 8 bits hold exactly
// (multiples of 1/5 and 1/3). With both opaque the result is
// the blend function itself, B(Cb, Cs).
constexpr Straight kBackdrop{1, 0.8, 0.4, 0.2};
constexpr Straight kSource{1, 0.6, 0.2, 2.0 / 3.0};  // separable modes
constexpr Straight kSourceNs{1, 0.2, 0.5, 0.6};      // non-separable modes

// Lum(Cb) = 0.498, Sat(Cb) = 0.6; Lum(kSourceNs) = 0.421, Sat = 0.4.
const std::vector<ModeCase>& Cases()
{
    static const std::vector<ModeCase> cases = {
        {"COPY", PF_Xfer_COPY, kBackdrop, kSource, {1, 0.6, 0.2, 0.6666667}},
        {"IN_FRONT", PF_Xfer_IN_FRONT, kBackdrop, kSource, {1, 0.6, 0.2, 0.6666667}},
        {"BEHIND", PF_Xfer_BEHIND, kBackdrop, kSource, {1, 0.8, 0.4, 0.2}},
        // An opaque source is always picked.
        {"DISSOLVE", PF_Xfer_DISSOLVE, kBackdrop, kSource, {1, 0.6, 0.2, 0.6666667}},
        // Porter-Duff plus: colours add, clamped.
        {"ADD", PF_Xfer_ADD, kBackdrop, kSource, {1, 1.0, 0.6, 0.8666667}},
        {"MULTIPLY", PF_Xfer_MULTIPLY, kBackdrop, kSource, {1, 0.48, 0.08, 0.1333333}},
        {"SCREEN", PF_Xfer_SCREEN, kBackdrop, kSource, {1, 0.92, 0.52, 0.7333333}},
        // Overlay: hard light with the layers swapped; cb 0.8 screens, 0.4 and 0.2 multiply.
        {"OVERLAY", PF_Xfer_OVERLAY, kBackdrop, kSource, {1, 0.84, 0.16, 0.2666667}},
        // Soft light: r 0.8 + 0.2 (sqrt 0.8 - 0.8); g 0.4 - 0.6 * 0.4 * 0.6;
        // b D(0.2) = 0.448, 0.2 + (1/3) 0.248.
        {"SOFT_LIGHT", PF_Xfer_SOFT_LIGHT, kBackdrop, kSource, {1, 0.8188854, 0.256, 0.2826667}},
        // Hard light: screen(0.8, 0.2), 0.4 * 0.4, screen(0.2, 1/3).
        {"HARD_LIGHT", PF_Xfer_HARD_LIGHT, kBackdrop, kSource, {1, 0.84, 0.16, 0.4666667}},
        {"DARKEN", PF_Xfer_DARKEN, kBackdrop, kSource, {1, 0.6, 0.2, 0.2}},
        {"LIGHTEN", PF_Xfer_LIGHTEN, kBackdrop, kSource, {1, 0.8, 0.4, 0.6666667}},
        {"DIFFERENCE", PF_Xfer_DIFFERENCE, kBackdrop, kSource, {1, 0.2, 0.2, 0.4666667}},
        {"DIFFERENCE2", PF_Xfer_DIFFERENCE2, kBackdrop, kSource, {1, 0.2, 0.2, 0.4666667}},
        // Dodge: 0.8 / 0.4 clamps, 0.4 / 0.8, 0.2 / (1/3).
        {"COLOR_DODGE", PF_Xfer_COLOR_DODGE, kBackdrop, kSource, {1, 1.0, 0.5, 0.6}},
        {"COLOR_DODGE2", PF_Xfer_COLOR_DODGE2, kBackdrop, kSource, {1, 1.0, 0.5, 0.6}},
        // Burn: 1 - 0.2 / 0.6; 1 - 0.6 / 0.2 and 1 - 0.8 / (2/3) clamp.
        {"COLOR_BURN", PF_Xfer_COLOR_BURN, kBackdrop, kSource, {1, 0.6666667, 0.0, 0.0}},
        {"COLOR_BURN2", PF_Xfer_COLOR_BURN2, kBackdrop, kSource, {1, 0.6666667, 0.0, 0.0}},
        {"EXCLUSION", PF_Xfer_EXCLUSION, kBackdrop, kSource, {1, 0.44, 0.44, 0.6}},
        {"LINEAR_DODGE", PF_Xfer_LINEAR_DODGE, kBackdrop, kSource, {1, 1.0, 0.6, 0.8666667}},
        {"LINEAR_BURN", PF_Xfer_LINEAR_BURN, kBackdrop, kSource, {1, 0.4, 0.0, 0.0}},
        {"LINEAR_LIGHT", PF_Xfer_LINEAR_LIGHT, kBackdrop, kSource, {1, 1.0, 0.0, 0.5333333}},
        // Vivid light: dodge(0.8, 0.2), burn(0.4, 0.4), dodge(0.2, 1/3).
        {"VIVID_LIGHT", PF_Xfer_VIVID_LIGHT, kBackdrop, kSource, {1, 1.0, 0.0, 0.3}},
        {"PIN_LIGHT", PF_Xfer_PIN_LIGHT, kBackdrop, kSource, {1, 0.8, 0.4, 0.3333333}},
        {"HARD_MIX", PF_Xfer_HARD_MIX, kBackdrop, kSource, {1, 1.0, 0.0, 0.0}},
        // Hue: SetSat(Cs, 0.6) = (0, 0.45, 0.6), Lum 0.3315, lifted by 0.1665.
        {"HUE", PF_Xfer_HUE, kBackdrop, kSourceNs, {1, 0.1665, 0.6165, 0.7665}},
        // Saturation: SetSat(Cb, 0.4) = (0.4, 0.1333, 0), Lum 0.19867, lifted by 0.29933.
        {"SATURATION", PF_Xfer_SATURATION, kBackdrop, kSourceNs, {1, 0.6993333, 0.4326667, 0.2993333}},
        {"COLOR", PF_Xfer_COLOR, kBackdrop, kSourceNs, {1, 0.277, 0.577, 0.677}},
        {"LUMINOSITY", PF_Xfer_LUMINOSITY, kBackdrop, kSourceNs, {1, 0.723, 0.323, 0.123}},
        // ClipColor: (1, 0, 0) lifted to Lum 0.9 is (1.6, 0.6, 0.6), pulled back
        // towards 0.9 by (1 - 0.9) / (1.6 - 0.9).
        {"LUMINOSITY clipped",
         PF_Xfer_LUMINOSITY,
         {1, 1, 0, 0},
         {1, 0.9, 0.9, 0.9},
         {1, 1.0, 0.8571429, 0.8571429}},
        {"LIGHTER_COLOR", PF_Xfer_LIGHTER_COLOR, kBackdrop, kSourceNs, {1, 0.8, 0.4, 0.2}},
        {"DARKER_COLOR", PF_Xfer_DARKER_COLOR, kBackdrop, kSourceNs, {1, 0.2, 0.5, 0.6}},
        // Half-transparent layers, general formula with as = ab = 0.5:
        // co = 0.25 Cs + 0.25 B + 0.25 Cb, ao = 0.75.
        {"MULTIPLY half",
         PF_Xfer_MULTIPLY,
         {0.5, 0.8, 0.4, 0.2},
         {0.5, 0.6, 0.2, 2.0 / 3.0},
         {0.75, 0.6266667, 0.2266667, 0.3333333}},
        // Source-over: (2 Cs + Cb) / 3.  Destination-over: (2 Cb + Cs) / 3.
        {"IN_FRONT half",
         PF_Xfer_IN_FRONT,
         {0.5, 0.8, 0.4, 0.2},
         {0.5, 0.6, 0.2, 2.0 / 3.0},
         {0.75, 0.6666667, 0.2666667, 0.5111111}},
        {"BEHIND half",
         PF_Xfer_BEHIND,
         {0.5, 0.8, 0.4, 0.2},
         {0.5, 0.6, 0.2, 2.0 / 3.0},
         {0.75, 0.7333333, 0.3333333, 0.3555556}},
        // Plus: co = 0.5 Cs + 0.5 Cb, ao = 1.
        {"ADD half", PF_Xfer_ADD, {0.5, 0.8, 0.4, 0.2}, {0.5, 0.6, 0.2, 2.0 / 3.0}, {1, 0.7, 0.3, 0.4333333}},
        // On a transparent backdrop the W3C modes show the source colour, the
        // classic ones still blend with the backdrop's colour.
        {"DIFFERENCE2 on clear", PF_Xfer_DIFFERENCE2, {0, 0.8, 0.4, 0.2}, kSource, {1, 0.6, 0.2, 0.6666667}},
        {"DIFFERENCE on clear", PF_Xfer_DIFFERENCE, {0, 0.8, 0.4, 0.2}, kSource, {1, 0.2, 0.2, 0.4666667}},
        // The special cases: W3C dodge keeps a black backdrop black, classic
        // dodge lets a white source win; burn the other way round.
        {"COLOR_DODGE2 black", PF_Xfer_COLOR_DODGE2, {1, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 0}},
        {"COLOR_DODGE black", PF_Xfer_COLOR_DODGE, {1, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"COLOR_BURN2 white", PF_Xfer_COLOR_BURN2, {1, 1, 1, 1}, {1, 0, 0, 0}, {1, 1, 1, 1}},
        {"COLOR_BURN white", PF_Xfer_COLOR_BURN, {1, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    return cases;
}

template <class Pixel>
Pixel ToPixel(const Straight& v)
{
    const double max = host::kChannelMax<Pixel>;
    using C = typename host::PixelTraits<Pixel>::Channel;
    return Pixel{static_cast<C>(std::lround(v.a * max)), static_cast<C>(std::lround(v.r * max)),
                 static_cast<C>(std::lround(v.g * max)), static_cast<C>(std::lround(v.b * max))};
}

template <class Pixel>
Pixel Composite(PF_TransferMode xfer, const Straight& backdrop, const Straight& source, BitDepth depth)
{
    Image src(1, 1, depth);
    Image dst(1, 1, depth);
    *static_cast<Pixel*>(src.data()) = ToPixel<Pixel>(source);
    *static_cast<Pixel*>(dst.data()) = ToPixel<Pixel>(backdrop);
    PF_EffectWorld s = src.AsWorld();
    PF_EffectWorld d = dst.AsWorld();
    const PF_FloatMatrix m = Identity();
    EXPECT_EQ(host::TransformWorld(s, Mode(xfer), &m, 1, false, nullptr, PF_Quality_HI, d), PF_Err_NONE);
    return *static_cast<Pixel*>(dst.data());
}

template <class Pixel>
void CheckAllModes(BitDepth depth, int tolerance)
{
    for (const ModeCase& c : Cases()) {
        const Pixel got = Composite<Pixel>(c.xfer, c.backdrop, c.source, depth);
        const Pixel want = ToPixel<Pixel>(c.expected);
        EXPECT_NEAR(got.alpha, want.alpha, tolerance) << c.name;
        EXPECT_NEAR(got.red, want.red, tolerance) << c.name;
        EXPECT_NEAR(got.green, want.green, tolerance) << c.name;
        EXPECT_NEAR(got.blue, want.blue, tolerance) << c.name;
    }
}

// Guards against a wrong formula, swapped Cb/Cs or a missing clamp in any mode, in 8 bits.
TEST(TransferModes, EightBitPixelsMatchTheFormulas)
{
    CheckAllModes<PF_Pixel>(BitDepth::Eight, 1);
}

// Guards against the same faults in 16 bits, or a channel maximum of 65535 instead of 32768.
TEST(TransferModes, SixteenBitPixelsMatchTheFormulas)
{
    CheckAllModes<PF_Pixel16>(BitDepth::Sixteen, 1);
}

// Guards against a mode of the "Blending mode: " list left out of the table or of the host.
TEST(TransferModes, TableCoversEverySupportedMode)
{
    std::set<PF_TransferMode> covered;
    for (const ModeCase& c : Cases()) covered.insert(c.xfer);
    for (PF_TransferMode mode = -2; mode <= 40; ++mode) {
        EXPECT_EQ(host::IsSupportedTransferMode(mode), covered.count(mode) == 1) << mode;
    }
    EXPECT_EQ(covered.size(), 31u);  // the 30 listed modes and COPY
}

// Guards against dissolve blending instead of picking, picking at the wrong rate, or ignoring its seed.
TEST(TransferModes, DissolvePicksPixelsBySeedAndPosition)
{
    const Image src = FlatImage(64, 64, PF_Pixel{102, 255, 0, 0});  // alpha 0.4
    const Image backdrop = FlatImage(64, 64, PF_Pixel{255, 0, 0, 255});
    const auto run = [&](A_long seed) {
        Image s = src;
        Image d = backdrop;
        PF_EffectWorld sw = s.AsWorld();
        PF_EffectWorld dw = d.AsWorld();
        PF_CompositeMode mode = Mode(PF_Xfer_DISSOLVE);
        mode.rand_seed = seed;
        const PF_FloatMatrix m = Identity();
        EXPECT_EQ(host::TransformWorld(sw, mode, &m, 1, false, nullptr, PF_Quality_HI, dw), PF_Err_NONE);
        return d;
    };
    const Image first = run(7);
    int picked = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PF_Pixel p = first.Row8(y)[x];
            const bool source = p == PF_Pixel{255, 255, 0, 0};
            ASSERT_TRUE(source || p == (PF_Pixel{255, 0, 0, 255})) << p;
            picked += source ? 1 : 0;
        }
    }
    EXPECT_NEAR(picked / 4096.0, 0.4, 0.03);
    EXPECT_TRUE(SameBytes(first, run(7)));
    EXPECT_FALSE(SameBytes(first, run(8)));
}

}  // namespace
}  // namespace quillet::test
