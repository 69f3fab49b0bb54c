#include "host/scene/LayerRenderer.h"

#include "host/image/PngIO.h"
#include "host/scene/Downsample.h"
#include "host/scene/GeneratedSources.h"
#include "host/scene/ImageCache.h"
#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace quillet::host {
namespace {

using quillet::testing::TempFolder;
using scene::Layer;
using scene::SourceKind;

Layer SolidLayer(int width, int height, scene::Color color)
{
    Layer layer;
    layer.id = 1;
    layer.source.kind = SourceKind::Solid;
    layer.source.width = width;
    layer.source.height = height;
    layer.source.color = color;
    layer.source.where = scene::Location{"scene.json", "/layers/0/source"};
    return layer;
}

Layer GeneratedLayer(const std::string& generator, int width, int height, double frame_rate = 25)
{
    Layer layer = SolidLayer(width, height, scene::Color{1, 1, 1, 1});
    layer.source.kind = SourceKind::Generated;
    layer.source.generator = generator;
    layer.source.frame_rate = frame_rate;
    return layer;
}

/// Reads back the frame number the clock's strip shows.
int ReadClockStrip(const Image& image, int full_width, int full_height, int downsample)
{
    const scene::ClockLayout layout = scene::ClockLayoutFor(full_width, full_height);
    int frame = 0;
    for (int bit = 0; bit < scene::ClockLayout::kBits; ++bit) {
        const int x = static_cast<int>((bit + 0.5) * layout.cell_width / downsample);
        const int y = static_cast<int>(layout.strip_height / 2 / downsample);
        frame = frame * 2 + (image.Row8(y)[x].alpha > 128 ? 1 : 0);
    }
    return frame;
}

// Guards against rounding the downsampled size down (a partial block at the
// edge must still make a pixel) and against sizes of zero.
TEST(LayerRenderer, DownsampledSizesRoundUp)
{
    struct Case {
        int full, n, expected;
    };
    for (const Case c :
         {Case{8, 1, 8}, Case{7, 2, 4}, Case{8, 2, 4}, Case{1, 3, 1}, Case{10, 3, 4}, Case{64, 8, 8}}) {
        EXPECT_EQ(scene::DownsampledSide(c.full, c.n), c.expected) << c.full << " at 1/" << c.n;
        const Image picture = RenderLayerSource(SolidLayer(c.full, c.full + 1, {}), 0, c.n, BitDepth::Eight);
        EXPECT_EQ(picture.width(), c.expected);
        EXPECT_EQ(picture.height(), scene::DownsampledSide(c.full + 1, c.n));
    }
    int w = 0, h = 0;
    LayerSourceSize(SolidLayer(33, 17, {}), &w, &h);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
    EXPECT_THROW(RenderLayerSource(SolidLayer(4, 4, {}), 0, 0, BitDepth::Eight), LayerSourceError);
}

// Guards against colours scaled to the wrong channel maximum in either depth.
TEST(LayerRenderer, SolidFillsWithItsColourAtBothDepths)
{
    const Layer layer = SolidLayer(3, 2, scene::Color{1, 0.5, 0, 0.25});
    const Image eight = RenderLayerSource(layer, 0, 1, BitDepth::Eight);
    const PF_Pixel p = eight.Row8(1)[2];
    EXPECT_EQ((std::vector<int>{p.alpha, p.red, p.green, p.blue}), (std::vector<int>{64, 255, 128, 0}));
    const Image deep = RenderLayerSource(layer, 0, 1, BitDepth::Sixteen);
    ASSERT_TRUE(deep.deep());
    const PF_Pixel16 q = deep.Row16(0)[0];
    EXPECT_EQ((std::vector<int>{q.alpha, q.red, q.green, q.blue}), (std::vector<int>{8192, 32768, 16384, 0}));
}

// Guards against an image source that loses pixels on the way, a box filter
// that averages the wrong block, and transparent pixels darkening the colour.
TEST(LayerRenderer, ImageAtFullAndReducedSize)
{
    TempFolder folder;
    Image file(3, 3, BitDepth::Eight);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            file.Row8(y)[x] = PF_Pixel{255, static_cast<A_u_char>(x + 10 * y), 0, 0};
        }
    }
    file.Row8(0)[1] = PF_Pixel{0, 0, 0, 0};  // transparent black inside the first block
    WritePng(file, folder.File("pic.png"));
    Layer layer = SolidLayer(3, 3, {});
    layer.source.kind = SourceKind::Image;
    layer.source.path = folder.File("pic.png");

    const Image full = RenderLayerSource(layer, 0, 1, BitDepth::Eight);
    EXPECT_EQ(full.Row8(2)[1].red, 21);

    const Image half = RenderLayerSource(layer, 0, 2, BitDepth::Eight);
    ASSERT_EQ(half.width(), 2);
    ASSERT_EQ(half.height(), 2);
    // Block (0,0) holds reds 0, 10, 11 opaque and one transparent pixel.
    EXPECT_EQ(half.Row8(0)[0].alpha, 191);
    EXPECT_EQ(half.Row8(0)[0].red, 7);
    EXPECT_EQ(half.Row8(0)[1].red, 7) << "the edge block averages the 2 pixels it has: 2 and 12";
    EXPECT_EQ(half.Row8(1)[1].red, 22);
    EXPECT_EQ(half.Row8(1)[1].alpha, 255);

    const Image deep = RenderLayerSource(layer, 0, 1, BitDepth::Sixteen);
    EXPECT_EQ(deep.Row16(2)[1].red, (21 * 32768 + 127) / 255);
}

