// The transform under every instruction set this processor runs (the plain
// code, SSE2, AVX2) against the plain per-pixel reference, over random
// placements, modes, opacities, depths and sizes: the bytes must agree
// exactly.
#include "host/imaging/SourceMapping.h"
#include "host/imaging/SourceSampler.h"
#include "host/imaging/Transform.h"
#include "host/imaging/VectorKernels.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/imaging/ReferenceTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillet::test {
namespace {

using host::InstructionSet;

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    double Unit()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    double Between(double low, double high) { return low + (high - low) * Unit(); }
    int Below(int n) { return static_cast<int>(Unit() * n); }

private:
    std::uint64_t state_;
};

// Every alpha, including fully opaque and fully transparent pixels, and
// transparent pixels whose colour bytes are not zero (they must lend
// nothing); the picture sits off-centre in a transparent margin, as a brush
// copy does in its world.
Image SparseSource(int width, int height, BitDepth depth, Random& random)
{
    Image image(width, height, BitDepth::Eight);
    const int left = random.Below(width / 3 + 1), top = random.Below(height / 3 + 1);
    const int right = width - random.Below(width / 3 + 1), bottom = height - random.Below(height / 3 + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            const int pick = random.Below(8);
            const A_u_char alpha = !inside || pick == 0 ? 0 : (pick == 1 ? 255 : random.Below(256));
            image.Row8(y)[x] =
                PF_Pixel{alpha, static_cast<A_u_char>(random.Below(256)),
                         static_cast<A_u_char>(random.Below(256)), static_cast<A_u_char>(random.Below(256))};
        }
    }
    return image.ConvertedTo(depth);
}

// A source seen through all over, with an opaque block in it as the inside
// of a brush is: long runs of samples, and runs all at full alpha.
Image OpaqueBlock(int width, int height, BitDepth depth, Random& random)
{
    Image image(width, height, BitDepth::Eight);
    const int left = random.Below(width / 3 + 1), top = random.Below(height / 3 + 1);
    const int right = width - random.Below(width / 3 + 1), bottom = height - random.Below(height / 3 + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            const A_u_char alpha = inside ? 255 : static_cast<A_u_char>(random.Below(256));
            image.Row8(y)[x] =
                PF_Pixel{alpha, static_cast<A_u_char>(random.Below(256)),
                         static_cast<A_u_char>(random.Below(256)), static_cast<A_u_char>(random.Below(256))};
        }
    }
    return image.ConvertedTo(depth);
}

PF_FloatMatrix RandomPlacement(int dst_width, int dst_height, int src_width, int src_height, Random& random)
{
    const double a = random.Between(-3.2, 3.2);
    const double scale = random.Between(0.3, 2.5);
    const double mirror = random.Below(5) == 0 ? -1.0 : 1.0;
    const double c = std::cos(a) / scale, s = std::sin(a) / scale;
    const double x = random.Between(-4, dst_width + 4), y = random.Between(-4, dst_height + 4);
    // Destination (x, y) lands on the source's centre.
    return Affine(mirror * c, s, -mirror * s, c, src_width / 2.0 - (mirror * c * x - s * y),
                  src_height / 2.0 - (s * x + c * y));
}

// Draws `source` over copies of `backdrop` through the instruction set and
// through the plain reference: success when both give the very same bytes.
::testing::AssertionResult DrawsLikeTheReference(InstructionSet set, const Image& source,
                                                 const Image& backdrop, const PF_CompositeMode& mode,
                                                 const PF_FloatMatrix* matrices, int num_matrices,
                                                 const PF_LRect& rect, PF_Quality quality)
{
    Image copy = source;
    Image fast = backdrop;
    Image plain = backdrop;
    PF_EffectWorld s = copy.AsWorld();
    PF_EffectWorld f = fast.AsWorld();
    PF_EffectWorld p = plain.AsWorld();
    const PF_Err err =
        host::TransformWorldUsing(set, s, mode, matrices, num_matrices, false, &rect, quality, f);
    if (err != PF_Err_NONE) {
        return ::testing::AssertionFailure() << "transform_world returned " << err;
    }
    ReferenceTransform(s, mode, matrices, num_matrices, false, rect, quality, p);
    if (!SameBytes(fast, plain)) {
        return ::testing::AssertionFailure()
               << host::InstructionSetName(set) << " differs from the reference";
    }
    return ::testing::AssertionSuccess();
}

