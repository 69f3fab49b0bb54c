// The grid: where the cells fall, what a copy looks like at each, and the
// cases in which no grid is drawn at all.
#include "tests/fill/FillScenes.h"

#include "fill/Skeleton.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quillet::fill_test {
namespace {

using Cell = std::pair<int, int>;

std::vector<Cell> SampledCells(const Rendered& r)
{
    std::vector<Cell> cells;
    for (const auto& call : CallsNamed(r.calls, "nn_sample")) {
        cells.emplace_back(call["args"]["x"].get<int>() / 65536, call["args"]["y"].get<int>() / 65536);
    }
    return cells;
}

struct CellCase {
    const char* name;
    int width, height, distance;
    std::vector<Cell> cells;
};

// Guards against a grid folded at the wrong width, a loop that stops one cell
// early when the cell count is whole, or rows not cut at multiples of the
// distance: every cell the loop visits is sampled once, in order.
TEST(FillGrid, VisitsTheFoldedCellsInOrder)
{
    const std::vector<CellCase> cases = {
        {"100x100, whole count 9: cells 0..9, cell 9 in a fourth row",
         100,
         100,
         100,
         {{0, 0},
          {100, 0},
          {200, 0},
          {0, 100},
          {100, 100},
          {200, 100},
          {0, 200},
          {100, 200},
          {200, 200},
          {0, 300}}},
        {"50x100, count 7.5: rows of 3, 2 and 3",
         50,
         100,
         100,
         {{0, 0}, {100, 0}, {200, 0}, {0, 100}, {100, 100}, {0, 200}, {100, 200}, {200, 200}}},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Scene scene = GridScene(c.width, c.height, c.distance);
        AddBox(scene, -10, -10, c.width + 10, c.height + 10);
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        EXPECT_EQ(SampledCells(r), c.cells);
        // Only the cell at the origin lies on the layer; it alone is drawn.
        EXPECT_EQ(CallsNamed(r.calls, "transform_world").size(), 1u);
    }
}

// Guards against copies drawn off their cells, at the wrong size, or drawn
// where no cell is, in 8 and in 16 bits: a 60x40 layer with distance 20 has
// six cells on it, at x 0, 20, 40 and y 0, 20, each showing the 4x4 brush.
TEST(FillGrid, DrawsOneCopyOfTheBrushOnEachCell)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        scene::Scene scene = GridScene(60, 40, 20, 4, depth);
        AddBox(scene, -10, -10, 70, 50);
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        EXPECT_TRUE(r.report.problems.empty());
        ASSERT_EQ(r.image.deep(), depth == 16);
        EXPECT_EQ(CallsNamed(r.calls, "transform_world").size(), 6u);
        EXPECT_EQ(CallsNamed(r.calls, depth == 16 ? "nn_sample16" : "nn_sample").size(), 21u);
        int covered = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                const Px px = PixelAt(r.image, x, y);
                // A copy covers [cx - 2, cx + 2) about its cell; the rest is clear.
                const int dx = (x + 2) % 20, dy = (y + 2) % 20;
                const bool onCopy = dx < 4 && dy < 4 && x < 42 && y < 22;
                if (onCopy) {
                    ++covered;
                    EXPECT_EQ(px.alpha, 255) << x << "," << y;
                    EXPECT_EQ(px.red, 255) << x << "," << y;
                } else {
                    EXPECT_EQ(px.alpha, 0) << x << "," << y;
                }
            }
        }
        // Two corner copies are cut to 2x2, the edge ones to 4x2 or 2x4.
        EXPECT_EQ(covered, 4 + 8 + 8 + 8 + 16 + 16);
    }
}

// Guards against copies outside the mask: with the mask over the left half
// only, the cells at x 0 and 20 get copies and the cell at x 40 none.
TEST(FillGrid, CopiesOnlyWhereTheMaskIs)
{
    scene::Scene scene = GridScene(60, 40, 20);
    AddBox(scene, -10, -10, 30, 50);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    EXPECT_EQ(CallsNamed(r.calls, "transform_world").size(), 4u);
    EXPECT_EQ(PixelAt(r.image, 20, 20).alpha, 255);
    EXPECT_EQ(PixelAt(r.image, 40, 20).alpha, 0);
    EXPECT_EQ(PixelAt(r.image, 40, 0).alpha, 0);
}

// Guards against the no-path branch drawing or making worlds: "Mask Path 1"
// none copies the input to the output, in both renderers, and still gives
// back the effect handle and the mask suite.
TEST(FillGrid, NoMaskPathCopiesTheInput)
{
    for (const bool blur : {false, true}) {
        SCOPED_TRACE(blur ? "RenderMB" : "Render");
        scene::Scene scene = GridScene(30, 20, 10);
        AddBox(scene, -10, -10, 40, 30);
        Set(scene, FILL_MASK_PATH, nullptr);
        Set(scene, FILL_MOTION_BLUR, blur);
        const Rendered r = RenderOnce(scene);
        ASSERT_EQ(r.result, PF_Err_NONE);
        EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                const Px px = PixelAt(r.image, x, y);
                ASSERT_EQ(px.alpha, 255);
                ASSERT_EQ(px.green, 255);
                ASSERT_EQ(px.red, 0);
            }
        }
        EXPECT_TRUE(CallsNamed(r.calls, "new_world").empty());
        EXPECT_TRUE(CallsNamed(r.calls, "AEGP_GetLayerNumMasks").empty());
        EXPECT_EQ(CallsNamed(r.calls, "AEGP_DisposeEffect").size(), 1u);
        EXPECT_TRUE(CallsNamed(r.calls, "checkout_param").empty());
    }
}

