// The host-side objects behind what the host hands a module: each lives in
// the session's ResourceTable from the call that makes it to the call that
// gives it back.
#pragma once

#include "host/geometry/BezierPath.h"
#include "host/geometry/PathMeasure.h"
#include "host/image/Image.h"
#include "host/runtime/ResourceTable.h"
#include "host/runtime/SharedMemoryBudget.h"
#include "host/runtime/WorldPool.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillet::host {

/// A memory handle: PF_Handle is the address of `block`, so *handle is the
/// block for as long as the handle lives, also across a resize.
struct HandleBlock : Resource {
    void* block = nullptr;
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t size = 0;
    MemoryCharge charge;  // its bytes, against the frame's memory budget
};

/// The pixels of a world the host made (new_world, PF_NewWorld); the world's
/// host_reserved points here. The pixel buffer goes back to the pool it came
/// from when the world is disposed (or, for a world never disposed, when the
/// session ends).
struct WorldStorage : Resource {
    WorldStorage(WorldPool& pool, Image pixels) : pool_(pool), image(std::move(pixels)) {}
    ~WorldStorage() override { pool_.Give(std::move(image)); }
    WorldStorage(const WorldStorage&) = delete;
    WorldStorage& operator=(const WorldStorage&) = delete;

private:
    WorldPool& pool_;

public:
    Image image;
    MemoryCharge charge;  // its pixels, against the frame's memory budget
};

/// A parameter checked out: a layer parameter's pixels live here until the
/// check-in.
struct Checkout : Resource {
    PF_ParamIndex index = 0;
    std::optional<Image> image;
    MemoryCharge charge;  // the layer's pixels, against the frame's memory budget
};

/// A mask path checked out at one time, in downsampled pixels.
struct PathOutlineObject : Resource {
    PF_PathID id = 0;
    BezierPath path;

    /// The arc-length table of `segment` at `frequency`, made on first use
    /// and shared by every later preparation or query of the same segment
    /// (a stroke measures the same segment again for each copy it places).
    /// Thread-safe.
    std::shared_ptr<const SegmentLengthTable> LengthTable(int segment, int frequency) const;

private:
    mutable std::mutex tables_mutex_;
    mutable std::map<std::pair<int, int>, std::shared_ptr<const SegmentLengthTable>> tables_;
};

/// A preparation of one segment of one checked-out path: its arc-length table.
struct SegmentPrepObject : Resource {
    const PathOutlineObject* path = nullptr;
    int segment = 0;
    std::shared_ptr<const SegmentLengthTable> table;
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
