// The choices this host makes behind the plug-in interface, in one place.
// Every rule here is relied on by the effects or by tests; each has a test.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstdint>

namespace quillet::host::contract {

// --- Time ------------------------------------------------------------------
// A frame lasts kTimeStep units and a second time_scale units, so
// time_scale = frame rate x 100 (2500 at 25 fps, 2997 at 29.97). Every A_Time
// the host returns uses this scale, so effects can use `value` directly in
// their own time units.

constexpr A_long kTimeStep = 100;

/// time_scale of a comp of `frame_rate` frames per second: rate x 100, rounded.
A_u_long TimeScaleForFrameRate(double frame_rate);

/// Comp time (time_scale units) at the start of comp frame `frame`.
constexpr A_long CompTimeOfFrame(int frame)
{
    return static_cast<A_long>(frame) * kTimeStep;
}

/// Seconds expressed in units of `time_scale`, rounded to the nearest unit.
A_long SecondsToUnits(double seconds, A_u_long time_scale);

/// Units of `time_scale` in seconds.
double UnitsToSeconds(A_long value, A_u_long time_scale);

// Effect time is the effect layer's own time:
//   comp time = effect time + effect layer offset
//   a layer's time = comp time - that layer's offset
constexpr A_long EffectToCompTime(A_long effect_time, A_long effect_layer_offset)
{
    return effect_time + effect_layer_offset;
}
constexpr A_long CompToLayerTime(A_long comp_time, A_long layer_offset)
{
    return comp_time - layer_offset;
}

// --- Resolution ---------------------------------------------------------------

/// A full-resolution size at 1/downsample, rounded up (a 5-pixel layer at
/// half resolution keeps 3 pixels, never 2).
constexpr int DownsampledSize(int full_size, int downsample)
{
    return downsample <= 1 ? full_size : (full_size + downsample - 1) / downsample;
}

/// A point value: full-resolution pixels -> 16.16 pixels at 1/downsample.
PF_Fixed PointToFixed(double full_resolution_pixels, int downsample);

/// A point default (16.16 percent of the layer's size) -> full-resolution pixels.
double PointDefaultToPixels(PF_Fixed percent, int layer_size);

// --- Masks and paths ------------------------------------------------------------
// Mask i (0-based) of the effect layer has path id kFirstPathId + i: never 0
// (0 is "no path") and never equal to the mask's index or 1-based number, so
// an effect that mixes up index and id fails visibly.

constexpr PF_PathID kFirstPathId = 1001;
constexpr PF_PathID PathIdForMaskIndex(int mask_index)
{
    return kFirstPathId + static_cast<PF_PathID>(mask_index);
}
/// The mask index of a path id, or -1 when the id names no mask of `mask_count`.
int MaskIndexForPathId(PF_PathID id, int mask_count);

// --- Parameter checkouts --------------------------------------------------------
// checkout_param hands out a filled record and counts it in the ledger until
// checkin_param gives it back. A failed checkout hands out nothing, but the
// module may still give the record back: within the same command, the
// check-in of a record whose checkout the host failed (an injected fault or
// a real one) succeeds once, adds nothing to the ledger and takes nothing
// from it, and is no problem of the command; its trace line carries the
// index and "failed_checkout": true. A successful checkout into the same
// record replaces that claim. A check-in of a record the host never handed
// out, one already checked in, or one whose checkout failed in another
// command is answered with PF_Err_BAD_CALLBACK_PARAM and changes nothing.

// --- Cameras --------------------------------------------------------------------

/// The default camera's distance to the image plane: comp width x 50 / 36.
double DefaultCameraDistance(int comp_width);

// --- Worlds ---------------------------------------------------------------------

/// A world made without CLEAR_PIXELS (every 16-bit DEEP_PIXELS world) has
/// undefined contents. World pixels are pooled: a disposed world's buffer
/// serves the next world of the same size and depth. A newly allocated world
/// without CLEAR_PIXELS is filled with this value, which as a 16-bit channel
/// (0xA5A5 = 42405) is above the 32768 maximum, so a module that forgets to
/// clear such a world shows garbage at once. A reused buffer is filled with
/// it again only under HostOptions::mark_uncleared_worlds (the tests set
/// it); otherwise it keeps what the world's last user left, which costs
/// nothing for modules that fill their worlds themselves. CLEAR_PIXELS
/// worlds are always transparent black.
constexpr std::uint8_t kUnclearedWorldByte = 0xA5;

/// Extra bytes at the end of every row of the worlds the host makes, so that
/// code that walks rows by width instead of rowbytes goes wrong visibly.
constexpr int kWorldRowPadding = 16;

// --- Plug-in ids ----------------------------------------------------------------

/// The first AEGP plug-in id handed out; each module file gets the next, and
/// keeps its id however often it is loaded.
constexpr A_long kFirstPluginId = 7001;

}  // namespace quillet::host::contract
