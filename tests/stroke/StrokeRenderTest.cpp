// The stroke renderers seen from the host: where the copies land, which are
// drawn, what reaches the output, in 8 and 16 bits, in 2D and 3D, with and
// without motion blur.
#include "StrokeRenderSupport.h"

#include "host/image/PngIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace quillet::stroke_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

void ExpectNoLeak(const Rendered& r)
{
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    EXPECT_TRUE(r.report.problems.empty()) << r.report.Summary();
}

// Guards against copies bunched, shifted or missing an end: with default
// settings "Repetition" copies sit equally spaced from the path's start to
// its end, in 8 and in 16 bits.
TEST(StrokeRender, DefaultCopiesAreEquallySpacedFromEndToEnd)
{
    for (int depth : {8, 16}) {
        scene::Scene s = LineScene(depth);
        Put(s, Set("Repetition", 5));
        const Rendered r = RenderOnce(s);
        ASSERT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
        ExpectNoLeak(r);
        EXPECT_EQ(r.image.deep(), depth == 16);
        const auto blobs = FindCopies(r.image);
        ASSERT_EQ(blobs.size(), 5u) << "depth " << depth;
        for (size_t i = 0; i < blobs.size(); ++i) {
            EXPECT_NEAR(blobs[i].x, 40 + 30.0 * static_cast<double>(i), 0.75) << "copy " << i << " depth " << depth;
            EXPECT_NEAR(blobs[i].y, 50, 0.75);
            EXPECT_NEAR(blobs[i].max_alpha, 255, 1);
            const Pixel centre = At(r.image, static_cast<int>(blobs[i].x), 50);
            EXPECT_NEAR(centre.red, 255, 1);
            EXPECT_NEAR(centre.blue, 0, 1);
        }
    }
}

