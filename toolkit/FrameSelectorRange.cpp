/*
 * Converts a brush layer's duration into time-scale units, then into the Frame selector's last
 * frame, using the truncating and wrapping helpers.
 */
#include "toolkit/FrameSelectorRange.h"

#include "toolkit/Int32Arithmetic.h"

A_long BrushDurationUnits(const A_Time& duration, A_u_long time_scale)
{
    return TruncToInt(static_cast<float>(duration.value) / static_cast<float>(duration.scale) *
                      static_cast<float>(time_scale));
}

bool FrameSelectorMaximum(const A_Time& duration, A_FpLong fps, A_u_long time_scale, A_long* maximum)
{
    if (duration.scale == 0) {
        return false;
    }
    const A_long units = BrushDurationUnits(duration, time_scale);
    const A_long scale = TruncToInt(static_cast<float>(time_scale));
    if (units == 0 || scale == 0) {
        return false;
    }
    const A_u_long product = static_cast<A_u_long>(WrapMul(TruncToInt(fps), units));
    // For example, fps 30, time scale 30 and a 2 s brush give units 60 and product 1800, so 1800 /
    // 30 - 1 = 59; a product below scale gives 0 - 1u, which reads back as -1 and is rejected.
    const A_long last = static_cast<A_long>(product / static_cast<A_u_long>(scale) - 1u);
    if (last < 0) {
        return false;
    }
    *maximum = last;
    return true;
}
