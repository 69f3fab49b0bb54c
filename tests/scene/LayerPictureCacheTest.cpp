/*
 * Checks that LayerPictureCache serves the same pixels RenderLayerSource draws for a layer at a
 * given time, downsample and bit depth, and that it reuses a picture only when that picture cannot
 * change. Picture returns a handle compared by identity: solids and the disc must come back as the
 * same object across times, while the clock must be drawn anew on every call. OwnedPicture returns
 * an Image the caller may alter without changing the kept copy. File-backed layers must follow the
 * sequence frame chosen by time and frame rate, and must pick up an image file rewritten on disk.
 */
#include "host/scene/LayerPictureCache.h"

#include "host/image/PngIO.h"
#include "host/scene/ImageCache.h"
#include "host/scene/LayerRenderer.h"
#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillet::host {
namespace {

using quillet::testing::TempFolder;
using scene::Layer;
using scene::SourceKind;

// Every layer built here has id 1, so the cache must tell layers apart by their source, not by id.
// A frame_rate of 10 makes each sequence frame last 0.1 s.
Layer SourceLayer(SourceKind kind, int width, int height)
{
    Layer layer;
    layer.id = 1;
    layer.source.kind = kind;
    layer.source.width = width;
    layer.source.height = height;
    layer.source.color = scene::Color{0.2, 0.4, 0.6, 1};
    layer.source.frame_rate = 10;
    layer.source.where = scene::Location{"scene.json", "/layers/0/source"};
    return layer;
}

// Compares width, height and depth, then each row's pixel bytes: width times 8 bytes for 16-bit
// (four 2-byte channels) or times 4 for 8-bit. Going row by row through Row8 or Row16 skips any
// padding between rows.
bool SamePixels(const Image& a, const Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(a.width()) * (a.deep() ? 8 : 4);
    for (int y = 0; y < a.height(); ++y) {
        const void* ra =
            a.deep() ? static_cast<const void*>(a.Row16(y)) : static_cast<const void*>(a.Row8(y));
        const void* rb =
            b.deep() ? static_cast<const void*>(b.Row16(y)) : static_cast<const void*>(b.Row8(y));
        if (std::memcmp(ra, rb, row) != 0) {
            return false;
        }
    }
    return true;
}

// Writes a 2×2 8-bit PNG whose top-left pixel is opaque with the given red; PF_Pixel lists alpha
// first, then red, green and blue.
void WriteFrame(const std::string& file, int red)
{
    Image frame(2, 2, BitDepth::Eight);
    frame.Row8(0)[0] = PF_Pixel{255, static_cast<A_u_char>(red), 0, 0};
    WritePng(frame, file);
}

// Guards against a cached picture that differs from the one the layer would
// draw, against a clock frozen at the first frame it was asked for, and
// against one downsample's or depth's picture served for another.
TEST(LayerPictureCache, ServesWhatTheLayerWouldDraw)
{
    // One cache serves every layer, time, downsample and depth, so a key that leaves out any of
    // them shows as wrong pixels.
    LayerPictureCache cache;
    const Layer solid = SourceLayer(SourceKind::Solid, 9, 7);
    Layer clock = SourceLayer(SourceKind::Generated, 48, 48);
    clock.source.generator = "clock";
    // The disc copies the clock and differs only in its generator name, so that name must be part
    // of what the cache keys on.
    Layer disc = clock;
    disc.source.generator = "disc";

    for (const Layer* layer : {&solid, static_cast<const Layer*>(&clock), static_cast<const Layer*>(&disc)}) {
        SCOPED_TRACE(static_cast<int>(layer->source.kind));
        for (const double seconds : {0.0, 0.04, 1.3}) {
            for (const int downsample : {1, 2}) {
                for (const BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen}) {
                    // The expected picture is rendered fresh, without the cache, for each
                    // combination.
                    const Image expected = RenderLayerSource(*layer, seconds, downsample, depth);
                    const auto picture = cache.Picture(*layer, seconds, downsample, depth);
                    EXPECT_TRUE(SamePixels(*picture, expected))
                        << seconds << " s, 1/" << downsample << ", " << static_cast<int>(depth) << " bits";
                    EXPECT_TRUE(SamePixels(cache.OwnedPicture(*layer, seconds, downsample, depth), expected))
                        << "owned, " << seconds << " s, 1/" << downsample << ", " << static_cast<int>(depth)
                        << " bits";
                }
            }
        }
    }
    // EXPECT_EQ on the handles compares identity; equal handles mean the solid was made once and
    // shared.
    EXPECT_EQ(cache.Picture(solid, 0, 1, BitDepth::Eight), cache.Picture(solid, 2.5, 1, BitDepth::Eight))
        << "a solid is made once";
    EXPECT_EQ(cache.Picture(disc, 0, 2, BitDepth::Sixteen), cache.Picture(disc, 0.5, 2, BitDepth::Sixteen))
        << "a still generated picture is made once";
    // The same clock time asked for twice must still give two distinct objects.
    EXPECT_NE(cache.Picture(clock, 0, 1, BitDepth::Eight), cache.Picture(clock, 0, 1, BitDepth::Eight))
        << "the clock is drawn anew every time";
    for (const Layer* layer : {&solid, static_cast<const Layer*>(&disc)}) {
        // The owned copy is altered, and the kept picture must still match a fresh render.
        Image owned = cache.OwnedPicture(*layer, 0, 1, BitDepth::Eight);
        owned.Row8(0)[0] = PF_Pixel{1, 2, 3, 4};
        EXPECT_TRUE(SamePixels(*cache.Picture(*layer, 0, 1, BitDepth::Eight),
                               RenderLayerSource(*layer, 0, 1, BitDepth::Eight)))
            << "a change to an owned picture reaches the kept one";
    }
}

