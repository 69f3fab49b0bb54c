/*
 * Converts between the host's conventions and plain numbers. It turns frame rates into time
 * scales, seconds into time units and back, and pixels into downsampled 16.16 fixed point. It also
 * turns percent defaults into pixels and path ids back into mask indices.
 */
#include "host/runtime/HostContract.h"

#include "host/geometry/Camera.h"

#include <cmath>

namespace quillet::host::contract {

A_u_long TimeScaleForFrameRate(double frame_rate)
{
    return static_cast<A_u_long>(std::lround(frame_rate * 100.0));
}

A_long SecondsToUnits(double seconds, A_u_long time_scale)
{
    return static_cast<A_long>(std::llround(seconds * static_cast<double>(time_scale)));
}

double UnitsToSeconds(A_long value, A_u_long time_scale)
{
    // A zero time scale yields 0 seconds instead of dividing by zero.
    return time_scale == 0 ? 0.0 : static_cast<double>(value) / static_cast<double>(time_scale);
}

PF_Fixed PointToFixed(double full_resolution_pixels, int downsample)
{
    // Example: 100 pixels at downsample 2 is 50 pixels, which is 3276800 in 16.16.
    const double pixels = full_resolution_pixels / (downsample < 1 ? 1 : downsample);
    return static_cast<PF_Fixed>(std::llround(pixels * 65536.0));
}

double PointDefaultToPixels(PF_Fixed percent, int layer_size)
{
    // Example: 50% is 3276800, which gives 0.5 of a 1920 layer, or 960 pixels.
    return static_cast<double>(percent) / 65536.0 / 100.0 * layer_size;
}

int MaskIndexForPathId(PF_PathID id, int mask_count)
{
    if (id < kFirstPathId) {
        return -1;
    }
    // Example: with 2 masks, id 1001 is index 0 and id 1003 gives -1.
    const PF_PathID index = id - kFirstPathId;
    return index < static_cast<PF_PathID>(mask_count) ? static_cast<int>(index) : -1;
}

double DefaultCameraDistance(int comp_width)
{
    return ::quillet::host::DefaultCameraDistance(comp_width);
}

}  // namespace quillet::host::contract