// Guards against a set's kernels being built without its instructions, which leaves them empty and every
// transform on the plain loops without a word.
TEST(VectorKernels, EverySetThisProcessorRunsHasItsKernels)
{
    for (InstructionSet set : host::AvailableInstructionSets()) {
        if (set == InstructionSet::Scalar) {
            continue;
        }
        for (bool deep : {false, true}) {
            const host::VectorKernels kernels =
                host::SelectVectorKernels(set, deep, true, deep, PF_Xfer_IN_FRONT);
            EXPECT_NE(kernels.draw, nullptr) << host::InstructionSetName(set) << ", deep " << deep;
            EXPECT_NE(kernels.accumulate, nullptr) << host::InstructionSetName(set) << ", deep " << deep;
            EXPECT_NE(kernels.composite, nullptr) << host::InstructionSetName(set) << ", deep " << deep;
        }
    }
}

const PF_TransferMode kModes[] = {PF_Xfer_IN_FRONT, PF_Xfer_BEHIND,   PF_Xfer_COPY,    PF_Xfer_ADD,
                                  PF_Xfer_SCREEN,   PF_Xfer_MULTIPLY, PF_Xfer_DISSOLVE};

// Guards against a vector kernel, or the bounds of the source's visible pixels, drawing other bytes than the
// plain per-pixel code.
TEST(VectorKernels, EveryInstructionSetMatchesThePlainReference)
{
    Random random(20261214);
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (int trial = 0; trial < 400; ++trial) {
            const BitDepth src_depth = random.Below(2) ? BitDepth::Sixteen : BitDepth::Eight;
            const BitDepth dst_depth = random.Below(2) ? BitDepth::Sixteen : BitDepth::Eight;
            const int src_width = 1 + random.Below(19), src_height = 1 + random.Below(15);
            const int dst_width = 1 + random.Below(37), dst_height = 1 + random.Below(23);
            Image source = SparseSource(src_width, src_height, src_depth, random);
            const Image backdrop = SparseSource(dst_width, dst_height, dst_depth, random);

            PF_CompositeMode mode = Mode(kModes[random.Below(7)], static_cast<A_u_char>(random.Below(256)),
                                         static_cast<A_u_short>(random.Below(32769)));
            if (random.Below(3) == 0) {
                mode.opacity = 255;
                mode.opacitySu = 32768;
            }
            mode.rgb_only = random.Below(4) == 0;
            mode.rand_seed = random.Below(1000);
            const int num_matrices = random.Below(3) == 0 ? 2 : 1;
            PF_FloatMatrix matrices[2];
            matrices[0] = RandomPlacement(dst_width, dst_height, src_width, src_height, random);
            matrices[1] = matrices[0];
            matrices[1].mat[2][0] += random.Between(-3, 3);
            matrices[1].mat[2][1] += random.Between(-3, 3);
            const PF_LRect rect{random.Below(5) - 2, random.Below(5) - 2, dst_width - random.Below(5) + 2,
                                dst_height - random.Below(5) + 2};
            const PF_Quality quality = random.Below(4) == 0 ? PF_Quality_LO : PF_Quality_HI;

            ASSERT_TRUE(
                DrawsLikeTheReference(set, source, backdrop, mode, matrices, num_matrices, rect, quality))
                << host::InstructionSetName(set) << ", trial " << trial << ", mode " << mode.xfer << ", "
                << num_matrices << " matrices, quality " << quality << ", depths "
                << static_cast<int>(src_depth) << " -> " << static_cast<int>(dst_depth) << ", source "
                << src_width << "x" << src_height;
        }
    }
}

