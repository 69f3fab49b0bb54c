// The feather of a mask: a separable blur of a coverage plane that
// approximates a gaussian with three box passes per axis (their sum of
// variances is the gaussian's). Boxes have fractional widths, the two end
// taps weighted by the fraction, so the blur grows smoothly with the
// feather instead of jumping from one odd width to the next.
//
// A feather of f pixels is a gaussian of sigma f / 2: the edge softens over
// about f pixels on either side of the outline (two sigmas).
//
// Each box pass is a running sum, so a blur costs the same for any feather;
// a box wider than the plane averages each line flat.
#pragma once

#include <vector>

namespace quillet::host {

/// Sigma of the blur for a feather of `feather` pixels (0 for none).
double FeatherSigma(double feather);

/// How many pixels beyond a value the blur of this sigma can carry it.
int BlurReach(double sigma);

/// Blurs a width x height plane (rows after rows) in place, with values
/// outside it taken as 0.
void BlurPlane(std::vector<float>& plane, int width, int height, double sigma_x, double sigma_y);

}  // namespace quillet::host