// Guards against the reveal test hiding the wrong copies, an exclusive bound,
// a single copy hidden by a range, or copies drawn with "Repetition" 0.
TEST(StrokeRender, RepetitionAndRevealRangeChooseTheDrawnCopies)
{
    struct Case {
        int repetition;
        double reveal_start, reveal_end;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {0, 0, 100, {}},
        {5, 0, 0, {}},
        {5, 50, 100, {100, 130, 160}},
        {5, 25, 75, {70, 100, 130}},
        {1, 50, 60, {40}},
        {1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        scene::Scene s = LineScene();
        Put(s, Set("Repetition", c.repetition));
        Put(s, Set("Reveal start", c.reveal_start));
        Put(s, Set("Reveal end", c.reveal_end));
        const Rendered r = RenderOnce(s);
        ASSERT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
        ExpectNoLeak(r);
        const auto blobs = FindCopies(r.image);
        ASSERT_EQ(blobs.size(), c.xs.size()) << "repetition " << c.repetition << " reveal " << c.reveal_start << ".."
                                             << c.reveal_end;
        for (size_t i = 0; i < blobs.size(); ++i) {
            EXPECT_NEAR(blobs[i].x, c.xs[i], 0.75);
        }
    }
}

// Guards against "Start point" and "End point" being read the wrong way
// round: with them swapped the first copy (normal size) sits at the path's
// end and the last (twice the size) at its start.
TEST(StrokeRender, StartAndEndPointSwappedRunTheCopiesBackwards)
{
    for (bool reversed : {false, true}) {
        scene::Scene s = LineScene();
        Put(s, Set("Repetition", 2));
        Put(s, Set("Relative position", false));
        Put(s, Set("Scale at end", 200));
        Put(s, Set("Start point", reversed ? 100 : 0));
        Put(s, Set("End point", reversed ? 0 : 100));
        const Rendered r = RenderOnce(s);
        ASSERT_EQ(r.result, PF_Err_NONE);
        ExpectNoLeak(r);
        const auto blobs = FindCopies(r.image);
        ASSERT_EQ(blobs.size(), 2u);
        EXPECT_NEAR(blobs[0].x, 40, 0.75);
        EXPECT_NEAR(blobs[1].x, 160, 0.75);
        const bool bigOnTheLeft = blobs[0].pixels > blobs[1].pixels;
        EXPECT_EQ(bigOnTheLeft, reversed);
    }
}

// Guards against the mask choice: "Use all masks" draws every mask whatever
// "Mask Path 1" says; without it only the chosen mask is drawn, and with no
// mask chosen the output is the layer itself.
TEST(StrokeRender, UseAllMasksAndTheChosenMask)
{
    struct Case {
        const char* name;
        bool use_all;
        nlohmann::json mask;  // "Mask Path 1": 1-based mask, or null for none
        std::set<int> rows;   // y of the rows of copies; empty: see copy_of_input
        bool copy_of_input;
    };
    const Case cases[] = {
        {"all masks", true, 1, {20, 50, 80}, false},
        {"all masks, none chosen", true, nullptr, {20, 50, 80}, false},
        {"second mask only", false, 2, {50}, false},
        {"no mask chosen", false, nullptr, {}, true},
    };
    for (const Case& c : cases) {
        scene::Scene s = LineScene();
        s.masks = {Line("Top", 40, 160, 20), Line("Middle", 40, 160, 50), Line("Bottom", 40, 160, 80)};
        Put(s, Set("Repetition", 3));
        Put(s, Set("Use all masks", c.use_all));
        Put(s, Set("Mask Path 1", c.mask));
        const Rendered r = RenderOnce(s);
        ASSERT_EQ(r.result, PF_Err_NONE) << c.name << ": " << r.report.Summary();
        ExpectNoLeak(r);
        if (c.copy_of_input) {
            for (int y : {0, 50, 99}) {
                const Pixel p = At(r.image, 100, y);
                EXPECT_EQ(p.alpha, 255) << c.name;
                EXPECT_EQ(p.blue, 255) << c.name;
                EXPECT_EQ(p.red, 0) << c.name;
            }
            continue;
        }
        const auto blobs = FindCopies(r.image);
        EXPECT_EQ(blobs.size(), 3 * c.rows.size()) << c.name;
        std::set<int> rows;
        for (const Blob& b : blobs) {
            rows.insert(static_cast<int>(std::lround(b.y)));
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// Guards against "Composite on original " drawing the layer over the copies
// or not at all: the copies lie in front of the layer's own pixels.
TEST(StrokeRender, CompositeOnOriginalPutsTheLayerBehindTheCopies)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 5));
    Put(s, Set("Composite on original ", true));
    const Rendered r = RenderOnce(s);
    ASSERT_EQ(r.result, PF_Err_NONE);
    ExpectNoLeak(r);
    const Pixel copy = At(r.image, 100, 50);
    EXPECT_EQ(copy.alpha, 255);
    EXPECT_EQ(copy.red, 255);
    EXPECT_EQ(copy.blue, 0);
    const Pixel paper = At(r.image, 85, 50);
    EXPECT_EQ(paper.alpha, 255);
    EXPECT_EQ(paper.red, 0);
    EXPECT_EQ(paper.blue, 255);
}

// Guards against a changed random sequence: copy 0 at time-step index 0 is
// seeded with 16295 and draws q1..q5 = 90, 23, 71, 70, 53, which fix its
// position offset and its opacity.
TEST(StrokeRender, TheFirstCopysRandomValuesFollowTheGenerator)
{
    scene::Scene s = LineScene();
    s.layers[1].source.width = 20;
    s.layers[1].source.height = 20;
    Put(s, Set("Repetition", 1));
    Put(s, Set("Position random", 100));
    Put(s, Set("Opacity random", 100));
    Put(s, Set("Opacity at start", 40));
    Put(s, Set("Time step", 1));
    const Rendered r = RenderOnce(s, {}, 0);
    ASSERT_EQ(r.result, PF_Err_NONE);
    ExpectNoLeak(r);
    const auto blobs = FindCopies(r.image);
    ASSERT_EQ(blobs.size(), 1u);
    const double q1 = 90, q2 = 23, q5 = 53;
    const double ox = (20 * q1 / 100 - 10) * std::cos(kPi * q2 * q5 / 10000);
    const double oy = (20 * q2 / 100 - 10) * -std::sin(kPi * q1 * q5 / 10000);
    EXPECT_NEAR(blobs[0].x, 40 + ox, 0.3);
    EXPECT_NEAR(blobs[0].y, 50 + oy, 0.3);
    // 40 + 40 x 53 / 100 - 50 = 11.2 percent: opacity (int)(0.112 x 255) = 28.
    EXPECT_NEAR(blobs[0].max_alpha, 28, 1);
}

// A 20 x 20 brush, red on its left half and blue on its right, as a PNG.
std::string TwoColourBrush()
{
    const std::string path = ::testing::TempDir() + "quillet_stroke_two_colour_brush.png";
    Image brush(20, 20, quillet::host::BitDepth::Eight);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            brush.Row8(y)[x] = x < 10 ? PF_Pixel{255, 255, 0, 0} : PF_Pixel{255, 0, 0, 255};
        }
    }
    quillet::host::WritePng(brush, path);
    return path;
}