// A move by (tx, ty) source pixels, destination to source, whole pixels or
// not, up to a few pixels past either world's edge.
PF_FloatMatrix RandomTranslation(int dst_width, int dst_height, int src_width, int src_height, Random& random)
{
    const auto offset = [&](int dst_size, int src_size) {
        // Mostly overlapping, so long interior runs occur; sometimes well off.
        const double whole = random.Below(3) == 0
                                 ? random.Below(dst_size + src_size + 8) - dst_size - 4
                                 : random.Below(src_size / 2 + 1) - random.Below(dst_size / 2 + 1);
        switch (random.Below(4)) {
            case 0:
                return whole;  // integer
            case 1:
                return whole + random.Below(256) / 256.0;  // on a weight step
            default:
                return whole + random.Unit();
        }
    };
    return Affine(1, 0, 0, 1, offset(dst_width, src_width), offset(dst_height, src_height));
}

// Guards against the path for copies that only move (weights fixed per call, source rows walked directly,
// the row split into edge columns and an interior run) drawing other bytes than the per-pixel reference.
TEST(VectorKernels, TranslationsMatchThePlainReference)
{
    const PF_TransferMode modes[] = {PF_Xfer_IN_FRONT, PF_Xfer_BEHIND, PF_Xfer_ADD,
                                     PF_Xfer_SCREEN,   PF_Xfer_COPY,   PF_Xfer_MULTIPLY};
    const BitDepth depths[] = {BitDepth::Eight, BitDepth::Sixteen};
    Random random(1213);
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (int trial = 0; trial < 720; ++trial) {
            // Every mode and pair of depths in turn, the rest at random.
            const PF_TransferMode xfer = modes[trial % 6];
            const BitDepth src_depth = depths[(trial / 6) % 2];
            const BitDepth dst_depth = depths[(trial / 12) % 2];
            // Odd widths well past a vector's lanes, so groups, tails and edges all occur.
            const int src_width = 1 + random.Below(71), src_height = 1 + random.Below(13);
            const int dst_width = 1 + random.Below(77), dst_height = 1 + random.Below(15);
            Image source = random.Below(2) ? SparseSource(src_width, src_height, src_depth, random)
                                           : OpaqueBlock(src_width, src_height, src_depth, random);
            const Image backdrop = SparseSource(dst_width, dst_height, dst_depth, random);
            PF_CompositeMode mode = Mode(xfer, static_cast<A_u_char>(random.Below(256)),
                                         static_cast<A_u_short>(random.Below(32769)));
            if (random.Below(2) == 0) {
                mode.opacity = 255;
                mode.opacitySu = 32768;
            }
            mode.rgb_only = random.Below(4) == 0;
            const PF_FloatMatrix move =
                RandomTranslation(dst_width, dst_height, src_width, src_height, random);
            const PF_LRect rect{random.Below(5) - 2, random.Below(5) - 2, dst_width - random.Below(5) + 2,
                                dst_height - random.Below(5) + 2};
            const PF_Quality quality = random.Below(6) == 0 ? PF_Quality_LO : PF_Quality_HI;

            ASSERT_TRUE(DrawsLikeTheReference(set, source, backdrop, mode, &move, 1, rect, quality))
                << host::InstructionSetName(set) << ", trial " << trial << ", mode " << mode.xfer
                << ", move (" << move.mat[2][0] << ", " << move.mat[2][1] << "), quality " << quality
                << ", depths " << static_cast<int>(src_depth) << " -> " << static_cast<int>(dst_depth)
                << ", source " << src_width << "x" << src_height << ", destination " << dst_width << "x"
                << dst_height;
        }
    }
}

