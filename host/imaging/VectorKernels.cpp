/*
 * Turns an effect world into the view the vector kernels read, and picks a kernel set by handing
 * the choice to the chosen instruction set's own Select.
 */
#include "host/imaging/VectorKernels.h"

namespace quillet::host {

RasterView RasterOf(const PF_EffectWorld& world)
{
    RasterView view;
    // A world with no pixels or no data gives the empty view: null base, all sizes zero.
    if (world.width <= 0 || world.height <= 0 || world.data == nullptr) {
        return view;
    }
    view.base = static_cast<const std::uint8_t*>(world.data);
    view.rowbytes = world.rowbytes;
    view.width = world.width;
    view.height = world.height;
    return view;
}

VectorKernels SelectVectorKernels(InstructionSet set, bool deep_source, bool bilinear, bool deep_destination,
                                  PF_TransferMode mode)
{
    switch (set) {
        case InstructionSet::Avx2:
            return avx2::Select(deep_source, bilinear, deep_destination, mode);
        case InstructionSet::Sse2:
            return sse2::Select(deep_source, bilinear, deep_destination, mode);
        // Any other set gets all-null kernels, so the caller keeps its plain loops.
        default:
            return VectorKernels{};
    }
}

}  // namespace quillet::host
