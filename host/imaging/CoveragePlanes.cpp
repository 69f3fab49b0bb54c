#include "host/imaging/CoveragePlanes.h"

#include <cstddef>
#include <mutex>
#include <utility>

namespace quillet::host {
namespace {

// Planes larger than this go back to the allocator after use.
constexpr std::size_t kKeptPlaneBytes = std::size_t{64} << 20;

struct SparePlanes {
    std::mutex mutex;
    std::vector<CoveragePlanes> planes;  // at most one set per thread that rasterised at once
};

// Never destroyed: a thread still rasterising while the process exits must
// not find the pool gone.
SparePlanes& Spares()
{
    static SparePlanes* const spares = new SparePlanes;
    return *spares;
}

void LetGoOfLargePlanes(CoveragePlanes& planes)
{
    if (planes.cells.capacity() * sizeof(double) > kKeptPlaneBytes) {
        std::vector<double>().swap(planes.cells);
    }
    if (planes.coverage.capacity() * sizeof(float) > kKeptPlaneBytes) {
        std::vector<float>().swap(planes.coverage);
    }
}

}  // namespace

CoveragePlanesLease::CoveragePlanesLease()
{
    SparePlanes& spares = Spares();
    std::lock_guard lock(spares.mutex);
    if (!spares.planes.empty()) {
        planes_ = std::move(spares.planes.back());
        spares.planes.pop_back();
    }
}

CoveragePlanesLease::~CoveragePlanesLease()
{
    LetGoOfLargePlanes(planes_);
    if (planes_.cells.capacity() == 0 && planes_.coverage.capacity() == 0) {
        return;
    }
    SparePlanes& spares = Spares();
    std::lock_guard lock(spares.mutex);
    try {
        spares.planes.push_back(std::move(planes_));
    } catch (...) {
        // No room to keep them: the planes are simply freed.
    }
}

}  // namespace quillet::host
