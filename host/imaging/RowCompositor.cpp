/*
 * Turns a transfer mode and destination depth into a plain function pointer, so the per-pixel loop
 * is instantiated once per operator and pixel type and a row pays no per-pixel dispatch. The
 * results start as null and false, and they stay that way if WithCompositor never calls the
 * lambda.
 */
#include "host/imaging/RowCompositor.h"

namespace quillet::host {
namespace {

template <class Pixel, class Operator>
void CompositeRow(const SourceSample* samples, const PF_EffectWorld& dst, int y, int begin, int end,
                  const CompositeOptions& options)
{
    Pixel* row = WorldView<Pixel>(dst).Row(y);
    for (int x = begin; x < end; ++x) {
        // samples[0] belongs to column begin.
        const SourceSample& s = samples[x - begin];
        if (Operator::kTouchesUncovered || s.a > 0.0f) {
            Operator::template Apply<Pixel>(s, row[x], options, x, y);
        }
    }
}

}  // namespace

RowCompositor SelectRowCompositor(PF_TransferMode mode, bool deep_destination)
{
    RowCompositor selected = nullptr;
    WithCompositor(mode, [&](auto op) {
        using Operator = decltype(op);
        selected = deep_destination ? &CompositeRow<PF_Pixel16, Operator> : &CompositeRow<PF_Pixel, Operator>;
    });
    return selected;
}

bool ModeTouchesUncoveredPixels(PF_TransferMode mode)
{
    bool touches = false;
    WithCompositor(mode, [&](auto op) { touches = decltype(op)::kTouchesUncovered; });
    return touches;
}

}  // namespace quillet::host
