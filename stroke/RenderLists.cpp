/*
 * Orders copy indices by descending depth, so far copies are drawn before nearer ones.
 */
#include "RenderLists.h"

#include <algorithm>

void sortByZ(const std::vector<float>& depths, std::vector<A_long>& order)
{
    // Each index must lie inside depths, since operator[] checks nothing.
    std::sort(order.begin(), order.end(),
              [&depths](A_long a, A_long b) { return depths[static_cast<size_t>(a)] > depths[static_cast<size_t>(b)]; });
}
