// Faulting in the pages of a new pixel buffer in one call.
//
// A buffer of many pages fresh from the heap takes a page fault at the first
// touch of each page: a frame-sized picture, or the few thousand brush copies
// a stroke holds at once, come to tens of thousands of faults in a one-frame
// render. Asking the kernel to back the pages up front does the same work
// without an exception for every page.
#pragma once

#include <cstddef>

namespace quillet::host {

/// Asks the system to back the whole pages of [data, data + size) with
/// memory now, as first writes would; the bytes are left as they are. A hint
/// only: it does nothing for small buffers or where the system cannot.
void PrefaultPages(void* data, std::size_t size);

}  // namespace quillet::host
