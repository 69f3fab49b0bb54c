#include "bench/TraceReplay.h"

#include "host/imaging/Transform.h"

#include <pixman.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace quillet::bench {
namespace {

PF_FloatMatrix MatrixFrom(const nlohmann::json& six)
{
    PF_FloatMatrix m{};
    m.mat[0][0] = six.at(0).get<double>();
    m.mat[0][1] = six.at(1).get<double>();
    m.mat[1][0] = six.at(2).get<double>();
    m.mat[1][1] = six.at(3).get<double>();
    m.mat[2][0] = six.at(4).get<double>();
    m.mat[2][1] = six.at(5).get<double>();
    m.mat[2][2] = 1.0;
    return m;
}

// The brush premultiplied, as pixman wants it.
std::vector<std::uint32_t> PremultipliedBits(const host::Image& image)
{
    const host::Image eight = image.deep() ? image.ConvertedTo(host::BitDepth::Eight) : image;
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(eight.width()) * eight.height());
    for (int y = 0; y < eight.height(); ++y) {
        for (int x = 0; x < eight.width(); ++x) {
            const PF_Pixel& p = eight.Row8(y)[x];
            const auto pre = [&](unsigned c) { return (c * p.alpha + 127) / 255; };
            bits[static_cast<std::size_t>(y) * eight.width() + x] =
                (std::uint32_t{p.alpha} << 24) | (pre(p.red) << 16) | (pre(p.green) << 8) | pre(p.blue);
        }
    }
    return bits;
}

// The destination pixels a source of `width` x `height` can reach through the
// matrix (destination -> source, row vectors), one pixel wider on every side
// for the bilinear filter. Unbounded when the matrix is singular.
PF_LRect Footprint(const PF_FloatMatrix& m, int width, int height)
{
    const double a = m.mat[0][0], b = m.mat[0][1], c = m.mat[1][0], d = m.mat[1][1];
    const double e = m.mat[2][0], f = m.mat[2][1];
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) {
        return PF_LRect{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    }
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const double xs : {0.0, static_cast<double>(width)}) {
        for (const double ys : {0.0, static_cast<double>(height)}) {
            const double xd = (d * (xs - e) - c * (ys - f)) / det;
            const double yd = (-b * (xs - e) + a * (ys - f)) / det;
            left = std::min(left, xd);
            right = std::max(right, xd);
            top = std::min(top, yd);
            bottom = std::max(bottom, yd);
        }
    }
    return PF_LRect{static_cast<A_long>(std::floor(left)) - 1, static_cast<A_long>(std::floor(top)) - 1,
                    static_cast<A_long>(std::ceil(right)) + 1, static_cast<A_long>(std::ceil(bottom)) + 1};
}

PF_LRect Intersection(const PF_LRect& a, const PF_LRect& b)
{
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

PF_LRect Union(const PF_LRect& a, const PF_LRect& b)
{
    return PF_LRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

}  // namespace

std::vector<DrawCall> DrawCallsInTrace(const std::string& trace)
{
    std::vector<DrawCall> calls;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"transform_world\"") == std::string::npos) {
            continue;
        }
        const nlohmann::json entry = nlohmann::json::parse(line);
        if (entry.value("call", "") != "transform_world" || entry.value("cmd", "") != "RENDER") {
            continue;
        }
        const nlohmann::json& args = entry.at("args");
        DrawCall call;
        const nlohmann::json& matrices = args.at("matrices");
        call.num_matrices = static_cast<int>(matrices.size());
        for (int i = 0; i < call.num_matrices && i < 2; ++i) {
            call.matrices[i] = MatrixFrom(matrices.at(static_cast<std::size_t>(i)));
        }
        call.mode.xfer = args.at("xfer").get<PF_TransferMode>();
        call.mode.opacity = args.at("opacity").get<A_u_char>();
        call.mode.opacitySu = args.at("opacitySu").get<A_u_short>();
        call.quality = args.at("quality").get<PF_Quality>();
        const nlohmann::json& rect = args.at("dest_rect");
        call.dest_rect = PF_LRect{rect.at(0).get<A_long>(), rect.at(1).get<A_long>(),
                                  rect.at(2).get<A_long>(), rect.at(3).get<A_long>()};
        calls.push_back(call);
    }
    return calls;
}