// Guards against sequence frames chosen by rounding instead of flooring, not
// held at the ends, or a missing frame reported without its place.
TEST(LayerRenderer, SequenceShowsTheFrameOfTheLayerTime)
{
    TempFolder folder;
    for (int i = 0; i < 3; ++i) {
        Image frame(2, 2, BitDepth::Eight);
        frame.Row8(0)[0] = PF_Pixel{255, static_cast<A_u_char>(100 + i), 0, 0};
        WritePng(frame, folder.File("s_" + std::to_string(10 + i) + ".png"));
    }
    Layer layer = SolidLayer(2, 2, {});
    layer.source.kind = SourceKind::Sequence;
    layer.source.pattern = folder.File("s_%d.png");
    layer.source.first = 10;
    layer.source.count = 3;
    layer.source.frame_rate = 10;
    struct Case {
        double seconds;
        int shown;
    };
    for (const Case c :
         {Case{0, 0}, Case{0.099, 0}, Case{0.1, 1}, Case{0.3 - 0.1, 2}, Case{-5, 0}, Case{7, 2}}) {
        EXPECT_EQ(RenderLayerSource(layer, c.seconds, 1, BitDepth::Eight).Row8(0)[0].red, 100 + c.shown)
            << "at " << c.seconds << " s";
    }

    layer.source.count = 5;
    try {
        RenderLayerSource(layer, 0.45, 1, BitDepth::Eight);
        ADD_FAILURE() << "a missing frame rendered";
    } catch (const LayerSourceError& error) {
        const std::string what = error.what();
        EXPECT_EQ(what.rfind("scene.json: /layers/0/source/pattern: frame 4 of the sequence: ", 0), 0u)
            << what;
        EXPECT_NE(what.find("s_14.png: cannot open"), std::string::npos) << what;
    }

    Image odd(3, 2, BitDepth::Eight);
    WritePng(odd, folder.File("s_13.png"));
    EXPECT_THROW(RenderLayerSource(layer, 0.3, 1, BitDepth::Eight), LayerSourceError)
        << "a frame of another size than the layer";
}

