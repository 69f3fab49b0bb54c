// "PF World Suite" 1 and 2, "PF World Transform Suite", "PF Fill Matte
// Suite" and the two sampling suites.
#include "host/imaging/Sampling.h"
#include "host/imaging/Transform.h"
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/Suites.h"
#include "host/runtime/suites/WorldSupport.h"

namespace quillet::host::suites {
namespace {

// Six numbers: the first two entries of each of the three rows, row by row. The third column is
// not traced.
nlohmann::json MatrixArg(const PF_FloatMatrix& m)
{
    return nlohmann::json::array(
        {m.mat[0][0], m.mat[0][1], m.mat[1][0], m.mat[1][1], m.mat[2][0], m.mat[2][1]});
}

// Traced only when tracing is on and a mode was given. The callers refuse a NULL mode afterwards.
void ModeArgs(ServedCall& call, const PF_CompositeMode* mode)
{
    if (mode != nullptr && call.tracing()) {
        call.Arg("xfer", mode->xfer);
        call.Arg("opacity", mode->opacity);
        call.Arg("opacitySu", mode->opacitySu);
    }
}

// --- World suite 1 ---------------------------------------------------------

// --- World suite 2 ---------------------------------------------------------

PF_Err W2_NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                   PF_PixelFormat pixel_format, PF_EffectWorld* world)
{
    return Serve(ContextForEffectRef(effect_ref, "PF_NewWorld"), "PF_NewWorld", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // Only ARGB32 and ARGB64 are accepted: ARGB64 makes a sixteen-bit world and
                     // ARGB32 an eight-bit one.
                     if (pixel_format != PF_PixelFormat_ARGB32 && pixel_format != PF_PixelFormat_ARGB64) {
                         call.Problem("unknown pixel format");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     const BitDepth depth =
                         pixel_format == PF_PixelFormat_ARGB64 ? BitDepth::Sixteen : BitDepth::Eight;
                     // MakeHostWorld does the rest, with the clear flag turned into a bool.
                     return MakeHostWorld(call, width, height, depth, clear_pix != 0, world);
                 });
}

PF_Err W2_DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world)
{
    return Serve(ContextForEffectRef(effect_ref, "PF_DisposeWorld"), "PF_DisposeWorld", Fallible::Release,
                 [&](ServedCall& call) -> A_long { return DisposeHostWorld(call, world); });
}