// A disc as a brush is: opaque inside, a soft rim, transparent corners.
Image Disc(int width, int height, BitDepth depth)
{
    Image image(width, height, BitDepth::Eight);
    const double cx = width / 2.0, cy = height / 2.0, radius = std::min(cx, cy);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot((x + 0.5 - cx) / cx * radius, y + 0.5 - cy);
            const double alpha = std::clamp((radius - d) / 3.0, 0.0, 1.0);
            image.Row8(y)[x] =
                PF_Pixel{static_cast<A_u_char>(std::lround(alpha * 255)), static_cast<A_u_char>(40 + x * 3),
                         static_cast<A_u_char>(200 - y * 5), static_cast<A_u_char>((x * y) % 256)};
        }
    }
    return image.ConvertedTo(depth);
}

// Guards against brush-like moves (long runs at full alpha, a soft rim, transparent corners) drawing other
// bytes than the per-pixel reference in any mode with a vector kernel, at full or partial opacity.
TEST(VectorKernels, BrushMovesMatchThePlainReference)
{
    const PF_TransferMode modes[] = {PF_Xfer_IN_FRONT, PF_Xfer_BEHIND, PF_Xfer_ADD, PF_Xfer_SCREEN};
    const double moves[][2] = {{-3.3, -2.6}, {-20, -4}, {-7.5, -0.75}, {5.01, 3.99}, {-45.9, 1.2}};
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (BitDepth src_depth : {BitDepth::Eight, BitDepth::Sixteen}) {
            for (BitDepth dst_depth : {BitDepth::Eight, BitDepth::Sixteen}) {
                const Image source = Disc(61, 23, src_depth);
                Random random(5);
                const Image backdrop = SparseSource(67, 29, dst_depth, random);
                for (PF_TransferMode xfer : modes) {
                    for (const auto& move : moves) {
                        for (int variant = 0; variant < 3; ++variant) {
                            PF_CompositeMode mode = variant == 1 ? Mode(xfer, 140, 17000) : Mode(xfer);
                            mode.rgb_only = variant == 2;
                            const PF_FloatMatrix m = Affine(1, 0, 0, 1, move[0], move[1]);
                            const PF_LRect rect{0, 0, 67, 29};
                            ASSERT_TRUE(DrawsLikeTheReference(set, source, backdrop, mode, &m, 1, rect,
                                                              PF_Quality_HI))
                                << host::InstructionSetName(set) << ", mode " << xfer << ", move (" << move[0]
                                << ", " << move[1] << "), variant " << variant << ", depths "
                                << static_cast<int>(src_depth) << " -> " << static_cast<int>(dst_depth);
                        }
                    }
                }
            }
        }
    }
}

// The same picture with `padding` bytes after every row, as the host's
// worlds have.
Image Padded(const Image& image, int padding)
{
    Image padded(image.width(), image.height(), image.depth(), padding);
    const std::size_t row = static_cast<std::size_t>(image.width()) * (image.deep() ? 8 : 4);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(padded.Row8(y), image.Row8(y), row);
    }
    return padded;
}

