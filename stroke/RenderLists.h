// The per-copy lists of the stroke renderers: every drawn copy of one mask has
// one entry in each, at the same position, until the draw loop has drawn it.
#pragma once

#include "hostapi/HostAPI.h"

#include <vector>

// The two matrices of one copy in the motion-blur renderer, handed to the
// host's transform as an array of two: the first from the earlier pass, the
// second from the current time.
struct doubleMat {
    PF_FloatMatrix matrix0;
    PF_FloatMatrix matrix1;
};
static_assert(sizeof(doubleMat) == 2 * sizeof(PF_FloatMatrix),
              "the host reads the two matrices as one array");

struct CopyLists {
    std::vector<PF_EffectWorld> worlds;    // each copy's own pixels, made by the renderer
    std::vector<PF_FloatMatrix> matrices;  // Render: output pixel to brush pixel
    std::vector<doubleMat> doubleMats;     // RenderMB: the same at both pass times
    std::vector<PF_CompositeMode> modes;
    std::vector<PF_LRect> rects;
    std::vector<float> depths;             // the projection's depth factor

    void Clear()
    {
        worlds.clear();
        matrices.clear();
        doubleMats.clear();
        modes.clear();
        rects.clear();
        depths.clear();
    }
};

// Reorders `order` (indices into `depths`) so that the depths it points to do
// not increase: far copies first, so nearer ones land on top. Equal depths
// keep no particular order. The depths must all be numbers.
void sortByZ(const std::vector<float>& depths, std::vector<A_long>& order);
