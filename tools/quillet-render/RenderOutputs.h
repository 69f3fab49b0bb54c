// What a render is about to write (its frames and the trace), checked before
// anything renders: never one of the render's own inputs, the trace never one
// of the frames, and never where a folder is. --force changes none of this:
// it lets a render replace earlier outputs, not what it is made from.
#pragma once

#include "tools/quillet-render/RenderInputs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::cli {

/// The one line that says why the outputs may not be written (naming both
/// files where two meet), or nothing when they may. `frames` are the planned
/// (comp frame, path) pairs; `trace_path` is "" for no trace.
std::optional<std::string> RefusedOutputs(const std::vector<std::pair<int, std::string>>& frames,
                                          const std::string& trace_path, const RenderInputs& inputs);

}  // namespace quillet::cli