// Guards against the eight-pixel kernels for turned and scaled copies (each lane its own neighbours and
// weights, gathered, those off the source transparent; motion sums; compositing of summed samples) drawing
// other bytes than the per-pixel reference, in the body of a span, its tail, or off the source's edges.
TEST(VectorKernels, TurnedAndScaledBrushesMatchThePlainReference)
{
    const PF_TransferMode modes[] = {PF_Xfer_IN_FRONT, PF_Xfer_BEHIND, PF_Xfer_ADD, PF_Xfer_SCREEN};
    Random random(1717);
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (int trial = 0; trial < 240; ++trial) {
            const BitDepth src_depth = trial % 4 == 3 ? BitDepth::Sixteen : BitDepth::Eight;
            const BitDepth dst_depth = trial % 8 == 5 ? BitDepth::Sixteen : BitDepth::Eight;
            const int src_width = 2 + random.Below(70), src_height = 1 + random.Below(30);
            const Image source =
                Padded(random.Below(2) ? Disc(src_width, src_height, src_depth)
                                       : SparseSource(src_width, src_height, src_depth, random),
                       4 * random.Below(5));
            const int dst_width = 8 + random.Below(90), dst_height = 1 + random.Below(30);
            const Image backdrop = SparseSource(dst_width, dst_height, dst_depth, random);
            PF_CompositeMode mode = Mode(modes[trial % 4], static_cast<A_u_char>(random.Below(256)),
                                         static_cast<A_u_short>(random.Below(32769)));
            if (random.Below(2) == 0) {
                mode.opacity = 255;
                mode.opacitySu = 32768;
            }
            mode.rgb_only = random.Below(5) == 0;
            // Motion blur too: the sub-steps' samples summed, then composited.
            const int num_matrices = trial % 3 == 1 ? 2 : 1;
            PF_FloatMatrix m[2];
            m[0] = RandomPlacement(dst_width, dst_height, src_width, src_height, random);
            m[1] = m[0];
            m[1].mat[2][0] += random.Between(-4, 4);
            m[1].mat[2][1] += random.Between(-4, 4);
            const PF_Quality quality = trial % 5 == 2 ? PF_Quality_LO : PF_Quality_HI;
            const PF_LRect rect{0, 0, dst_width, dst_height};
            ASSERT_TRUE(DrawsLikeTheReference(set, source, backdrop, mode, m, num_matrices, rect, quality))
                << host::InstructionSetName(set) << ", trial " << trial << ", mode " << mode.xfer << ", "
                << num_matrices << " matrices, quality " << quality << ", depths "
                << static_cast<int>(src_depth) << " -> " << static_cast<int>(dst_depth) << ", source "
                << src_width << "x" << src_height << ", destination " << dst_width << "x" << dst_height;
        }
    }
}

// Guards against the eight-pixel span kernels reading or drawing otherwise than the one-pixel ones on runs
// that start or end off the source (lanes read masked as transparent), whole-pixel moves read as plain
// loads, and tails: runs a transform's spans rarely reach, checked against the SSE2 kernels directly.
TEST(VectorKernels, EightPixelSpansMatchTheOnePixelKernelsOffTheSource)
{
    const std::vector<InstructionSet> sets = host::AvailableInstructionSets();
    if (std::find(sets.begin(), sets.end(), InstructionSet::Avx2) == sets.end()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    Random random(808);
    constexpr std::int64_t kOne = std::int64_t{1} << host::kCoordBits;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool bilinear = trial % 2 == 0;
        const int width = 1 + random.Below(30), height = 1 + random.Below(6);
        // Sources seen through all over as well as sparse ones, so a read past a row's end shows.
        const Image source = Padded(trial % 4 < 2 ? OpaqueBlock(width, height, BitDepth::Eight, random)
                                                  : SparseSource(width, height, BitDepth::Eight, random),
                                    4 * random.Below(3));
        Image source_copy = source;
        PF_EffectWorld src_world = source_copy.AsWorld();
        const host::RasterView raster = host::RasterOf(src_world);
        host::SourceRun run;
        run.x = static_cast<std::int64_t>(random.Between(-12, width + 4) * kOne);
        run.y = static_cast<std::int64_t>(random.Between(-2, height + 1) * kOne);
        if (random.Below(3) == 0) {
            run.step_x = kOne;  // a whole-pixel move
            run.step_y = 0;
        } else {
            run.step_x = static_cast<std::int64_t>(random.Between(-1.5, 1.5) * kOne);
            run.step_y = static_cast<std::int64_t>(random.Between(-0.5, 0.5) * kOne);
        }
        run.count = 1 + random.Below(40);
        const PF_TransferMode xfer = trial % 3 == 0 ? PF_Xfer_BEHIND : PF_Xfer_IN_FRONT;
        const host::VectorKernels wide =
            host::SelectVectorKernels(InstructionSet::Avx2, false, bilinear, false, xfer);
        const host::VectorKernels narrow =
            host::SelectVectorKernels(InstructionSet::Sse2, false, bilinear, false, xfer);
        const Image backdrop = SparseSource(run.count, 1, BitDepth::Eight, random);
        Image fast = backdrop;
        Image plain = backdrop;
        const host::CompositeOptions options{0, random.Below(4) == 0};
        const float alpha_scale = 1.0f / (65536.0f * 255.0f) * (random.Below(2) ? 1.0f : 0.6f);
        const float color_scale = alpha_scale / 255.0f;
        wide.draw(raster, run, fast.Row8(0), alpha_scale, color_scale, options);
        narrow.draw(raster, run, plain.Row8(0), alpha_scale, color_scale, options);
        ASSERT_TRUE(SameBytes(fast, plain)) << "draw, trial " << trial << ", bilinear " << bilinear;

        std::vector<std::uint64_t> wide_sums(4 * static_cast<std::size_t>(run.count), 7);
        std::vector<std::uint64_t> narrow_sums = wide_sums;
        wide.accumulate(raster, run, wide_sums.data());
        narrow.accumulate(raster, run, narrow_sums.data());
        ASSERT_EQ(wide_sums, narrow_sums) << "accumulate, trial " << trial << ", bilinear " << bilinear;
    }
}

