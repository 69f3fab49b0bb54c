// Rendering a render command's frames and writing them, all at once: each of
// a few workers takes the next frame, renders it, encodes its PNG and writes
// the file, then takes another. Frames finish in any order; what the command
// prints about them still comes in frame order.
#pragma once

#include "host/image/PngWrite.h"
#include "host/runtime/Host.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::cli {

struct PlannedFrame {
    int frame = 0;
    std::string path;
};

struct PipelineSettings {
    /// Frames rendered (and held) at once: the workers.
    int frames_in_flight = 1;
    host::PngCompression compression = host::PngCompression::Fast;
    /// A frame whose file appears while it renders (another render into the
    /// same folder) is refused unless this says Replace (--force).
    host::ExistingFile existing = host::ExistingFile::Refuse;
};

struct PipelineOutcome {
    /// The frames written, as indexes into the plan, in plan order.
    std::vector<std::size_t> written;
    /// Set when a frame could not be written (PngError's message). The
    /// pipeline then starts no further frame and writes no other picture.
    std::string write_failure;
    /// The failure is a file found at a frame's name, left as it was.
    bool frame_existed = false;
};

/// Renders and writes `plan` through `session`. `on_report` gets every frame's
/// report in plan order; `on_frame_done` is called once per finished frame, in
/// any order. Both are called one at a time, and either returns false when
/// what it had to say could not be written (a closed stderr): no frame is
/// started after that, as after a frame that could not be written. An
/// exception from the session (not a frame's own failure) stops the pipeline
/// and is rethrown once every worker has stopped.
PipelineOutcome RenderAndWrite(host::Session& session, const std::vector<PlannedFrame>& plan,
                               const PipelineSettings& settings,
                               const std::function<bool(const host::FrameResult&)>& on_report,
                               const std::function<bool()>& on_frame_done);

}  // namespace quillet::cli
