/*
 * Replays the host's world-transform draw calls with pixman so that both can be timed on the same
 * work. PixmanSource crops a world to the box of its non-transparent pixels and premultiplies it
 * into an a8r8g8b8 image. PixmanCanvas::Draw turns a call's matrices into destination-to-source
 * matrices and clips each draw to its footprint. A single step composites once through DrawStep; a
 * motion blur goes through DrawMotion, which sums the weighted sub-steps in two scratch layers
 * before one composite onto the frame. DrawStep and Composite keep the PixmanWork counters, and
 * PixmanReplay picks which source each call draws from.
 */
#include "bench/PixmanCopies.h"

#include "host/imaging/AlphaBounds.h"
#include "host/imaging/MotionBlur.h"
#include "host/imaging/SourceMapping.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillet::bench {
namespace {

bool IsEmpty(const PF_LRect& r)
{
    // Zero or negative width or height counts as empty, so an inverted intersection of rectangles
    // that don't overlap is empty too.
    return r.right <= r.left || r.bottom <= r.top;
}

std::int64_t Area(const PF_LRect& r)
{
    // The product is taken in 64 bits so that a large width times height cannot overflow A_long;
    // an empty rectangle gives 0, never a negative area.
    return IsEmpty(r) ? 0 : static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
}

PF_LRect Intersection(const PF_LRect& a, const PF_LRect& b)
{
    // When a and b don't overlap, the result is inverted rather than zeroed; callers test it with
    // IsEmpty.
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

PF_LRect Union(const PF_LRect& a, const PF_LRect& b)
{
    // An empty operand is ignored, so a zeroed PF_LRect{} can seed a running union without
    // stretching it to the origin.
    if (IsEmpty(a)) {
        return b;
    }
    if (IsEmpty(b)) {
        return a;
    }
    return PF_LRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

A_long ClampedToLong(double v)
{
    // Clamping to ±1e9 keeps the conversion to A_long defined for coordinates far outside any
    // frame.
    return static_cast<A_long>(std::clamp(v, -1e9, 1e9));
}

// The transfer modes the effects draw their copies with, in pixman's terms
// (both composite premultiplied colour the way the host's straight-alpha
// formulas do).
pixman_op_t OperatorFor(PF_TransferMode xfer)
{
    switch (xfer) {
        case PF_Xfer_IN_FRONT:
            return PIXMAN_OP_OVER;
        case PF_Xfer_BEHIND:
            return PIXMAN_OP_OVER_REVERSE;
        default:
            // Any other mode stops the replay with an exception rather than drawing with a
            // different operator.
            throw std::runtime_error("transfer mode " + std::to_string(xfer) +
                                     " has no pixman counterpart in this benchmark");
    }
}

// A copy's opacity on pixman's 0..255 scale.
int OpacityOf(const DrawCall& call, bool deep_destination)
{
    if (!deep_destination) {
        return call.mode.opacity;
    }
    // opacitySu is capped at PF_MAX_CHAN16 and then rescaled to 0..255, rounding to nearest: half
    // of PF_MAX_CHAN16 gives 127.5 + 0.5, that is 128.
    const int su = std::min<int>(call.mode.opacitySu, PF_MAX_CHAN16);
    return (su * 255 + PF_MAX_CHAN16 / 2) / PF_MAX_CHAN16;
}

// The weight of sub-step k of n on pixman's 0..255 scale: the host gives each
// sub-step opacity / n; rounded here so that the n weights add up to the
// opacity exactly.
int StepWeight(int opacity, int k, int n)
{
    // rounded(s) is opacity*s/n rounded half up. The differences telescope, so the weights of
    // steps k..m-1 add up to rounded(m) - rounded(k), and all n weights add up to the opacity. For
    // opacity 255 and n 36, rounded(1) = 546/72 = 7 and rounded(2) = 1056/72 = 14, so both weights
    // are 7.
    const auto rounded = [&](int steps) { return (2 * opacity * steps + n) / (2 * n); };
    return rounded(k + 1) - rounded(k);
}

// The matrix for a source cropped to `box`: source points move by the box's
// top-left corner.
PF_FloatMatrix ShiftedToBox(const PF_FloatMatrix& m, const PF_LRect& box)
{
    PF_FloatMatrix s = m;
    for (int r = 0; r < 3; ++r) {
        // In row-vector form column 2 is the homogeneous w, so subtracting left*w from the x
        // column moves the projected source x by exactly box.left. For an affine matrix with w
        // equal to 1, only the translation row changes.
        s.mat[r][0] -= box.left * m.mat[r][2];
        s.mat[r][1] -= box.top * m.mat[r][2];
    }
    return s;
}

// pixman's matrix maps destination to source with column vectors: the
// transpose of the host's row-vector matrix, an affine one scaled to w = 1
// so that pixman sees it as affine. False when an entry is beyond pixman's
// 16.16 fixed point.
bool ToPixmanTransform(PF_FloatMatrix m, pixman_transform_t& t)
{
    // Only an affine matrix whose w is not 1 is rescaled; a matrix with a perspective part goes on
    // unchanged.
    if (m.mat[0][2] == 0.0 && m.mat[1][2] == 0.0 && m.mat[2][2] != 0.0 && m.mat[2][2] != 1.0) {
        const double w = m.mat[2][2];
        for (auto& row : m.mat) {
            for (double& v : row) {
                v /= w;
            }
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Reading mat[c][r] transposes the matrix. The negated comparison also rejects NaN,
            // and the 32767 bound stays inside the signed 16.16 range of pixman_fixed_t.
            const double v = m.mat[c][r];
            if (!(std::fabs(v) < 32767.0)) {
                return false;
            }
            t.matrix[r][c] = pixman_double_to_fixed(v);
        }
    }
    return true;
}

}  // namespace

PF_LRect Footprint(const PF_FloatMatrix& to_source, const PF_LRect& box, const PF_LRect& clip)
{
    // A perspective or singular matrix gets the whole clip: it still draws, only without a tighter
    // clip.
    if (!host::IsAffineMatrix(to_source)) {
        return clip;
    }
    const std::optional<PF_FloatMatrix> to_destination = host::InvertMatrix(to_source);
    if (!to_destination) {
        return clip;
    }
    const auto& f = to_destination->mat;
    // A bilinear sample is not zero up to half a source pixel beyond the
    // outer pixel centres, that is the box's own edges +- 0.5.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // The four corners of the box, widened by half a pixel, are mapped to the destination. For an
    // affine inverse their bounding box holds the whole image of the box.
    for (const double xs : {box.left - 0.5, box.right + 0.5}) {
        for (const double ys : {box.top - 0.5, box.bottom + 0.5}) {
            const double w = xs * f[0][2] + ys * f[1][2] + f[2][2];
            const double xd = (xs * f[0][0] + ys * f[1][0] + f[2][0]) / w;
            const double yd = (xs * f[0][1] + ys * f[1][1] + f[2][1]) / w;
            left = std::min(left, xd);
            right = std::max(right, xd);
            top = std::min(top, yd);
            bottom = std::max(bottom, yd);
        }
    }
    // A non-finite corner falls back to the whole clip.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
        return clip;
    }
    // floor and ceil round outward, so pixels that are only partly covered stay inside. The
    // intersection is empty when the copy misses the clip.
    const PF_LRect reach{ClampedToLong(std::floor(left)), ClampedToLong(std::floor(top)),
                         ClampedToLong(std::ceil(right)), ClampedToLong(std::ceil(bottom))};
    return Intersection(reach, clip);
}

PixmanSource::PixmanSource(const host::Image& world)
    : world_width_(world.width()), world_height_(world.height())
{
    host::Image copy = world;
    // When the box is empty, no pixels are kept and image_ stays null, which Draw treats as
    // nothing to draw.
    box_ = host::AlphaBounds(copy.AsWorld());
    if (IsEmpty(box_)) {
        return;
    }
    // A deep world is converted to 8 bits first, because the packed word below holds 8-bit
    // channels.
    const host::Image eight = world.deep() ? world.ConvertedTo(host::BitDepth::Eight) : world;
    const int width = box_.right - box_.left;
    const int height = box_.bottom - box_.top;
    bits_.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const PF_Pixel* row = eight.Row8(box_.top + y) + box_.left;
        for (int x = 0; x < width; ++x) {
            const PF_Pixel& p = row[x];
            // Premultiplies each channel, rounding to nearest: red 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100.
            const auto pre = [&](unsigned c) { return (c * p.alpha + 127) / 255; };
            bits_[static_cast<std::size_t>(y) * width + x] =
                (std::uint32_t{p.alpha} << 24) | (pre(p.red) << 16) | (pre(p.green) << 8) | pre(p.blue);
        }
    }
    // pixman draws from bits_ itself with a stride of width*4 bytes, so bits_ must stay unresized
    // for as long as image_ exists.
    image_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, bits_.data(), width * 4);
}

