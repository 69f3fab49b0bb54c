// Scratch planes of the mask rasteriser, lent from one mask to the next.
//
// A frame-sized coverage plane is megabytes that would otherwise be faulted
// in and freed for every mask, so finished planes wait in a shared pool for
// the next mask, on whichever thread it is rasterised. (Not a thread_local:
// under the Windows runtime's emulated TLS, a thread_local's storage is
// freed before its destructor runs when the thread ends.)
#pragma once

#include <vector>

namespace quillet::host {

struct CoveragePlanes {
    std::vector<double> cells;
    std::vector<float> coverage;
};

/// Holds one set of planes from the pool for as long as it lives and gives
/// it back afterwards, also when rasterising throws. Planes larger than the
/// pool keeps are let go of on the way back, so one huge mask does not pin
/// its memory for the rest of the process.
class CoveragePlanesLease {
public:
    CoveragePlanesLease();
    ~CoveragePlanesLease();
    CoveragePlanesLease(const CoveragePlanesLease&) = delete;
    CoveragePlanesLease& operator=(const CoveragePlanesLease&) = delete;

    CoveragePlanes& planes() { return planes_; }

private:
    CoveragePlanes planes_;
};

}  // namespace quillet::host
