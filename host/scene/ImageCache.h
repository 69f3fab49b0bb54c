// Decoded PNG files kept between renders: a brush sampled once per copy or a
// sequence frame shown by several frames is decoded once, not every time.
#pragma once

#include "host/image/Image.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quillet::scene {

/// The picture in `path` at the file's own depth, decoded once and shared.
/// The entry is dropped when the file's size or modification time changes,
/// and the least recently used pictures go once the cache holds more than
/// its budget. Thread-safe. Throws host::PngError.
std::shared_ptr<const host::Image> CachedPng(const std::string& path);

/// Empties the cache (tests use it to start from a known state).
void ClearPngCache();

/// Bytes of pixels the cache may keep (default 512 MiB).
void SetPngCacheBudget(std::size_t bytes);

}  // namespace quillet::scene
