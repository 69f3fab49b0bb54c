// The transform_world calls of a rendered frame, read back from the host's
// trace, and the host's own transform drawing them again. Replaying the very
// calls a frame made gives the frame's copies a price that does not depend
// on the effects' own code; PixmanCopies.h draws the same calls with pixman.
#pragma once

#include "host/image/Image.h"
#include "hostapi/HostEffect.h"

#include <optional>
#include <string>
#include <vector>

namespace quillet::bench {

/// One transform_world call as the effect made it.
struct DrawCall {
    PF_FloatMatrix matrices[2] = {};
    int num_matrices = 1;
    bool src2dst = false;
    PF_CompositeMode mode{};
    PF_Quality quality = PF_Quality_HI;
    std::optional<PF_LRect> dest_rect;  // none: the whole destination
};

/// What a frame's RENDER command drew.
struct FrameTrace {
    std::vector<DrawCall> calls;  // transform_world, in call order
    /// A transfer_rect put the effect layer's own pixels behind the copies
    /// ("Composite on original ").
    bool behind_original = false;
};

/// Reads the RENDER commands' calls out of `trace` (the host's JSON lines).
FrameTrace ReadFrameTrace(const std::string& trace);

/// The worlds the effects hand their copies over in: `plain` for calls with
/// one matrix, `motion` for calls with two (the stroke draws a motion-blurred
/// copy from the brush in the middle of a world twice its size; the fill
/// from the brush itself).
struct CopyWorlds {
    host::Image plain;
    host::Image motion;

    const host::Image& For(const DrawCall& call) const { return call.num_matrices == 2 ? motion : plain; }
};

/// The brush in the middle of a transparent world twice its size, placed as
/// the stroke places it.
host::Image Doubled(const host::Image& brush);

/// Draws calls with the host's transform (host/imaging/Transform.h, what the
/// suite calls after its bookkeeping) onto a frame that starts transparent.
class HostReplay {
public:
    HostReplay(const CopyWorlds& worlds, int frame_width, int frame_height, host::BitDepth depth);
    void Draw(const std::vector<DrawCall>& calls);
    /// Transparent again.
    void Clear();
    const host::Image& picture() const { return frame_; }

private:
    host::Image plain_;
    host::Image motion_;
    host::Image frame_;
};

}  // namespace quillet::bench
