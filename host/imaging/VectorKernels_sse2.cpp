// The vector kernels for every x86-64 processor (SSE2).
#if defined(__SSE2__)
#define QUILLET_VECTOR_NS sse2
#include "host/imaging/VectorKernelsImpl.h"
#else
#include "host/imaging/VectorKernels.h"
namespace quillet::host::sse2 {
VectorKernels Select(bool, bool, bool, PF_TransferMode)
{
    return VectorKernels{};
}
}  // namespace quillet::host::sse2
#endif