// Guards against drawing from a brush that is not there: with no brush layer
// the output stays cleared, and the chosen path is checked out and in again.
TEST(FillGrid, NoBrushLayerLeavesTheOutputClear)
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    Set(scene, FILL_BRUSH, nullptr);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(PixelAt(r.image, x, y).alpha, 0);
        }
    }
    EXPECT_EQ(CallsNamed(r.calls, "PF_CheckoutPath").size(), 1u);
    EXPECT_EQ(CallsNamed(r.calls, "PF_CheckinPath").size(), 1u);
    EXPECT_TRUE(CallsNamed(r.calls, "new_world").empty());
}

// Guards against the layer's own pixels drawn over the copies, scaled, or
// not at all: with "Composite on original " the green layer shows behind the
// red copies, over the whole layer, composited behind at full opacity.
TEST(FillGrid, CompositeOnOriginalPutsTheLayerBehind)
{
    scene::Scene scene = GridScene(60, 40, 20);
    AddBox(scene, -10, -10, 70, 50);
    Set(scene, FILL_COMPOSITE_ON_ORIGINAL, true);
    const Rendered r = RenderOnce(scene);
    ASSERT_EQ(r.result, PF_Err_NONE);
    EXPECT_TRUE(r.report.outstanding.empty()) << r.report.Summary();
    const auto behind = CallsNamed(r.calls, "transfer_rect");
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_EQ(behind[0]["args"]["xfer"], PF_Xfer_BEHIND);
    EXPECT_EQ(behind[0]["args"]["opacity"], 255);
    EXPECT_EQ(behind[0]["args"]["opacitySu"], 0x8000);
    const Px copy = PixelAt(r.image, 20, 20);
    EXPECT_EQ(copy.red, 255);
    EXPECT_EQ(copy.green, 0);
    for (const auto& at : {std::pair{10, 10}, std::pair{59, 39}, std::pair{30, 30}}) {
        const Px layer = PixelAt(r.image, at.first, at.second);
        EXPECT_EQ(layer.alpha, 255);
        EXPECT_EQ(layer.green, 255);
        EXPECT_EQ(layer.red, 0);
    }
}

// Guards against the Frame selector range being left alone or sent on every
// render: a 2 s brush at 25 fps has frames 0..49; the first render writes 49
// into the range and sends it once, the next finds it set and sends nothing.
TEST(FillGrid, FrameSelectorRangeFollowsTheBrushOnce)
{
    scene::Scene scene = GridScene(30, 20, 10);
    AddBox(scene, -10, -10, 40, 30);
    host::Session session(FillModule(), scene);
    session.Start();
    ASSERT_EQ(session.RenderFrame(10, nullptr), PF_Err_NONE);
    EXPECT_TRUE(session.LastReport().outstanding.empty());
    ASSERT_EQ(session.RenderFrame(11, nullptr), PF_Err_NONE);
    EXPECT_TRUE(session.LastReport().outstanding.empty());
    const auto updates = session.ParamUiUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, FILL_FRAME_SELECTOR);
    EXPECT_EQ(updates[0].definition.def.u.sd.valid_max, 49);
    EXPECT_EQ(updates[0].definition.def.u.sd.slider_max, 49);
    EXPECT_EQ(updates[0].definition.def.u.sd.valid_min, 0);
}

// Guards against the renderers and UpdateParamsUI computing the Frame
// selector maximum apart: a brush shorter than one frame gave -1 (below the
// slider's minimum) in a render and nothing in an update. For each brush
// length, both renderers send what the update sends.
TEST(FillGrid, RenderSendsTheRangeTheUpdateSends)
{
    const auto sent = [](const host::Session& session) {
        std::vector<std::pair<int, int>> maxima;
        for (const auto& update : session.ParamUiUpdates()) {
            maxima.emplace_back(update.index, update.definition.def.u.sd.valid_max);
        }
        return maxima;
    };
    for (const double brush_seconds : {2.0, 0.5, 0.02}) {
        scene::Scene scene = GridScene(30, 20, 10);
        AddBox(scene, -10, -10, 40, 30);
        scene.layers[1].duration = brush_seconds;
        host::Session ui(FillModule(), scene);
        ui.Start();
        ASSERT_EQ(ui.UpdateParamsUI(), PF_Err_NONE);
        for (const bool blur : {false, true}) {
            SCOPED_TRACE(std::to_string(brush_seconds) + (blur ? " s, RenderMB" : " s, Render"));
            Set(scene, FILL_MOTION_BLUR, blur);
            host::Session render(FillModule(), scene);
            render.Start();
            ASSERT_EQ(render.RenderFrame(0, nullptr), PF_Err_NONE);
            const auto expected = sent(ui);
            const auto from_render = sent(render);
            EXPECT_EQ(from_render.empty(), expected.empty());
            for (const auto& update : from_render) {
                ASSERT_EQ(expected.size(), 1u);
                EXPECT_EQ(update, expected[0]);
            }
        }
    }
}

}  // namespace
}  // namespace quillet::fill_test