// Guards against the draw order: in 3D with "Z sort brushes" the farther
// copy is drawn first whatever its place along the path; otherwise the copy
// placed last lies on top. At x = 99 the first copy shows blue, the second
// red, so the pixel tells which one is on top.
TEST(StrokeRender, ZSortDrawsFarCopiesFirstIn3DOnly)
{
    struct Case {
        const char* name;
        int mode;  // 1: 2D, 2: 3D
        bool z_sort;
        double z_start, z_end;
        bool first_copy_on_top;
    };
    const Case cases[] = {
        {"3D sorted, second copy farther", 2, true, 0, 50, true},
        {"3D sorted, first copy farther", 2, true, 50, 0, false},
        {"3D unsorted", 2, false, 0, 50, false},
        {"2D ignores the sort", 1, true, 0, 50, false},
    };
    const std::string brushPath = TwoColourBrush();
    for (const Case& c : cases) {
        scene::Scene s = LineScene();
        s.layers[1].source.kind = scene::SourceKind::Image;
        s.layers[1].source.path = brushPath;
        s.layers[1].source.width = 20;
        s.layers[1].source.height = 20;
        s.masks = {Line("Short", 95, 105, 50)};
        Put(s, Set("Repetition", 2));
        Put(s, SetAt(563, c.mode));
        Put(s, Set("Z sort brushes", c.z_sort));
        Put(s, Set("Z at start", c.z_start));
        Put(s, Set("Z in middle", (c.z_start + c.z_end) / 2));
        Put(s, Set("Z at end", c.z_end));
        const Rendered r = RenderOnce(s);
        ASSERT_EQ(r.result, PF_Err_NONE) << c.name << ": " << r.report.Summary();
        ExpectNoLeak(r);
        const Pixel p = At(r.image, 99, 50);
        EXPECT_EQ(p.alpha, 255) << c.name;
        if (c.first_copy_on_top) {
            EXPECT_GT(p.blue, 200) << c.name;
        } else {
            EXPECT_GT(p.red, 200) << c.name;
        }
    }
}

// Guards against state shared between renders (the generator, the measured
// length): frames rendered at once on several threads match the frames
// rendered one after another, bit for bit.
TEST(StrokeRender, FramesRenderedAtOnceMatchFramesRenderedInTurn)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 8));
    Put(s, Set("Position random", 60));
    Put(s, Set("Rotation random", 30));
    Put(s, Set("Time sampling: ", 6));
    s.render.first_frame = 0;
    s.render.last_frame = 7;
    const std::vector<int> frames{0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<quillet::host::FrameResult> runs[2];
    for (int threads : {1, 4}) {
        HostOptions options;
        options.threads = threads;
        quillet::host::Session session(StrokeModule(), s, options);
        session.Start();
        runs[threads == 1 ? 0 : 1] = session.RenderFrames(frames);
        session.Finish();
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& one = runs[0][i];
        const auto& many = runs[1][i];
        ASSERT_EQ(one.result, PF_Err_NONE);
        ASSERT_EQ(many.result, PF_Err_NONE);
        EXPECT_TRUE(many.report.outstanding.empty()) << many.report.Summary();
        const size_t bytes = static_cast<size_t>(one.image.rowbytes()) * static_cast<size_t>(one.image.height());
        ASSERT_EQ(one.image.rowbytes(), many.image.rowbytes());
        EXPECT_EQ(std::memcmp(one.image.data(), many.image.data(), bytes), 0) << "frame " << frames[i];
    }
}

