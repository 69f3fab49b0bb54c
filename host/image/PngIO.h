// PNG files in and out of host images.
//
// Reading accepts every PNG colour type (gray, gray + alpha, RGB, RGBA,
// palette, with or without a transparency chunk) at bit depths 1 to 16. Files
// of 16 bits per channel become 16-bit images, with 0..65535 mapped to the
// host's 0..32768 and rounded; all others become 8-bit images. Alpha is
// straight in PNG and stays straight. Gamma and colour-profile chunks are
// ignored: pixel values are taken as they are stored.
//
// Writing always produces RGBA: 8 bits per channel from an 8-bit image, 16
// bits from a 16-bit image (0..32768 mapped to 0..65535, rounded, so reading
// the file back gives the same values). The file is written under a temporary
// name in the same folder and renamed into place, so a reader never sees a
// half-written frame under the final name.
#pragma once

#include "host/image/Image.h"

#include <stdexcept>
#include <string>

namespace quillet::host {

/// A PNG that cannot be read or written; what() starts with the file's path.
class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The picture in `path`, at the file's own depth (see above). Throws PngError.
Image ReadPng(const std::string& path);

/// Width and height of the PNG in `path`, reading only its header. Throws
/// PngError.
void ReadPngSize(const std::string& path, int* width, int* height);

/// Writes `image` to `path` atomically (see above). Throws PngError; on
/// failure no file is left under `path` that was not there before, and no
/// temporary file is left behind.
void WritePng(const Image& image, const std::string& path);

/// The 16-bit channel conversions used by reading and writing.
A_u_short PngToHost16(A_u_short png_value);
A_u_short HostToPng16(A_u_short host_value);

}  // namespace quillet::host