// Guards against a clock that does not change with time: the strip must read
// back the frame number and the hand must point where the time says.
TEST(LayerRenderer, ClockShowsFrameNumberAndHand)
{
    const Layer layer = GeneratedLayer("clock", 96, 96);
    for (int frame : {0, 1, 13, 25, 100, 4095}) {
        const Image picture = RenderLayerSource(layer, frame / 25.0, 1, BitDepth::Eight);
        EXPECT_EQ(ReadClockStrip(picture, 96, 96, 1), frame);
    }
    EXPECT_EQ(ReadClockStrip(RenderLayerSource(layer, 10 / 25.0, 2, BitDepth::Eight), 96, 96, 2), 10)
        << "the strip stays readable at half size";

    const scene::ClockLayout layout = scene::ClockLayoutFor(96, 96);
    auto alpha_and_red = [&](double seconds, double dx, double dy) {
        const Image picture = RenderLayerSource(layer, seconds, 1, BitDepth::Eight);
        const PF_Pixel p = picture.Row8(static_cast<int>(
            layout.center_y +
            dy * layout.radius * 0.6))[static_cast<int>(layout.center_x + dx * layout.radius * 0.6)];
        return std::make_pair(int(p.alpha), int(p.red));
    };
    // A white disc with a black hand: at 0 s the hand points up, at 0.25 s right.
    EXPECT_EQ(alpha_and_red(0, 0, -1), std::make_pair(255, 0));
    EXPECT_EQ(alpha_and_red(0, 1, 0), std::make_pair(255, 255));
    EXPECT_EQ(alpha_and_red(0.25, 1, 0), std::make_pair(255, 0));
    EXPECT_EQ(alpha_and_red(1.25, 1, 0), std::make_pair(255, 0)) << "one turn per second";
    EXPECT_DOUBLE_EQ(scene::ClockHandDegrees(-0.25), 270);
}

// Guards against the disc brush changing with time or losing its soft edge,
// and against 16-bit generated pictures drawn on the 8-bit scale.
TEST(LayerRenderer, DiscIsAStillSoftDot)
{
    const Layer layer = GeneratedLayer("disc", 21, 21);
    const Image a = RenderLayerSource(layer, 0, 1, BitDepth::Eight);
    const Image b = RenderLayerSource(layer, 3.7, 1, BitDepth::Eight);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            ASSERT_EQ(a.Row8(y)[x].alpha, b.Row8(y)[x].alpha);
        }
    }
    EXPECT_EQ(a.Row8(10)[10].alpha, 255);
    EXPECT_EQ(a.Row8(0)[0].alpha, 0);
    const int edge = a.Row8(10)[2].alpha;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    const Image deep = RenderLayerSource(layer, 0, 1, BitDepth::Sixteen);
    EXPECT_EQ(deep.Row16(10)[10].alpha, 32768);
    EXPECT_EQ(deep.Row16(10)[10].red, 32768);
}

// Guards against races in the shared picture cache when frames render on
// several threads at once (run under ThreadSanitizer in make test-tsan), and
// against a tiny cache budget evicting a picture still in use.
TEST(LayerRenderer, ImageLayersRenderFromManyThreads)
{
    TempFolder folder;
    std::vector<Layer> layers;
    for (int i = 0; i < 3; ++i) {
        Image file(6, 5, BitDepth::Eight);
        file.Row8(4)[5] = PF_Pixel{255, static_cast<A_u_char>(10 * (i + 1)), 0, 0};
        WritePng(file, folder.File("p" + std::to_string(i) + ".png"));
        Layer layer = SolidLayer(6, 5, {});
        layer.source.kind = SourceKind::Image;
        layer.source.path = folder.File("p" + std::to_string(i) + ".png");
        layers.push_back(layer);
    }
    scene::SetPngCacheBudget(64);  // smaller than one picture: constant eviction
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const int i = (t + round) % 3;
                const Image picture = RenderLayerSource(layers[static_cast<std::size_t>(i)], 0, 1 + round % 2,
                                                        round % 3 == 0 ? BitDepth::Sixteen : BitDepth::Eight);
                const bool deep = picture.deep();
                const int x = picture.width() - 1, y = picture.height() - 1;
                const int red = deep ? picture.Row16(y)[x].red : picture.Row8(y)[x].red;
                const int expected = deep ? (10 * (i + 1) * 32768 + 127) / 255 : 10 * (i + 1);
                if (round % 2 == 0 && red != expected) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    scene::SetPngCacheBudget(std::size_t{512} << 20);
    scene::ClearPngCache();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace quillet::host
