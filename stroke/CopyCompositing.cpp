// Compositing of the copies: every drawn copy gets its own world, and the
// draw loop hands each to the host's transform into the mask's accumulation
// world, far to near in 3D when asked; then "Composite on original " puts the
// effect layer behind them and the accumulation world goes to the output.
#include "RenderStages.h"

#include "toolkit/Int32Arithmetic.h"
#include "toolkit/MatrixBuilders.h"

#include <algorithm>

namespace stroke_render {
namespace {

// A new copy world at the end of the world list, not cleared: the copy that
// follows fills all of it. The list grows before the world is made, so that
// running out of memory never leaves a world the list does not hold.
void NewCopyWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, A_long width,
                  A_long height, CopyLists& lists, PF_Err& err)
{
    if (err) {
        return;
    }
    if (lists.worlds.size() == lists.worlds.capacity()) {
        lists.worlds.reserve(std::max<size_t>(8, 2 * lists.worlds.capacity()));
    }
    PF_EffectWorld world{};
    err = suites.WorldSuite1()->new_world(in_data->effect_ref, width, height, setup.worldFlags, &world);
    if (!err) {
        lists.worlds.push_back(world);
    }
}

// Render: the copy world is a copy of `source`.
Flow HandOverPlainCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Held& held,
                       const PF_EffectWorld& source, const PF_FloatMatrix& matrix,
                       const PF_CompositeMode& mode, const PF_LRect& rect, PF_Err& err)
{
    CopyLists& lists = held.lists;
    NewCopyWorld(in_data, suites, setup, source.width, source.height, lists, err);
    if (!err) {
        err = PF_COPY(const_cast<PF_EffectWorld*>(&source), &lists.worlds.back(), nullptr, nullptr);
    }
    if (!err) {
        lists.matrices.push_back(matrix);
        lists.modes.push_back(mode);
        lists.rects.push_back(rect);
    }
    return CheckError(err);
}

// Pass 1 of RenderMB: the copy world is twice the source's size with the
// source in its middle, so that the blur has room on every side.
Flow HandOverBlurredCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, const Body& body,
                         Held& held, const PF_EffectWorld& source, const PF_FloatMatrix& matrix,
                         const PF_CompositeMode& mode, const PF_LRect& rect, PF_Err& err)
{
    CopyLists& lists = held.lists;
    const A_long w = source.width;
    const A_long h = source.height;
    NewWorld(in_data, suites, setup, 2 * w, 2 * h, held.doubled, held.doubledHeld, err);
    if (!err) {
        PF_Rect srcRect = source.extent_hint;
        PF_Rect dstRect{TruncToInt(0.5 * w), TruncToInt(0.5 * h), TruncToInt(1.5 * w), TruncToInt(1.5 * h)};
        err = PF_COPY(const_cast<PF_EffectWorld*>(&source), &held.doubled, &srcRect, &dstRect);
    }
    NewCopyWorld(in_data, suites, setup, 2 * w, 2 * h, lists, err);
    if (!err) {
        err = PF_COPY(&held.doubled, &lists.worlds.back(), nullptr, nullptr);
    }
    if (!err) {
        doubleMat both;
        // A copy of this pass that the earlier pass did not place (a mask
        // or brush that appeared in between) has no first matrix: it is
        // drawn with its own matrix twice, that is without blur.
        const std::vector<PF_FloatMatrix>& first = *body.firstPass;
        both.matrix0 = body.runningCount < first.size() && FiniteMatrix(first[body.runningCount])
                           ? first[body.runningCount]
                           : matrix;
        both.matrix1 = matrix;
        lists.doubleMats.push_back(both);
        lists.modes.push_back(mode);
        lists.rects.push_back(rect);
    }
    DisposeWorld(in_data, suites, held.doubled, held.doubledHeld, err);
    return CheckError(err);
}

