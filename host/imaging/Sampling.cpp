#include "host/imaging/Sampling.h"

#include "host/imaging/Pixels.h"

#include <cstdint>

namespace quillet::host {
namespace {

// Pixel centres sit on whole numbers here (unlike the world transform, whose
// centres are at +0.5): the effects ask for the pixel at (int)x * 65536, and
// that must be pixel x whatever the rounding.
long NearestIndex(PF_Fixed coordinate)
{
    return static_cast<long>((static_cast<std::int64_t>(coordinate) + 0x8000) >> 16);
}

long Clamp(long value, long low, long high)
{
    return value < low ? low : (value > high ? high : value);
}

template <class Out>
PF_Err Sample(const PF_SampPB& pb, PF_Fixed x, PF_Fixed y, Out& out)
{
    if (pb.src == nullptr || !IsUsableWorld(*pb.src)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_EffectWorld& world = *pb.src;
    long px = NearestIndex(x);
    long py = NearestIndex(y);
    const bool empty = world.width == 0 || world.height == 0;
    // Any edge behaviour other than REPEAT is taken as ZERO: callers that
    // leave the field unset get transparency outside, never a stray read.
    if (pb.samp_behave == PF_SampleEdgeBehav_REPEAT && !empty) {
        px = Clamp(px, 0, world.width - 1);
        py = Clamp(py, 0, world.height - 1);
    }
    if (empty || px < 0 || py < 0 || px >= world.width || py >= world.height) {
        out = Out{};
        return PF_Err_NONE;
    }
    if (IsDeepWorld(world)) {
        out = ConvertPixel<Out>(WorldView<PF_Pixel16>(world).Row(static_cast<int>(py))[px]);
    } else {
        out = ConvertPixel<Out>(WorldView<PF_Pixel>(world).Row(static_cast<int>(py))[px]);
    }
    return PF_Err_NONE;
}

}  // namespace

PF_Err NearestSample8(const PF_SampPB& pb, PF_Fixed x, PF_Fixed y, PF_Pixel& out)
{
    return Sample(pb, x, y, out);
}

PF_Err NearestSample16(const PF_SampPB& pb, PF_Fixed x, PF_Fixed y, PF_Pixel16& out)
{
    return Sample(pb, x, y, out);
}

}  // namespace quillet::host