// A 16-bit source over the whole channel range, 0 to 32768 and the values
// between 8-bit steps, and now and then past 32768 up to 65535 (products
// that overflow 32 signed bits), with the picture in a transparent margin;
// a fifth of the sources opaque all over, so reads past a row's end would
// show.
Image DeepSource(int width, int height, Random& random)
{
    Image image(width, height, BitDepth::Sixteen, 8 * random.Below(3));
    const bool opaque = random.Below(5) == 0;
    const int left = random.Below(width / 3 + 1), top = random.Below(height / 3 + 1);
    const int right = width - random.Below(width / 3 + 1), bottom = height - random.Below(height / 3 + 1);
    const auto channel = [&] {
        switch (random.Below(7)) {
            case 0:
                return A_u_short{0};
            case 1:
                return A_u_short{32768};
            case 2:
                return static_cast<A_u_short>(32768 + random.Below(32768));
            default:
                return static_cast<A_u_short>(random.Below(32769));
        }
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            const A_u_short alpha = opaque ? 32768 : (inside ? channel() : 0);
            image.Row16(y)[x] = PF_Pixel16{alpha, channel(), channel(), channel()};
        }
    }
    return image;
}

// Guards against the eight-pixel bilinear kernel for 16-bit sources onto 16-bit pixels (four neighbours
// gathered a lane each, premultiplied and weighted sums in doubles, one rounding to float) drawing otherwise
// than the one-pixel kernel: on turned and scaled runs over the full 16-bit range, at the source's edges and
// off it, in every mode with a vector kernel, and in the run's tail.
TEST(VectorKernels, DeepEightPixelSpansMatchTheOnePixelKernels)
{
    const std::vector<InstructionSet> sets = host::AvailableInstructionSets();
    if (std::find(sets.begin(), sets.end(), InstructionSet::Avx2) == sets.end()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    const PF_TransferMode modes[] = {PF_Xfer_IN_FRONT, PF_Xfer_BEHIND, PF_Xfer_ADD, PF_Xfer_SCREEN};
    Random random(1616);
    constexpr std::int64_t kOne = std::int64_t{1} << host::kCoordBits;
    for (int trial = 0; trial < 4000; ++trial) {
        const int width = 1 + random.Below(40), height = 1 + random.Below(8);
        Image source = DeepSource(width, height, random);
        PF_EffectWorld src_world = source.AsWorld();
        const host::RasterView raster = host::RasterOf(src_world);
        host::SourceRun run;
        run.x = static_cast<std::int64_t>(random.Between(-12, width + 4) * kOne);
        run.y = static_cast<std::int64_t>(random.Between(-2, height + 1) * kOne);
        run.step_x = static_cast<std::int64_t>(random.Between(-1.5, 1.5) * kOne);
        run.step_y = static_cast<std::int64_t>(random.Between(-0.5, 0.5) * kOne);
        run.count = 1 + random.Below(40);
        const PF_TransferMode xfer = modes[trial % 4];
        const host::VectorKernels wide =
            host::SelectVectorKernels(InstructionSet::Avx2, true, true, true, xfer);
        const host::VectorKernels narrow =
            host::SelectVectorKernels(InstructionSet::Sse2, true, true, true, xfer);
        Image backdrop(run.count, 1, BitDepth::Sixteen);
        for (int x = 0; x < run.count; ++x) {
            backdrop.Row16(0)[x] = PF_Pixel16{
                static_cast<A_u_short>(random.Below(32769)), static_cast<A_u_short>(random.Below(32769)),
                static_cast<A_u_short>(random.Below(32769)), static_cast<A_u_short>(random.Below(32769))};
        }
        Image fast = backdrop;
        Image plain = backdrop;
        const host::CompositeOptions options{0, random.Below(4) == 0};
        const float opacity = random.Below(2) ? 1.0f : static_cast<float>(random.Unit());
        const float alpha_scale = opacity / (65536.0f * 32768.0f);
        const float color_scale = alpha_scale / 32768.0f;
        wide.draw(raster, run, fast.Row16(0), alpha_scale, color_scale, options);
        narrow.draw(raster, run, plain.Row16(0), alpha_scale, color_scale, options);
        ASSERT_TRUE(SameBytes(fast, plain)) << "trial " << trial << ", mode " << xfer << ", source " << width
                                            << "x" << height << ", run of " << run.count;
    }
}

// Guards against a map that is nearly but not exactly a move taking the path for moves: its weights
// drift along a row, so a move's fixed weights would draw other bytes.
TEST(VectorKernels, NearTranslationsKeepThePerPixelWeights)
{
    Random random(99);
    // Over 60 columns the weights drift across a few 1/256 steps; each move
    // starts just below such a step.
    const double nudge = 1.0 / (1 << 12);
    const double below_step = -1e-4;
    Image source = SparseSource(64, 9, BitDepth::Eight, random);
    for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 9; ++y) {
            source.Row8(y)[x].alpha = static_cast<A_u_char>(128 + (x * 37 + y * 11) % 128);
        }
    }
    const Image backdrop = FlatImage(60, 7, PF_Pixel{255, 10, 200, 30});
    const PF_FloatMatrix moves[] = {
        Affine(1 + nudge, 0, 0, 1, 0.75 + below_step, 0.3),  // x step slightly over one
        Affine(1, nudge, 0, 1, 0.5, 0.7 + below_step),       // a slight shear
        Affine(1, 0, nudge, 1, 0.25 + below_step, 0.4),      // the other shear
    };
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (const PF_FloatMatrix& m : moves) {
            Image fast = backdrop;
            Image plain = backdrop;
            Image moved = backdrop;
            PF_EffectWorld s = source.AsWorld();
            PF_EffectWorld f = fast.AsWorld();
            PF_EffectWorld p = plain.AsWorld();
            PF_EffectWorld t = moved.AsWorld();
            const PF_LRect rect{0, 0, 60, 7};
            ASSERT_EQ(host::TransformWorldUsing(set, s, Mode(PF_Xfer_IN_FRONT), &m, 1, false, &rect,
                                                PF_Quality_HI, f),
                      PF_Err_NONE);
            ReferenceTransform(s, Mode(PF_Xfer_IN_FRONT), &m, 1, false, rect, PF_Quality_HI, p);
            EXPECT_TRUE(SameBytes(fast, plain)) << host::InstructionSetName(set);
            // The nudge must matter, or this case proves nothing.
            const PF_FloatMatrix pure = Affine(1, 0, 0, 1, m.mat[2][0], m.mat[2][1]);
            ReferenceTransform(s, Mode(PF_Xfer_IN_FRONT), &pure, 1, false, rect, PF_Quality_HI, t);
            EXPECT_FALSE(SameBytes(moved, plain));
        }
    }
}