// The draw loop: every copy world to the accumulation world, each disposed as
// soon as it is drawn; those left after a failure are disposed after it.
Flow DrawCopyWorlds(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, const Body& body,
                    Held& held, PF_Err& err)
{
    CopyLists& lists = held.lists;
    std::vector<A_long> order(lists.depths.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<A_long>(i);
    }
    if (params[QUILLET_Z_SORT]->u.bd.value && params[QUILLET_3D_MODE]->u.pd.value == QUILLET_MODE_3D) {
        sortByZ(lists.depths, order);
    }
    std::vector<bool> disposed(lists.worlds.size(), false);
    for (size_t c = 0; c < lists.worlds.size() && c < order.size(); ++c) {
        const size_t k = static_cast<size_t>(order[c]);
        if (!err) {
            if (body.pass < 0) {
                err = suites.WorldTransformSuite1()->transform_world(
                    in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME,
                    &lists.worlds[k], &lists.modes[k], nullptr, &lists.matrices[k], 1, false, &lists.rects[k],
                    &held.accum);
            } else {
                doubleMat both = lists.doubleMats[k];
                err = suites.WorldTransformSuite1()->transform_world(
                    in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME,
                    &lists.worlds[k], &lists.modes[k], nullptr, &both.matrix0, 2, false, &lists.rects[k],
                    &held.accum);
            }
        }
        bool owned = true;
        DisposeWorld(in_data, suites, lists.worlds[k], owned, err);
        disposed[k] = true;
    }
    for (size_t k = 0; k < lists.worlds.size(); ++k) {
        if (!disposed[k]) {
            bool owned = true;
            DisposeWorld(in_data, suites, lists.worlds[k], owned, err);
        }
    }
    lists.Clear();
    return CheckError(err);
}

// "Composite on original ": the effect layer's own pixels behind the copies.
Flow CompositeOnOriginal(PF_InData* in_data, PF_ParamDef* params[], AEGP_SuiteHandler& suites, Held& held,
                         PF_Err& err)
{
    PF_Rect whole{0, 0, in_data->width, in_data->height};
    const PF_CompositeMode behind{PF_Xfer_BEHIND, 0, 255, 0, 0x8000};
    if (!err) {
        err = suites.WorldTransformSuite1()->transfer_rect(
            in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &whole,
            &params[QUILLET_INPUT]->u.ld, &behind, nullptr, 0, 0, &held.accum);
    }
    return CheckError(err);
}

// The accumulation world to the output: in front of what earlier masks left
// with "Use all masks", copied over it otherwise.
Flow AccumulationToOutput(PF_InData* in_data, PF_LayerDef* output, AEGP_SuiteHandler& suites,
                          const Setup& setup, Held& held, PF_Err& err)
{
    if (!err) {
        if (setup.useAll) {
            const PF_CompositeMode inFront{PF_Xfer_IN_FRONT, 0, 255, 0, 0x8000};
            PF_Rect all = held.accum.extent_hint;
            err = suites.WorldTransformSuite1()->transfer_rect(in_data->effect_ref, in_data->quality,
                                                               PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &all,
                                                               &held.accum, &inFront, nullptr, 0, 0, output);
        } else {
            err = PF_COPY(&held.accum, output, nullptr, nullptr);
        }
    }
    return CheckError(err);
}

}  // namespace

Flow HandOverCopy(PF_InData* in_data, AEGP_SuiteHandler& suites, const Setup& setup, Body& body, Held& held,
                  const PF_EffectWorld& source, const PF_FloatMatrix& matrix, const PF_CompositeMode& mode,
                  const PF_LRect& rect, PF_Err& err)
{
    if (body.pass == 0) {
        body.firstPass->push_back(matrix);
        return Flow::Next;
    }
    if (body.pass < 0) {
        return HandOverPlainCopy(in_data, suites, setup, held, source, matrix, mode, rect, err);
    }
    return HandOverBlurredCopy(in_data, suites, setup, body, held, source, matrix, mode, rect, err);
}

Flow DrawCopies(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, AEGP_SuiteHandler& suites,
                const Setup& setup, Body& body, Held& held, PF_Err& err)
{
    if (body.pass != 0) {
        const Flow flow = DrawCopyWorlds(in_data, params, suites, body, held, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    if (body.p[QUILLET_COMPOSITE_ON_ORIGINAL]->u.bd.value) {
        const Flow flow = CompositeOnOriginal(in_data, params, suites, held, err);
        if (flow != Flow::Next) {
            return flow;
        }
    }
    return AccumulationToOutput(in_data, output, suites, setup, held, err);
}

}  // namespace stroke_render
