// Encoding host images as PNG (RGBA, 8 or 16 bits per channel, as described
// in PngIO.h) with a choice between the smallest files and faster encoding.
// The bytes depend only on the picture and the choice, never on the thread or
// the moment, so frames stay reproducible.
#pragma once

#include "host/image/AtomicWrite.h"
#include "host/image/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::host {

enum class PngCompression {
    /// zlib's default level with libpng's adaptive row filters: the smallest
    /// files, and the bytes this host has always written.
    Smallest,
    /// The "up" filter alone and zlib's run-length strategy: the same pixels,
    /// encoded several times faster, in somewhat larger files.
    Fast,
};

/// The PNG file for `image`. Throws PngError (PngIO.h) for an empty image or
/// when libpng fails.
std::vector<std::uint8_t> EncodePng(const Image& image, PngCompression compression);

/// EncodePng, then written to `path` atomically (AtomicWrite.h). Throws
/// PngError whose message starts with `path`, or FileExistsError when
/// `existing` refuses what is at `path`.
void WritePng(const Image& image, const std::string& path, PngCompression compression,
              ExistingFile existing = ExistingFile::Replace);

}  // namespace quillet::host
