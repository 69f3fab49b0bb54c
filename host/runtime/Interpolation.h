// Values between keyframes: linear for numbers, points and shapes; hold for
// everything that cannot be blended.
#pragma once

#include "host/geometry/BezierPath.h"
#include "host/scene/Scene.h"

#include <cstddef>

namespace quillet::host {

inline double Lerp(double a, double b, double u)
{
    return a + (b - a) * u;
}
inline Vec2 Lerp(const Vec2& a, const Vec2& b, double u)
{
    return Vec2{Lerp(a.x, b.x, u), Lerp(a.y, b.y, u)};
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, double u)
{
    return Vec3{Lerp(a.x, b.x, u), Lerp(a.y, b.y, u), Lerp(a.z, b.z, u)};
}

/// Shapes blend vertex by vertex; shapes whose vertex counts differ hold.
inline BezierPath Lerp(const BezierPath& a, const BezierPath& b, double u)
{
    if (a.vertices.size() != b.vertices.size()) {
        return a;
    }
    BezierPath out = a;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const BezierVertex& p = a.vertices[i];
        const BezierVertex& q = b.vertices[i];
        out.vertices[i] =
            BezierVertex{Lerp(p.x, q.x, u),       Lerp(p.y, q.y, u),         Lerp(p.in_x, q.in_x, u),
                         Lerp(p.in_y, q.in_y, u), Lerp(p.out_x, q.out_x, u), Lerp(p.out_y, q.out_y, u)};
    }
    return out;
}

/// The value of keys (time, value), sorted by time, at `time`: held before the
/// first and after the last key; between two keys blended by `blend` (pass
/// nullptr-like Hold to hold the earlier key).
template <class T, class Blend>
T SampleKeys(const std::vector<std::pair<double, T>>& keys, const T& unkeyed, double time, Blend blend)
{
    if (keys.empty()) {
        return unkeyed;
    }
    if (time <= keys.front().first) {
        return keys.front().second;
    }
    if (time >= keys.back().first) {
        return keys.back().second;
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (time < keys[i].first) {
            const auto& [t0, v0] = keys[i - 1];
            const auto& [t1, v1] = keys[i];
            const double span = t1 - t0;
            return span <= 0 ? v1 : blend(v0, v1, (time - t0) / span);
        }
    }
    return keys.back().second;
}

template <class T>
T SampleLinear(const scene::Animated<T>& animated, double time)
{
    return SampleKeys(animated.keys, animated.value, time,
                      [](const T& a, const T& b, double u) { return Lerp(a, b, u); });
}

}  // namespace quillet::host
