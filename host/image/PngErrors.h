// How this host's PNG code hears of libpng's errors: libpng calls OnPngError,
// which keeps the first message in the PngErrorSink given at creation and
// jumps back to the caller's setjmp; warnings are ignored.
#pragma once

#include <png.h>

namespace quillet::host {

/// Where libpng's error callback leaves its message before it jumps back.
struct PngErrorSink {
    char message[200] = {};
};

/// The error callback for png_create_read_struct/png_create_write_struct,
/// whose error pointer is a PngErrorSink.
void OnPngError(png_structp png, png_const_charp message);

/// Warnings (an odd gamma chunk, a long text chunk) do not spoil the pixels.
void OnPngWarning(png_structp png, png_const_charp message);

}  // namespace quillet::host
