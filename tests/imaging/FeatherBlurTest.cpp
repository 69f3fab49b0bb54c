#include "host/imaging/FeatherBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace quillet::host {
namespace {

// The blur as it was first written (a window summed over every tap of the
// box, whole radius in an int), kept to prove the running sum draws the
// same bits for every feather it could handle.
namespace reference {

struct Box {
    int radius = 0;
    double fraction = 0.0;
    double Weight() const { return 2.0 * radius + 1.0 + 2.0 * fraction; }
};

Box BoxForVariance(double variance)
{
    Box box;
    if (!(variance > 0.0)) {
        return box;
    }
    const auto whole_variance = [](int r) { return static_cast<double>(r) * (r + 1) / 3.0; };
    box.radius = static_cast<int>(std::floor((std::sqrt(1.0 + 12.0 * variance) - 1.0) / 2.0));
    while (box.radius > 0 && whole_variance(box.radius) > variance) {
        --box.radius;
    }
    while (whole_variance(box.radius + 1) <= variance) {
        ++box.radius;
    }
    const double r = box.radius;
    const double s = r * (r + 1) * (2 * r + 1) / 3.0;
    box.fraction =
        std::clamp((variance * (2 * r + 1) - s) / (2.0 * ((r + 1) * (r + 1) - variance)), 0.0, 1.0);
    return box;
}

void BoxLine(float* data, int n, std::ptrdiff_t stride, const Box& box, std::vector<double>& line)
{
    line.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        line[static_cast<std::size_t>(i)] = data[i * stride];
    }
    const auto at = [&](int i) { return (i >= 0 && i < n) ? line[static_cast<std::size_t>(i)] : 0.0; };
    const double inverse_weight = 1.0 / box.Weight();
    double window = 0.0;
    for (int i = -box.radius; i <= box.radius; ++i) {
        window += at(i);
    }
    for (int i = 0; i < n; ++i) {
        const double ends = at(i - box.radius - 1) + at(i + box.radius + 1);
        data[i * stride] = static_cast<float>(std::max(0.0, (window + box.fraction * ends) * inverse_weight));
        window += at(i + box.radius + 1) - at(i - box.radius);
    }
}

void BlurPlane(std::vector<float>& plane, int width, int height, double sigma_x, double sigma_y)
{
    std::vector<double> line;
    if (sigma_x > 0.0) {
        const Box box = BoxForVariance(sigma_x * sigma_x / 3);
        for (int y = 0; y < height; ++y) {
            for (int pass = 0; pass < 3; ++pass) {
                BoxLine(plane.data() + static_cast<std::ptrdiff_t>(y) * width, width, 1, box, line);
            }
        }
    }
    if (sigma_y > 0.0) {
        const Box box = BoxForVariance(sigma_y * sigma_y / 3);
        for (int x = 0; x < width; ++x) {
            for (int pass = 0; pass < 3; ++pass) {
                BoxLine(plane.data() + x, height, width, box, line);
            }
        }
    }
}

}  // namespace reference

// A coverage plane with hard edges, soft ramps and empty rows: a disc, a
// bar along the top, and noise in one corner.
std::vector<float> CoveragePlane(int width, int height)
{
    std::vector<float> plane(static_cast<std::size_t>(width) * height, 0.0f);
    unsigned state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - width * 0.45, dy = y - height * 0.55;
            float c = std::clamp(static_cast<float>(width * 0.3 - std::sqrt(dx * dx + dy * dy)), 0.0f, 1.0f);
            if (y < 3 && x > 2) c = 1.0f;
            if (x > width * 3 / 4 && y > height * 3 / 4) {
                state = state * 1103515245u + 12345u;
                c = static_cast<float>((state >> 16) & 0xff) / 255.0f;
            }
            plane[static_cast<std::size_t>(y) * width + x] = c;
        }
    }
    return plane;
}

TEST(FeatherBlur, RunningSumDrawsTheSameBitsAsTheWholeWindowBlur)
{
    // Fault: a faster box pass that rounds differently from the blur stored
    // renders were made with (a window summed in another order, a lost end tap).
    struct Case {
        int width, height;
        double sigma_x, sigma_y;
    };
    const Case cases[] = {
        {37, 23, 0.3, 0.3},    // below one tap: fraction only
        {37, 23, 1.7, 0.0},    // one axis
        {37, 23, 0.0, 2.5},    // the other
        {41, 29, 5.0, 3.25},   // ordinary feathers
        {41, 29, 12.0, 40.0},  // radius past the height, not the width
        {16, 9, 90.0, 90.0},   // radius past both sides
        {1, 17, 3.0, 3.0},     // a one-pixel column
    };
    for (const Case& c : cases) {
        std::vector<float> expected = CoveragePlane(c.width, c.height);
        std::vector<float> actual = expected;
        reference::BlurPlane(expected, c.width, c.height, c.sigma_x, c.sigma_y);
        BlurPlane(actual, c.width, c.height, c.sigma_x, c.sigma_y);
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)))
            << c.width << "x" << c.height << " sigma " << c.sigma_x << ", " << c.sigma_y;
    }
}

TEST(FeatherBlur, FeatherFarWiderThanThePlaneEndsFlat)
{
    // Fault: a feather whose box radius overflows an int loops forever or
    // reads outside the plane; past the plane every line must average flat.
    for (double sigma : {5e6, 3e9, 1e15, 1e200}) {
        const int width = 13, height = 7;
        std::vector<float> plane = CoveragePlane(width, height);
        BlurPlane(plane, width, height, sigma, sigma);
        for (float v : plane) {
            ASSERT_TRUE(std::isfinite(v)) << sigma;
            EXPECT_GE(v, 0.0f) << sigma;
            EXPECT_EQ(v, plane.front()) << sigma;
        }
        EXPECT_GE(BlurReach(sigma), 0) << sigma;
    }
    EXPECT_EQ(BlurReach(1e200), INT_MAX);
}

}  // namespace
}  // namespace quillet::host
