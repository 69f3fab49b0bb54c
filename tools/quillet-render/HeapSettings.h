// How the C library's heap treats the memory a render frees.
#pragma once

namespace quillet::cli {

/// Keeps memory a frame frees for the next frame instead of handing it back
/// to the kernel (glibc; elsewhere nothing changes). Called once per process
/// before the first render; later calls do nothing.
void KeepFreedMemoryForReuse();

}  // namespace quillet::cli
