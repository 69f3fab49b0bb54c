#include "toolkit/AlphaBoost.h"

#include <cstddef>

namespace {

// The clamp keeps the result in range for the conversion; a NaN (which no
// caller passes: they run only for amounts above 0) is taken as transparent
// rather than converted, which would be undefined.
double ClampTo255(double x)
{
    if (x > 255) {
        return 255;
    }
    if (!(x >= 0)) {
        return 0;
    }
    return x;
}

template <typename Pixel>
Pixel* Row(const PF_EffectWorld& world, A_long i)
{
    const A_long stride = world.rowbytes / static_cast<A_long>(sizeof(Pixel));
    return static_cast<Pixel*>(world.data) + static_cast<std::ptrdiff_t>(i) * stride;
}

}  // namespace

A_Err AlphaBoost(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/)
{
    const AlphaBoostRefcon* boost = static_cast<const AlphaBoostRefcon*>(refcon);
    const PF_Pixel* src = Row<PF_Pixel>(boost->src, i);
    PF_Pixel* dst = Row<PF_Pixel>(boost->dst, i);
    const double factor = boost->amount / 20;

    for (A_long x = 0; x < boost->src.width; ++x) {
        const double a = src[x].alpha;
        const double boosted = ClampTo255(a + a * factor);
        dst[x].alpha = static_cast<A_u_char>(boosted);
        dst[x].red = src[x].red;
        dst[x].green = src[x].green;
        dst[x].blue = src[x].blue;
    }
    return PF_Err_NONE;
}

A_Err AlphaBoost16(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/)
{
    const AlphaBoostRefcon* boost = static_cast<const AlphaBoostRefcon*>(refcon);
    const PF_Pixel16* src = Row<PF_Pixel16>(boost->src, i);
    PF_Pixel16* dst = Row<PF_Pixel16>(boost->dst, i);
    const double factor = boost->amount / 20;

    for (A_long x = 0; x < boost->src.width; ++x) {
        const double a = static_cast<double>(static_cast<A_long>(src[x].alpha) * 255) / 32768;
        const double boosted = ClampTo255(a + a * factor);
        dst[x].alpha = static_cast<A_u_short>(boosted * 32768 / 255);
        dst[x].red = src[x].red;
        dst[x].green = src[x].green;
        dst[x].blue = src[x].blue;
    }
    return PF_Err_NONE;
}

void BoostOrCopyBrush(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& src, PF_EffectWorld& dst,
                      double amount, bool deep, PF_Err& err)
{
    if (err) {
        return;
    }
    if (amount > 0) {
        // The row callbacks walk both worlds as pixels of one depth. A brush
        // layer of another depth than the brush world (a 16-bit comp whose
        // pixel format could not be read: the worlds fall back to 8 bits)
        // is first copied across, which converts it, and boosted in place.
        const bool sameDepth = ((src.world_flags ^ dst.world_flags) & PF_WorldFlag_DEEP) == 0;
        if (!sameDepth) {
            err = PF_COPY(&src, &dst, nullptr, nullptr);
        }
        if (!err) {
            AlphaBoostRefcon refcon;
            refcon.src = sameDepth ? src : dst;
            refcon.dst = dst;
            refcon.amount = amount;
            err = suites.IterateSuite1()->AEGP_IterateGeneric(src.height, &refcon,
                                                              deep ? AlphaBoost16 : AlphaBoost);
        }
    } else {
        err = PF_COPY(&src, &dst, nullptr, nullptr);
    }
}
