// The transform_world calls of a rendered frame, read back from the host's
// trace, and two ways of drawing them again: with the host's own transform
// and with pixman. Replaying the very calls a frame made gives the frame's
// copies a price that does not depend on the effects' own code.
#pragma once

#include "host/image/Image.h"
#include "hostapi/HostEffect.h"

#include <memory>
#include <string>
#include <vector>

namespace quillet::bench {

struct DrawCall {
    PF_FloatMatrix matrices[2] = {};
    int num_matrices = 1;
    PF_CompositeMode mode{};
    PF_Quality quality = PF_Quality_HI;
    PF_LRect dest_rect{};
};

/// The transform_world calls of RENDER commands in `trace` (the host's JSON
/// lines), in call order.
std::vector<DrawCall> DrawCallsInTrace(const std::string& trace);

/// Draws the calls with the host's transform. A call with two matrices takes
/// `doubled` (the brush in the middle of a world twice its size, as the
/// stroke's motion blur hands it over), any other call `brush`.
class HostReplay {
public:
    HostReplay(const host::Image& brush, int frame_width, int frame_height);
    void Draw(const std::vector<DrawCall>& calls);

private:
    host::Image brush_;
    host::Image doubled_;
    host::Image frame_;
};

/// Draws the calls with pixman: bilinear OVER in premultiplied 8-bit, one
/// matrix per call (pixman has no motion blur), at any depth of the frame,
/// each call clipped to the pixels its source can reach.
class PixmanReplay {
public:
    PixmanReplay(const host::Image& brush, int frame_width, int frame_height);
    ~PixmanReplay();
    PixmanReplay(const PixmanReplay&) = delete;
    PixmanReplay& operator=(const PixmanReplay&) = delete;

    void Draw(const std::vector<DrawCall>& calls);

private:
    struct Images;
    std::unique_ptr<Images> images_;
};

/// The brush in the middle of a transparent world twice its size.
host::Image Doubled(const host::Image& brush);

}  // namespace quillet::bench
