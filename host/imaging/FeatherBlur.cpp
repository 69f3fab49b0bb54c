#include "host/imaging/FeatherBlur.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace quillet::host {
namespace {

constexpr int kPasses = 3;

// Past this radius a double no longer tells r from r + 1, so the radius is
// taken as it comes from the square root, without the end-tap fraction
// (the box then reaches far past any world, which makes the fraction moot).
constexpr double kLargestExactRadius = 4503599627370496.0;  // 2^52

// A box of whole taps -radius..radius at weight 1 and one tap more on each
// side at weight `fraction`. The radius is a whole number held in a double:
// a feather far wider than any world still has its exact weight, and no int
// overflows.
struct Box {
    double radius = 0.0;
    double fraction = 0.0;
    double Weight() const { return 2.0 * radius + 1.0 + 2.0 * fraction; }
};

// The box whose variance is `variance`: the largest whole radius whose box
// stays below it, then the end-tap fraction that makes up the rest (the
// variance is (S + 2 f (r + 1)^2) / (2r + 1 + 2f) with S = r(r+1)(2r+1)/3).
Box BoxForVariance(double variance)
{
    Box box;
    if (!(variance > 0.0)) {
        return box;
    }
    const auto whole_variance = [](double r) { return r * (r + 1) / 3.0; };
    // r (r + 1) / 3 <= variance, solved for r, then nudged against rounding.
    box.radius = std::floor((std::sqrt(1.0 + 12.0 * variance) - 1.0) / 2.0);
    if (!(box.radius < kLargestExactRadius)) {
        return box;
    }
    while (box.radius > 0 && whole_variance(box.radius) > variance) {
        box.radius -= 1.0;
    }
    while (whole_variance(box.radius + 1) <= variance) {
        box.radius += 1.0;
    }
    const double r = box.radius;
    const double s = r * (r + 1) * (2 * r + 1) / 3.0;
    box.fraction =
        std::clamp((variance * (2 * r + 1) - s) / (2.0 * ((r + 1) * (r + 1) - variance)), 0.0, 1.0);
    return box;
}

Box PassBox(double sigma)
{
    return BoxForVariance(sigma * sigma / kPasses);
}

// One box pass along a line of n values read and written with a stride, as a
// running sum: the window enters the line once and then slides, so the cost
// is that of the line whatever the radius. Values outside the line are 0, so
// a box wider than the line sees all of it at every tap: each value becomes
// the line's sum over the box's weight, a flat average.
void BoxLine(float* data, int n, std::ptrdiff_t stride, const Box& box, std::vector<double>& line)
{
    line.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        line[static_cast<std::size_t>(i)] = data[i * stride];
    }
    // Any radius of n or more reaches the same taps as n does.
    const std::ptrdiff_t radius = box.radius >= n ? n : static_cast<std::ptrdiff_t>(box.radius);
    const auto at = [&](std::ptrdiff_t i) {
        return (i >= 0 && i < n) ? line[static_cast<std::size_t>(i)] : 0.0;
    };
    const double inverse_weight = 1.0 / box.Weight();
    double window = 0.0;
    const std::ptrdiff_t last = std::min<std::ptrdiff_t>(radius, n - 1);
    for (std::ptrdiff_t i = 0; i <= last; ++i) {
        window += line[static_cast<std::size_t>(i)];
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double ends = at(i - radius - 1) + at(i + radius + 1);
        data[i * stride] = static_cast<float>(std::max(0.0, (window + box.fraction * ends) * inverse_weight));
        window += at(i + radius + 1) - at(i - radius);
    }
}

}  // namespace

double FeatherSigma(double feather)
{
    return feather > 0.0 ? feather / 2.0 : 0.0;
}

int BlurReach(double sigma)
{
    if (!(sigma > 0.0)) {
        return 0;
    }
    const double reach = kPasses * (PassBox(sigma).radius + 1);
    return reach < static_cast<double>(INT_MAX) ? static_cast<int>(reach) : INT_MAX;
}

void BlurPlane(std::vector<float>& plane, int width, int height, double sigma_x, double sigma_y)
{
    std::vector<double> line;
    if (sigma_x > 0.0) {
        const Box box = PassBox(sigma_x);
        for (int y = 0; y < height; ++y) {
            for (int pass = 0; pass < kPasses; ++pass) {
                BoxLine(plane.data() + static_cast<std::ptrdiff_t>(y) * width, width, 1, box, line);
            }
        }
    }
    if (sigma_y > 0.0) {
        const Box box = PassBox(sigma_y);
        for (int x = 0; x < width; ++x) {
            for (int pass = 0; pass < kPasses; ++pass) {
                BoxLine(plane.data() + x, height, width, box, line);
            }
        }
    }
}

}  // namespace quillet::host
