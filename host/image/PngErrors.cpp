/*
 * Records libpng's first error message in the caller's PngErrorSink, then longjmps; warnings are
 * dropped.
 */
#include "host/image/PngErrors.h"

#include <cstdio>

namespace quillet::host {

void OnPngError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    if (sink != nullptr && sink->message[0] == '\0') {
        std::snprintf(sink->message, sizeof sink->message, "%s", message);
    }
    // Does not return; control resumes at the caller's setjmp.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace quillet::host