PixmanSource::~PixmanSource()
{
    if (image_ != nullptr) {
        pixman_image_unref(image_);
    }
}

PixmanCanvas::Layer::Layer(int frame_width, int frame_height)
    : width(frame_width), bits(static_cast<std::size_t>(frame_width) * frame_height, 0u)
{
    // The zero-filled words make a transparent premultiplied image over bits.
    image =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, frame_width, frame_height, bits.data(), frame_width * 4);
}

PixmanCanvas::Layer::~Layer()
{
    pixman_image_unref(image);
}

void PixmanCanvas::Layer::Clear(const PF_LRect& r)
{
    // pixman_fill counts its stride in 32-bit words, hence width rather than width*4.
    pixman_fill(bits.data(), width, 32, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
}

PixmanCanvas::PixmanCanvas(int width, int height, bool deep_destination)
    : width_(width),
      height_(height),
      deep_destination_(deep_destination),
      frame_(width, height),
      step_sums_(width, height),
      group_sums_(width, height)
{
}

PixmanCanvas::~PixmanCanvas()
{
    // Masks are created lazily, so only the entries that were made are released.
    for (pixman_image* mask : masks_) {
        if (mask != nullptr) {
            pixman_image_unref(mask);
        }
    }
}

void PixmanCanvas::Clear()
{
    // Only the visible frame is wiped here; DrawMotion clears the two scratch layers region by
    // region, and the counters restart from zero.
    std::fill(frame_.bits.begin(), frame_.bits.end(), 0u);
    work_ = PixmanWork{};
}

pixman_image* PixmanCanvas::Mask(int alpha)
{
    // alpha indexes a 256-entry cache, so it must lie in 0..255. Each level's solid fill is made
    // once and reused by every later composite.
    pixman_image*& mask = masks_[static_cast<std::size_t>(alpha)];
    if (mask == nullptr) {
        // Multiplying by 257 widens 8 bits to pixman's 16-bit colour, so 255 becomes 65535; a mask
        // uses only its alpha.
        const pixman_color_t color{0, 0, 0, static_cast<std::uint16_t>(alpha * 257)};
        mask = pixman_image_create_solid_fill(&color);
    }
    return mask;
}

void PixmanCanvas::DrawStep(const PixmanSource& source, const PF_FloatMatrix& to_source, const PF_LRect& clip,
                            int op, int mask_alpha, pixman_image* destination)
{
    if (IsEmpty(clip)) {
        return;
    }
    pixman_transform_t t;
    // The source image holds only the box, so the matrix is shifted to box coordinates before it
    // is converted.
    if (!ToPixmanTransform(ShiftedToBox(to_source, source.box()), t)) {
        return;  // a copy thrown beyond pixman's coordinates; the pixel comparison would show it
    }
    // The transform is stored on the shared source image and replaces whatever the previous step
    // set; the filter chosen in Draw stays in place.
    pixman_image_set_transform(source.image(), &t);
    // The source and destination origins are the same clip corner, so the transform is applied to
    // destination coordinates directly. A mask alpha of 255 or more means no mask; anything lower
    // uses the cached solid mask.
    pixman_image_composite32(static_cast<pixman_op_t>(op), source.image(),
                             mask_alpha >= 255 ? nullptr : Mask(mask_alpha), destination, clip.left, clip.top,
                             0, 0, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    // Only composites that actually ran are counted in steps.
    ++work_.steps;
    work_.pixels += Area(clip);
}

void PixmanCanvas::Composite(int op, pixman_image* from, int mask_alpha, pixman_image* to, const PF_LRect& r)
{
    // The layer images carry no transform, so source and destination share coordinates within r.
    pixman_image_composite32(static_cast<pixman_op_t>(op), from,
                             mask_alpha >= 255 ? nullptr : Mask(mask_alpha), to, r.left, r.top, 0, 0, r.left,
                             r.top, r.right - r.left, r.bottom - r.top);
    work_.pixels += Area(r);
}

void PixmanCanvas::Draw(const PixmanSource& source, const DrawCall& call)
{
    PF_FloatMatrix to_source[2];
    // Only the first two matrices are read.
    for (int k = 0; k < call.num_matrices && k < 2; ++k) {
        const std::optional<PF_FloatMatrix> m =
            call.src2dst ? host::InvertMatrix(call.matrices[k]) : call.matrices[k];
        if (!m) {
            return;  // the host refuses the call
        }
        to_source[k] = *m;
    }
    std::vector<std::optional<PF_FloatMatrix>> steps;
    if (call.num_matrices == 2) {
        // Two matrices are split into the host's sub-steps, any of which may be empty; their
        // number follows the world's size.
        steps =
            host::MotionSubMatrices(to_source[0], to_source[1], source.world_width(), source.world_height());
    } else {
        steps.emplace_back(to_source[0]);
    }
    // This count comes before the early returns below, so sub_steps also includes calls that end
    // up drawing nothing.
    work_.sub_steps += static_cast<std::int64_t>(steps.size());

    const PF_LRect whole{0, 0, width_, height_};
    // The call's dest_rect is limited to the frame; without one, the whole frame is the area.
    const PF_LRect area = call.dest_rect ? Intersection(*call.dest_rect, whole) : whole;
    const int opacity = OpacityOf(call, deep_destination_);
    if (IsEmpty(area) || source.image() == nullptr || opacity == 0) {
        return;  // the host draws nothing either
    }
    const pixman_op_t op = OperatorFor(call.mode.xfer);
    // The filter is set once per call and holds for all its sub-steps, since DrawStep changes only
    // the transform.
    pixman_image_set_filter(source.image(),
                            call.quality == PF_Quality_LO ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                            nullptr, 0);
    // A single step composites straight onto the frame with the call's operator and opacity.
    if (steps.size() == 1) {
        if (steps[0]) {
            ++work_.calls;
            DrawStep(source, *steps[0], Footprint(*steps[0], source.box(), area), op, opacity, frame_.image);
        }
        return;
    }
    DrawMotion(source, steps, area, op, opacity);
}

void PixmanCanvas::DrawMotion(const PixmanSource& source,
                              const std::vector<std::optional<PF_FloatMatrix>>& steps, const PF_LRect& area,
                              int op, int opacity)
{
    const int n = static_cast<int>(steps.size());
    // reaches start empty, so a missing step adds nothing to any union.
    std::vector<PF_LRect> reaches(steps.size(), PF_LRect{});
    PF_LRect all{};
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k]) {
            reaches[k] = Footprint(*steps[k], source.box(), area);
            all = Union(all, reaches[k]);
        }
    }
    if (IsEmpty(all)) {
        return;
    }
    ++work_.calls;
    // Groups hold ceil(sqrt n) steps: 36 sub-steps make 6 groups of 6, and 10 make groups of 4, 4
    // and 2. With n of 2 or less there is one group, and group_sums_ is left untouched.
    const int group_size = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int groups = (n + group_size - 1) / group_size;
    if (groups > 1) {
        group_sums_.Clear(all);
    }
    for (int g = 0; g < groups; ++g) {
        const int first = g * group_size;
        const int end = std::min(n, first + group_size);
        PF_LRect reach{};
        for (int k = first; k < end; ++k) {
            reach = Union(reach, reaches[static_cast<std::size_t>(k)]);
        }
        if (IsEmpty(reach)) {
            continue;
        }
        // Only this group's reach is cleared; every later read of step_sums_ for this group stays
        // within reach.
        step_sums_.Clear(reach);
        for (int k = first; k < end; ++k) {
            if (steps[static_cast<std::size_t>(k)]) {
                // Weights of StepWeight(255, local index, group count) add up to exactly 255, so
                // the layer ends up holding the group's mean.
                DrawStep(source, *steps[static_cast<std::size_t>(k)], reaches[static_cast<std::size_t>(k)],
                         PIXMAN_OP_ADD, StepWeight(255, k - first, end - first), step_sums_.image);
            }
        }
        if (groups > 1) {
            // The group's share of the opacity: its steps' weights added up.
            int weight = 0;
            for (int k = first; k < end; ++k) {
                // The sum telescopes to rounded(end) - rounded(first), so the groups' weights add
                // up to the opacity. For 36 sub-steps at 255 they are 43, 42, 43, 42, 43, 42.
                weight += StepWeight(opacity, k, n);
            }
            Composite(PIXMAN_OP_ADD, step_sums_.image, weight, group_sums_.image, reach);
        } else {
            // With a single group, the mean goes straight to the frame at the call's opacity.
            Composite(op, step_sums_.image, opacity, frame_.image, reach);
        }
    }
    if (groups > 1) {
        // group_sums_ already holds the opacity-weighted sum, so the final composite uses no mask.
        Composite(op, group_sums_.image, 255, frame_.image, all);
    }
}

// Both sources are cropped and premultiplied once here, not on every Draw.
PixmanReplay::PixmanReplay(const CopyWorlds& worlds, int frame_width, int frame_height, bool deep_destination)
    : plain_(worlds.plain), motion_(worlds.motion), canvas_(frame_width, frame_height, deep_destination)
{
}

void PixmanReplay::Draw(const std::vector<DrawCall>& calls)
{
    for (const DrawCall& call : calls) {
        // Two-matrix calls draw from the motion world and all others from the plain one, as
        // HostReplay routes them.
        canvas_.Draw(call.num_matrices == 2 ? motion_ : plain_, call);
    }
}

}  // namespace quillet::bench