// Guards against the vector conversion of motion sums to samples rounding otherwise than NormalizeSum, or
// mishandling sums at and past 2^52 (where the exact trick stops) or a sum of transparent samples.
TEST(VectorKernels, MotionSumsNormalizeLikeThePlainCode)
{
    const std::uint64_t big = std::uint64_t{1} << 52;
    std::vector<host::RawSample<std::uint64_t>> sums = {{0, 0, 0, 0},
                                                        {0, 5, 7, 9},
                                                        {1, 1, 1, 1},
                                                        {big - 1, big - 1, 3, big - 1},
                                                        {big, 1, 2, 3},
                                                        {7, big, big + 1, 5},
                                                        {3, 2, 1, big * 900},
                                                        {~std::uint64_t{0}, 1, 2, 3},
                                                        {65535, 16581375, 0, 12345678901ull}};
    Random random(52);
    for (int i = 0; i < 400; ++i) {
        const int bits = 1 + random.Below(62);
        const auto any = [&] { return static_cast<std::uint64_t>(random.Unit() * std::ldexp(1.0, bits)); };
        sums.push_back({any() | 1, any(), any(), any()});
    }
    const double scales[][2] = {{1.0 / 65536 / 255, 1.0 / 65536 / 255 / 255},
                                {0.37 / (65536.0 * 32768 * 7), 0.37 / (65536.0 * 32768 * 32768 * 7)},
                                {1e-300, 3.5}};
    for (InstructionSet set : host::AvailableInstructionSets()) {
        const host::VectorKernels kernels =
            host::SelectVectorKernels(set, false, true, false, PF_Xfer_IN_FRONT);
        if (kernels.normalize == nullptr) {
            continue;
        }
        for (const auto& scale : scales) {
            std::vector<host::SourceSample> fast(sums.size());
            kernels.normalize(sums.data(), static_cast<int>(sums.size()), scale[0], scale[1], fast.data());
            for (std::size_t i = 0; i < sums.size(); ++i) {
                const host::SourceSample plain = host::NormalizeSum(sums[i], scale[0], scale[1]);
                ASSERT_EQ(std::memcmp(&plain, &fast[i], sizeof plain), 0)
                    << host::InstructionSetName(set) << ", sum " << i << " (" << sums[i].a << ", "
                    << sums[i].r << ", " << sums[i].g << ", " << sums[i].b << "), scale " << scale[0];
            }
        }
    }
}