host::Image Doubled(const host::Image& brush)
{
    host::Image doubled(brush.width() * 2, brush.height() * 2, brush.depth());
    const int left = brush.width() / 2;
    const int top = brush.height() / 2;
    for (int y = 0; y < brush.height(); ++y) {
        for (int x = 0; x < brush.width(); ++x) {
            if (brush.deep()) {
                doubled.Row16(top + y)[left + x] = brush.Row16(y)[x];
            } else {
                doubled.Row8(top + y)[left + x] = brush.Row8(y)[x];
            }
        }
    }
    return doubled;
}

HostReplay::HostReplay(const host::Image& brush, int frame_width, int frame_height)
    : brush_(brush), doubled_(Doubled(brush)), frame_(frame_width, frame_height, brush.depth())
{
}

void HostReplay::Draw(const std::vector<DrawCall>& calls)
{
    PF_EffectWorld brush = brush_.AsWorld();
    PF_EffectWorld doubled = doubled_.AsWorld();
    PF_EffectWorld frame = frame_.AsWorld();
    for (const DrawCall& call : calls) {
        host::TransformWorld(call.num_matrices == 2 ? doubled : brush, call.mode, call.matrices,
                             call.num_matrices, false, &call.dest_rect, call.quality, frame);
    }
}

struct PixmanReplay::Images {
    std::vector<std::uint32_t> brush_bits;
    std::vector<std::uint32_t> doubled_bits;
    std::vector<std::uint32_t> frame_bits;
    pixman_image_t* brush = nullptr;
    pixman_image_t* doubled = nullptr;
    pixman_image_t* frame = nullptr;

    ~Images()
    {
        for (pixman_image_t* image : {brush, doubled, frame}) {
            if (image != nullptr) {
                pixman_image_unref(image);
            }
        }
    }
};

PixmanReplay::PixmanReplay(const host::Image& brush, int frame_width, int frame_height)
    : images_(std::make_unique<Images>())
{
    const host::Image doubled = Doubled(brush);
    images_->brush_bits = PremultipliedBits(brush);
    images_->doubled_bits = PremultipliedBits(doubled);
    images_->frame_bits.assign(static_cast<std::size_t>(frame_width) * frame_height, 0u);
    images_->brush = pixman_image_create_bits(PIXMAN_a8r8g8b8, brush.width(), brush.height(),
                                              images_->brush_bits.data(), brush.width() * 4);
    images_->doubled = pixman_image_create_bits(PIXMAN_a8r8g8b8, doubled.width(), doubled.height(),
                                                images_->doubled_bits.data(), doubled.width() * 4);
    images_->frame = pixman_image_create_bits(PIXMAN_a8r8g8b8, frame_width, frame_height,
                                              images_->frame_bits.data(), frame_width * 4);
    pixman_image_set_filter(images_->brush, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_filter(images_->doubled, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

PixmanReplay::~PixmanReplay() = default;

void PixmanReplay::Draw(const std::vector<DrawCall>& calls)
{
    for (const DrawCall& call : calls) {
        pixman_image_t* source = call.num_matrices == 2 ? images_->doubled : images_->brush;
        // pixman maps destination to source with column vectors: the
        // transpose of the host's row-vector matrix.
        const auto& m = call.matrices[call.num_matrices - 1].mat;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(m[0][0]);
        t.matrix[0][1] = pixman_double_to_fixed(m[1][0]);
        t.matrix[0][2] = pixman_double_to_fixed(m[2][0]);
        t.matrix[1][0] = pixman_double_to_fixed(m[0][1]);
        t.matrix[1][1] = pixman_double_to_fixed(m[1][1]);
        t.matrix[1][2] = pixman_double_to_fixed(m[2][1]);
        pixman_image_set_transform(source, &t);
        // pixman composites every pixel of the rectangle it is given, and the
        // effects may pass their whole output (the motion-blurred stroke
        // does): draw only where the source lands, as a pixman caller would.
        const int width = pixman_image_get_width(source);
        const int height = pixman_image_get_height(source);
        PF_LRect reach = Footprint(call.matrices[0], width, height);
        if (call.num_matrices == 2) {
            reach = Union(reach, Footprint(call.matrices[1], width, height));
        }
        const PF_LRect r = Intersection(call.dest_rect, reach);
        if (r.right <= r.left || r.bottom <= r.top) {
            continue;
        }
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, images_->frame, r.left, r.top, 0, 0, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top);
    }
}

}  // namespace quillet::bench
