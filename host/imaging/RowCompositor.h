// Compositing one row of source samples into a destination world, with the
// transfer mode and the destination's depth chosen once per call.
#pragma once

#include "host/imaging/Compositors.h"

namespace quillet::host {

/// Composites samples[0 .. end - begin) onto pixels [begin, end) of row y of
/// dst. Pixels whose sample is fully transparent are left alone, except by
/// COPY, which makes them transparent.
using RowCompositor = void (*)(const SourceSample* samples, const PF_EffectWorld& dst, int y, int begin,
                               int end, const CompositeOptions& options);

/// The row compositor of `mode` for a destination of that depth; NULL for a
/// mode the host does not composite.
RowCompositor SelectRowCompositor(PF_TransferMode mode, bool deep_destination);

/// True when the mode changes destination pixels the source does not reach.
bool ModeTouchesUncoveredPixels(PF_TransferMode mode);

}  // namespace quillet::host