std::vector<nlohmann::json> CheckoutsOf(const CommandReport& report, int index)
{
    std::vector<nlohmann::json> found;
    for (const std::string& line : report.trace) {
        const auto j = nlohmann::json::parse(line);
        if (j.value("call", "") == "checkout_param" && j["args"]["index"] == index) {
            found.push_back(j["args"]);
        }
    }
    return found;
}

// Guards against wrong pass times: with "Motion Blur amount" 180, time step
// 100 and current time 1000, every parameter is checked out at 950 and then
// at 1000, and the shutter angle plays no part.
TEST(StrokeRenderMB, PassesAreAtTheEarlierTimeThenTheCurrentTime)
{
    scene::Scene s = LineScene();
    Put(s, Set("Repetition", 2));
    Put(s, Set("Motion Blur", true));
    Put(s, Set("Motion Blur amount", 180));
    HostOptions options;
    options.keep_trace = true;
    const Rendered r = RenderOnce(s, options, 10);
    ASSERT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
    ExpectNoLeak(r);
    for (int index : {0, 4, 565}) {
        const auto checkouts = CheckoutsOf(r.report, index);
        ASSERT_GE(checkouts.size(), 2u) << "index " << index;
        EXPECT_EQ(checkouts[0]["time"], 950) << "index " << index;
        EXPECT_EQ(checkouts[1]["time"], 1000) << "index " << index;
    }
    EXPECT_EQ(FindCopies(r.image).size(), 2u);
}

// Guards against the two matrices being dropped or equal: a dot that jumps
// along the path between the passes is drawn as a long streak with motion
// blur, and as a dot without it.
TEST(StrokeRenderMB, AMovingDotIsDrawnAsAStreak)
{
    for (bool blur : {false, true}) {
        scene::Scene s = LineScene();
        Put(s, Set("Repetition", 1));
        scene::ParamSetting offset = Set("Offset", nullptr);
        offset.keys = {{0.0, 0}, {0.4, 3600}};
        Put(s, offset);
        Put(s, Set("Motion Blur", blur));
        const Rendered r = RenderOnce(s, {}, 10);
        ASSERT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
        ExpectNoLeak(r);
        const auto blobs = FindCopies(r.image);
        ASSERT_EQ(blobs.size(), 1u) << "blur " << blur;
        const double length = blobs[0].max_x - blobs[0].min_x;
        if (blur) {
            EXPECT_GT(length, 50) << "the streak covers the half frame's 60 pixels of motion";
            EXPECT_LT(blobs[0].max_alpha, 128);
        } else {
            EXPECT_LT(length, 10);
        }
    }
}

// Guards against deep worlds left uncleared or drawn with 8-bit strides in
// the motion-blur renderer: its copies land where Render's do.
TEST(StrokeRenderMB, SixteenBitCopiesLandWhereRendersDo)
{
    scene::Scene s = LineScene(16);
    Put(s, Set("Repetition", 3));
    Put(s, Set("Motion Blur", true));
    const Rendered r = RenderOnce(s);
    ASSERT_EQ(r.result, PF_Err_NONE) << r.report.Summary();
    ExpectNoLeak(r);
    ASSERT_TRUE(r.image.deep());
    const auto blobs = FindCopies(r.image);
    ASSERT_EQ(blobs.size(), 3u);
    for (size_t i = 0; i < blobs.size(); ++i) {
        EXPECT_NEAR(blobs[i].x, 40 + 60.0 * static_cast<double>(i), 0.75);
        EXPECT_NEAR(blobs[i].max_alpha, 255, 1);
    }
}

}  // namespace
}  // namespace quillet::stroke_test
