// How many frames a render may hold at once: each frame in flight costs
// memory (its worlds, the layers it checks out, its copies, its finished
// picture until written), so the frames rendered together are limited by a
// memory budget as well as by the thread count.
#pragma once

#include "host/scene/Scene.h"
#include "tools/quillet-render/AvailableMemory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

/// A generous estimate of the memory one frame of `scene` takes, in bytes:
/// the output and the host's full-size worlds at the render's size and depth,
/// every layer checked out twice, one coverage plane (a double per pixel) per
/// mask, the copies a "Repetition" setting asks for (brush-sized worlds held
/// until drawn), all four times over with "Motion Blur" on (its copy worlds
/// are twice the brush's width and height). `brush_layer_ids` are the layers
/// the effect's layer parameters choose at some time of the render: copies are
/// made of those. Empty: any layer may be the brush, so the largest counts.
/// `param_labels` are the module's parameter labels by index, so that a
/// setting the scene gives by index counts as one given by its label; empty:
/// only settings given by label are known.
std::uint64_t EstimatedFrameBytes(const scene::Scene& scene, const std::vector<int>& brush_layer_ids = {},
                                  const std::vector<std::string>& param_labels = {});

/// The frames to render at once: `threads`, fewer when that many estimated
/// frames would not fit in `budget_bytes`, never fewer than one.
int FramesInFlight(int threads, std::uint64_t frame_bytes, std::uint64_t budget_bytes);

/// The budget of a render not given --memory-budget: half the smallest of
/// `readings` (AvailableMemory.h), so that what the budget does not count
/// (the scene's pictures, PNG encoding, the heap's slack) and the rest of the
/// machine or container keep room; never below 1 byte, and 4 GiB where none
/// of them can be told.
std::uint64_t DefaultMemoryBudget(const MemoryReadings& readings);

/// The same from this process's readings when the render starts.
std::uint64_t DefaultMemoryBudget();

/// "512M", "4G", "1.5G", "65536": a size in bytes with an optional K, M, G or
/// T suffix (powers of 1024). Nothing for anything else, for 0 and for sizes
/// past 2^63.
std::optional<std::uint64_t> ParseByteSize(const std::string& text);

/// A size for people: "1.5 GiB", "512 MiB", "900 KiB".
std::string ByteSizeText(std::uint64_t bytes);

}  // namespace quillet::cli
