// Row callbacks that copy the brush layer into the renderer's private world
// while strengthening its alpha by 1 + amount/20 (6 times at 100 percent).
// Colour channels are copied unchanged.
//
// They run under AEGP_IterateGeneric with iterations = src.height, once per
// row, in any order and on several threads at once: each call reads only row
// i of src and writes only row i of dst, and allocates nothing.
#pragma once

#include "hostapi/AEGP_SuiteHandler.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

/// The iterate call's refcon. The worlds are copies of the host's records;
/// dst has src's width and height. Lives on the renderer's stack until the
/// iterate call returns.
struct AlphaBoostRefcon {
    PF_EffectWorld src;
    PF_EffectWorld dst;
    double amount;  // "Alpha boost", percent; the callbacks run only when > 0
};

/// 8-bit worlds (PF_Pixel). Rows are addressed by each world's own rowbytes;
/// only src.width pixels are written, so the padding of dst rows is kept.
/// Always PF_Err_NONE.
A_Err AlphaBoost(void* refcon, A_long thread_index, A_long i, A_long iterations);

/// 16-bit worlds (PF_Pixel16), boosted on the same 0..255 scale as AlphaBoost.
A_Err AlphaBoost16(void* refcon, A_long thread_index, A_long i, A_long iterations);

/// The renderer's private copy of the brush: `dst` (src's size, already
/// made) gets `src` alpha-boosted by `amount` percent row by row on the
/// host's threads when amount > 0 (16-bit rows when `deep`, `dst`'s depth),
/// or copied as it is otherwise. A `src` of another depth than `dst` is
/// copied into `dst` first and boosted there. Runs only while err is 0; the
/// host's answer becomes err.
void BoostOrCopyBrush(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& src, PF_EffectWorld& dst,
                      double amount, bool deep, PF_Err& err);
