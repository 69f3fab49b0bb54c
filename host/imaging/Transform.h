// The World Transform suite's two operations.
//
// Conventions (details beside the code that carries them):
// - Pixel centres sit at integer + 0.5 on both rasters: destination pixel
//   (i, j) maps the point (i + 0.5, j + 0.5), and the identity matrix puts
//   every pixel exactly onto itself (SourceMapping.h).
// - Bilinear sampling interpolates premultiplied colour, so transparent
//   pixels lend no colour to an edge (SourceSampler.h).
// - The transfer modes and their formulas: Compositors.h and BlendModes.h.
// - Motion blur's sub-steps: MotionBlur.h.
// - A matrix with an infinite or NaN entry (a copy on the camera's plane),
//   or one whose source points leave the fixed-point range (a source shrunk
//   or thrown beyond any pixel), lands nothing: every sample is transparent,
//   which only COPY turns into cleared pixels. The call still succeeds.
#pragma once

#include "host/imaging/InstructionSet.h"
#include "hostapi/HostEffect.h"

namespace quillet::host {

/// True for the transfer modes the host composites (1..16, 23..36 and COPY).
bool IsSupportedTransferMode(PF_TransferMode mode);

/// For every destination pixel inside dest_rect (NULL: the whole destination;
/// clipped to it), maps [x y 1] through matrices[0] (inverted first when
/// src2dst is true) to a source point, samples it (bilinear at PF_Quality_HI,
/// nearest at PF_Quality_LO; transparent outside the source) and composites
/// it with `mode` (opacity for 8-bit destinations, opacitySu for 16-bit).
/// With num_matrices 2 the source is averaged over the motion from
/// matrices[0] to matrices[1]. Source and destination may differ in depth.
/// An unknown transfer mode, num_matrices other than 1 or 2, NULL matrices,
/// a world whose fields cannot describe its pixels, or a singular matrix to
/// invert gives PF_Err_BAD_CALLBACK_PARAM and leaves dst untouched.
PF_Err TransformWorld(const PF_EffectWorld& src, const PF_CompositeMode& mode, const PF_FloatMatrix* matrices,
                      int num_matrices, bool src2dst, const PF_LRect* dest_rect, PF_Quality quality,
                      PF_EffectWorld& dst);

/// Composites src_rect of src onto dst with its top-left at (dest_x, dest_y),
/// clipped to both worlds. Pixels move by whole steps, so every quality gives
/// the same result; outside src_rect the source counts as transparent. The
/// same refusals as TransformWorld.
PF_Err TransferRect(const PF_EffectWorld& src, const PF_LRect& src_rect, const PF_CompositeMode& mode,
                    int dest_x, int dest_y, PF_Quality quality, PF_EffectWorld& dst);

/// TransformWorld and TransferRect with the instruction set named rather
/// than the best one: every set gives the same pixels, and the tests hold
/// each to the plain code.
PF_Err TransformWorldUsing(InstructionSet set, const PF_EffectWorld& src, const PF_CompositeMode& mode,
                           const PF_FloatMatrix* matrices, int num_matrices, bool src2dst,
                           const PF_LRect* dest_rect, PF_Quality quality, PF_EffectWorld& dst);
PF_Err TransferRectUsing(InstructionSet set, const PF_EffectWorld& src, const PF_LRect& src_rect,
                         const PF_CompositeMode& mode, int dest_x, int dest_y, PF_Quality quality,
                         PF_EffectWorld& dst);

}  // namespace quillet::host
