// The vector kernels for processors with AVX2 (this file alone is built
// with -mavx2; BestInstructionSet decides at run time whether to call it).
#if defined(__AVX2__)
#define QUILLET_VECTOR_NS avx2
#include "host/imaging/VectorKernelsImpl.h"
#else
#include "host/imaging/VectorKernels.h"
namespace quillet::host::avx2 {
VectorKernels Select(bool, bool, bool, PF_TransferMode)
{
    return VectorKernels{};
}
}  // namespace quillet::host::avx2
#endif