// There is no effect reference, so the thread's context is used. The format depends only on the
// DEEP world flag.
PF_Err W2_GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* pixel_format)
{
    return Serve(ContextForThread("PF_GetPixelFormat"), "PF_GetPixelFormat", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     if (world == nullptr || pixel_format == nullptr) {
                         call.Problem("NULL world or out-pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *pixel_format = (world->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64
                                                                              : PF_PixelFormat_ARGB32;
                     call.Arg("deep", (world->world_flags & PF_WorldFlag_DEEP) != 0);
                     return PF_Err_NONE;
                 });
}

// --- World transform suite -------------------------------------------------------

PF_Err TransferRect(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field field,
                    const PF_Rect* src_rect, const PF_EffectWorld* src_world,
                    const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0, A_long dest_x,
                    A_long dest_y, PF_EffectWorld* dst_world)
{
    // Composites a rectangle of src_world into dst_world at (dest_x, dest_y) with comp_mode.
    return Serve(ContextForEffectRef(effect_ref, "transfer_rect"), "transfer_rect", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("quality", quality);
                     call.Arg("m_flags", m_flags);
                     call.Arg("field", field);
                     call.Arg("src_rect", RectArg(src_rect));
                     call.Arg("dest", nlohmann::json::array({dest_x, dest_y}));
                     ModeArgs(call, comp_mode);
                     // Tracing comes first, so a refused call still records its arguments. A
                     // composite mode is required.
                     if (comp_mode == nullptr || !CheckWorld(call, src_world, "source") ||
                         !CheckWorld(call, dst_world, "destination")) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // Any mask world is refused.
                     if (mask_world0 != nullptr) {
                         call.Problem("mask worlds are not supported");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // A NULL src_rect means the whole source, from (0, 0) to its width and
                     // height; a 640x480 source gives {0, 0, 640, 480}.
                     const PF_LRect whole{0, 0, src_world->width, src_world->height};
                     // The name is qualified because unqualified lookup would find this suite
                     // function's own name first.
                     return ::quillet::host::TransferRect(*src_world, src_rect != nullptr ? *src_rect : whole,
                                                          *comp_mode, dest_x, dest_y, quality, *dst_world);
                 });
}

// Transforms src_world into dst_world with the given matrices, compositing with comp_mode.
PF_Err TransformWorld(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field field,
                      const PF_EffectWorld* src_world, const PF_CompositeMode* comp_mode,
                      const PF_MaskWorld* mask_world0, const PF_FloatMatrix* matrices, A_long num_matrices,
                      PF_Boolean src2dst_matrix, const PF_Rect* dest_rect, PF_EffectWorld* dst_world)
{
    return Serve(
        ContextForEffectRef(effect_ref, "transform_world"), "transform_world", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            call.Arg("quality", quality);
            call.Arg("m_flags", m_flags);
            call.Arg("field", field);
            call.Arg("num_matrices", num_matrices);
            call.Arg("src2dst", src2dst_matrix != 0);
            call.Arg("dest_rect", RectArg(dest_rect));
            ModeArgs(call, comp_mode);
            // Matrices are traced only for counts of one or two. Other counts are still passed on
            // unchanged.
            if (call.tracing() && matrices != nullptr && (num_matrices == 1 || num_matrices == 2)) {
                nlohmann::json list = nlohmann::json::array();
                for (A_long i = 0; i < num_matrices; ++i) {
                    list.push_back(MatrixArg(matrices[i]));
                }
                call.Arg("matrices", list);
            }
            // A composite mode and matrices are both required.
            if (comp_mode == nullptr || matrices == nullptr || !CheckWorld(call, src_world, "source") ||
                !CheckWorld(call, dst_world, "destination")) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            if (mask_world0 != nullptr) {
                call.Problem("mask worlds are not supported");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            // Qualified for the same reason as TransferRect. num_matrices and dest_rect are passed
            // through as given.
            return ::quillet::host::TransformWorld(*src_world, *comp_mode, matrices, num_matrices,
                                                   src2dst_matrix != 0, dest_rect, quality, *dst_world);
        });
}

// --- Fill matte suite -----------------------------------------------------------

// Its fills are the utility callbacks' (WorldSupport.h).

// --- Sampling ---------------------------------------------------------------------

// Both depths, traced as `name`: the point, then the pixel nearest to it.
template <class Pixel, class SampleFn>
PF_Err ServeSample(const char* name, PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                   Pixel* dst_pixel, SampleFn sample)
{
    // Both sampling depths share these checks. Only the pixel type and the sampling function
    // differ.
    return Serve(ContextForEffectRef(effect_ref, name), name, Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("x", x);
                     call.Arg("y", y);
                     if (params == nullptr || dst_pixel == nullptr) {
                         call.Problem("NULL sampling block or out-pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // The fixed-point point goes to the sampler unchanged, and its error is
                     // returned.
                     return sample(*params, x, y, *dst_pixel);
                 });
}

PF_Err Sample8(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel* dst_pixel)
{
    // Nearest-neighbour sampling at eight bits per channel.
    return ServeSample("nn_sample", effect_ref, x, y, params, dst_pixel, NearestSample8);
}

PF_Err Sample16(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel16* dst_pixel)
{
    // The same at sixteen bits per channel.
    return ServeSample("nn_sample16", effect_ref, x, y, params, dst_pixel, NearestSample16);
}

// Suite 1 reuses the world functions of the utility callbacks.
const PF_WorldSuite1 kWorld1 = {ServeNewWorld, ServeDisposeWorld};
const PF_WorldSuite2 kWorld2 = {W2_NewWorld, W2_DisposeWorld, W2_GetPixelFormat};
const PF_WorldTransformSuite1 kTransform = {TransferRect, TransformWorld};
// Eight- and sixteen-bit fills, both from WorldSupport.h.
const PF_FillMatteSuite2 kFillMatte = {ServeFill, ServeFill16};
const PF_Sampling8Suite1 kSampling8 = {Sample8};
const PF_Sampling16Suite1 kSampling16 = {Sample16};

}  // namespace

// Each accessor returns the address of one static const table.
const PF_WorldSuite1* WorldSuite1()
{
    return &kWorld1;
}
const PF_WorldSuite2* WorldSuite2()
{
    return &kWorld2;
}
const PF_WorldTransformSuite1* WorldTransformSuite1()
{
    return &kTransform;
}
const PF_FillMatteSuite2* FillMatteSuite2()
{
    return &kFillMatte;
}
const PF_Sampling8Suite1* Sampling8Suite1()
{
    return &kSampling8;
}
const PF_Sampling16Suite1* Sampling16Suite1()
{
    return &kSampling16;
}

}  // namespace quillet::host::suites
