// Making, checking and disposing the worlds the host hands out; shared by the
// utility callbacks and the World suites.
#pragma once

#include "host/image/Image.h"
#include "host/runtime/ServedCall.h"
#include "host/runtime/SharedMemoryBudget.h"
#include "hostapi/HostEffect.h"

#include <cstdint>

namespace quillet::host {

/// A world a module passed in can be read or written: not NULL, sizes not
/// negative, pixels present when it has any, rows at least a row of pixels
/// apart. Reports a problem on `call` when it cannot.
bool CheckWorld(ServedCall& call, const PF_EffectWorld* world, const char* role);

/// Charges `bytes` to the frame `call` renders, when it renders under a
/// memory budget (waiting while other frames hold what it needs); false when
/// they are refused, and the call is then to answer PF_Err_OUT_OF_MEMORY
/// with nothing handed out. `*charge` holds the bytes until it is destroyed.
bool ChargeFrameMemory(ServedCall& call, std::uint64_t bytes, MemoryCharge* charge);

/// A new world of width x height in `depth`, transparent when `clear`,
/// otherwise filled with the host's "uncleared" pattern. Counted in the
/// ledger until DisposeHostWorld.
PF_Err MakeHostWorld(ServedCall& call, A_long width, A_long height, BitDepth depth, bool clear,
                     PF_EffectWorld* world);

PF_Err DisposeHostWorld(ServedCall& call, PF_EffectWorld* world);

/// new_world and dispose_world as a module calls them: the same two functions
/// serve the utility callbacks and "PF World Suite" version 1.
PF_Err ServeNewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                     PF_EffectWorld* world);
PF_Err ServeDisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world);

/// fill as a module calls it: the same function serves the utility callbacks
/// and "PF Fill Matte Suite"'s 8-bit fill; ServeFill16 is the suite's 16-bit
/// fill. The whole world when `dst_rect` is NULL, transparent black when
/// `color` is.
PF_Err ServeFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                 PF_EffectWorld* world);
PF_Err ServeFill16(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);

/// A rectangle as the trace shows it: [left, top, right, bottom], or null.
nlohmann::json RectArg(const PF_Rect* rect);

}  // namespace quillet::host
