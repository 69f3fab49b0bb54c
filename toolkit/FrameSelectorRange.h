// The "Frame selector" maximum: the brush layer's last frame, counted from 0.
// UpdateParamsUI and the renderers of both effects compute it here, so the
// slider's range is the same whoever sets it.
#pragma once

#include "hostapi/HostTypes.h"

/// The brush layer's duration in units of `time_scale`, worked in single
/// precision as the renderers place copies with it: (float)value /
/// (float)scale * (float)time_scale, truncated as TruncToInt does.
A_long BrushDurationUnits(const A_Time& duration, A_u_long time_scale);

/// The last frame of a brush layer of `duration` at the comp's whole frames
/// per second `fps`: fps (truncated) times the duration in units, wrapped to
/// 32 bits, divided unsigned by the time scale, minus 1. Returns false, and
/// leaves `maximum` alone, when the brush gives no range: a duration with
/// scale 0, a duration or time scale that truncates to 0 units, or a brush
/// shorter than one frame (a maximum below the slider's minimum 0).
bool FrameSelectorMaximum(const A_Time& duration, A_FpLong fps, A_u_long time_scale, A_long* maximum);