// Guards against the vector compositors of TransferRect's whole-pixel moves differing from the plain ones.
TEST(VectorKernels, TransferRectMatchesThePlainCodeInEverySet)
{
    Random random(7);
    for (InstructionSet set : host::AvailableInstructionSets()) {
        for (int trial = 0; trial < 60; ++trial) {
            const BitDepth depth = random.Below(2) ? BitDepth::Sixteen : BitDepth::Eight;
            Image source = SparseSource(1 + random.Below(15), 1 + random.Below(11), depth, random);
            const Image backdrop = SparseSource(1 + random.Below(21), 1 + random.Below(13), depth, random);
            PF_CompositeMode mode = Mode(kModes[random.Below(7)], static_cast<A_u_char>(random.Below(256)),
                                         static_cast<A_u_short>(random.Below(32769)));
            mode.rgb_only = random.Below(4) == 0;
            const PF_LRect rect{random.Below(4), random.Below(4), 2 + random.Below(15), 2 + random.Below(11)};
            const int dest_x = random.Below(9) - 4, dest_y = random.Below(9) - 4;
            Image fast = backdrop;
            Image plain = backdrop;
            PF_EffectWorld s = source.AsWorld();
            PF_EffectWorld f = fast.AsWorld();
            PF_EffectWorld p = plain.AsWorld();
            ASSERT_EQ(host::TransferRectUsing(set, s, rect, mode, dest_x, dest_y, PF_Quality_HI, f),
                      PF_Err_NONE);
            ASSERT_EQ(host::TransferRectUsing(InstructionSet::Scalar, s, rect, mode, dest_x, dest_y,
                                              PF_Quality_HI, p),
                      PF_Err_NONE);
            ASSERT_TRUE(SameBytes(fast, plain))
                << host::InstructionSetName(set) << ", trial " << trial << ", mode " << mode.xfer;
        }
    }
}

}  // namespace
}  // namespace quillet::test
