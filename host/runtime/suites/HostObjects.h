// The host-side objects behind what the host hands a module: each lives in
// the session's ResourceTable from the call that makes it to the call that
// gives it back.
#pragma once

#include "host/geometry/BezierPath.h"
#include "host/geometry/PathMeasure.h"
#include "host/image/Image.h"
#include "host/runtime/ResourceTable.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::host {

/// A memory handle: PF_Handle is the address of `block`, so *handle is the
/// block for as long as the handle lives, also across a resize.
struct HandleBlock : Resource {
    void* block = nullptr;
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t size = 0;
};

/// The pixels of a world the host made (new_world, PF_NewWorld); the world's
/// host_reserved points here.
struct WorldStorage : Resource {
    Image image;
};

/// A parameter checked out: a layer parameter's pixels live here until the
/// check-in.
struct Checkout : Resource {
    PF_ParamIndex index = 0;
    std::optional<Image> image;
};

/// A mask path checked out at one time, in downsampled pixels.
struct PathOutlineObject : Resource {
    PF_PathID id = 0;
    BezierPath path;
};

/// An arc-length table of one segment of one checked-out path.
struct SegmentPrepObject : Resource {
    const PathOutlineObject* path = nullptr;
    int segment = 0;
    std::unique_ptr<SegmentLengthTable> table;
};

struct MaskObject : Resource {
    int index = 0;
};

struct EffectObject : Resource {};

struct StreamObject : Resource {
    enum class Kind { EffectParam, Mask } kind = Kind::EffectParam;
    PF_ParamIndex param_index = 0;
    int mask_index = 0;
    AEGP_MaskStream which = AEGP_MaskStream_OPACITY;
};

/// One value read with AEGP_GetNewStreamValue, matched at disposal by the
/// stream it was read from.
struct StreamValueObject : Resource {
    AEGP_StreamRefH stream = nullptr;
};

struct SuiteHold : Resource {};

}  // namespace quillet::host