// Guards against a sequence showing a stale frame, and an image file that
// changed on disk still showing its old picture.
TEST(LayerPictureCache, FilesFollowTheFrameShownAndChangesOnDisk)
{
    TempFolder folder;
    // Emptying the shared PNG cache keeps pictures decoded earlier in the process from being
    // served here.
    scene::ClearPngCache();
    for (int i = 0; i < 3; ++i) {
        WriteFrame(folder.File("s_" + std::to_string(i) + ".png"), 100 + i);
    }
    Layer sequence = SourceLayer(SourceKind::Sequence, 2, 2);
    sequence.source.pattern = folder.File("s_%d.png");
    sequence.source.first = 0;
    sequence.source.count = 3;

    LayerPictureCache cache;
    for (const double seconds : {0.0, 0.1, 0.05, 0.25, 0.0}) {
        // The frame shown is floor(seconds × 10). For example, 0.25 s gives 2.5, so frame 2 with
        // red 102, and 0.05 s gives frame 0. The 1e-6 keeps 0.1 × 10 from flooring to 0 if it
        // lands just below 1. The final 0.0 steps back in time, so a later frame must not stick.
        const int shown = static_cast<int>(seconds * 10 + 1e-6);
        EXPECT_EQ(cache.Picture(sequence, seconds, 1, BitDepth::Eight)->Row8(0)[0].red, 100 + shown)
            << "at " << seconds << " s";
    }

    // The first read caches red 7. The same path is then overwritten with a picture whose first
    // red is 9, so the cache must notice the change on disk rather than key on the path alone.
    WriteFrame(folder.File("still.png"), 7);
    Layer still = SourceLayer(SourceKind::Image, 2, 2);
    still.source.path = folder.File("still.png");
    EXPECT_EQ(cache.Picture(still, 0, 1, BitDepth::Eight)->Row8(0)[0].red, 7);
    Image bigger_file(2, 2, BitDepth::Eight);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            bigger_file.Row8(y)[x] = PF_Pixel{255, 9, static_cast<A_u_char>(31 * x + 77 * y), 200};
        }
    }
    WritePng(bigger_file, folder.File("still.png"));
    EXPECT_EQ(cache.Picture(still, 0, 1, BitDepth::Eight)->Row8(0)[0].red, 9);
}

}  // namespace
}  // namespace quillet::host
