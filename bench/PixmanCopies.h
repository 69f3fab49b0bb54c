// pixman drawing world-transform calls as a pixman program would draw them
// at its best, so that the host's transform is measured against the same
// work done well:
// - the source is premultiplied 8-bit, cropped to the box of its pixels that
//   are not transparent (the host skips the transparent rest the same way);
// - each call, and each sub-step of a motion blur, is clipped to its
//   footprint: the destination pixels the cropped source can reach through
//   the matrix, within the call's destination rectangle;
// - a call with two matrices draws every sub-step the host draws, with the
//   host's own sub-step matrices (host/imaging/MotionBlur.h) and the host's
//   weights (each 1/N, times the opacity), then composites their sum once,
//   as the host composites the mean of its sub-steps. The sum is made in
//   8 bits, in two levels so that it keeps its precision: the N sub-steps
//   go in groups of about sqrt(N), each added into a scratch frame with
//   weight 1/(group size) as a solid mask; each group's sum is added into a
//   second scratch frame with weight (group size)/N times the opacity. In
//   one level (weight 1/N straight away, about 7 of 255 for 36 sub-steps) a
//   faint part of the brush rounds to nothing at every sub-step and whole
//   streak tails go missing. The second level's adds are untransformed and
//   cheap: on the motion-blurred stroke pixman's time stays within the
//   noise of one level's;
// - the scratch frames are cleared only where the call reaches;
// - opacity below full is a solid mask; at full opacity there is no mask.
// pixman has no 16-bit pipeline of its own and no straight alpha: it draws
// premultiplied 8-bit whatever the depth of the frame it stands in for.
#pragma once

#include "bench/TraceReplay.h"
#include "host/image/Image.h"
#include "hostapi/HostEffect.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

union pixman_image;

namespace quillet::bench {

/// A world ready for pixman: premultiplied, cropped to what it shows.
class PixmanSource {
public:
    explicit PixmanSource(const host::Image& world);
    ~PixmanSource();
    PixmanSource(const PixmanSource&) = delete;
    PixmanSource& operator=(const PixmanSource&) = delete;

    /// The whole world's size: the host's number of motion sub-steps
    /// follows it.
    int world_width() const { return world_width_; }
    int world_height() const { return world_height_; }
    /// The part of the world with a non-zero alpha (world pixels); empty
    /// when the world is transparent.
    const PF_LRect& box() const { return box_; }
    /// The box's pixels; NULL when the box is empty.
    pixman_image* image() const { return image_; }

private:
    int world_width_ = 0;
    int world_height_ = 0;
    PF_LRect box_{};
    std::vector<std::uint32_t> bits_;
    pixman_image* image_ = nullptr;
};

/// How much pixman was asked to do.
struct PixmanWork {
    std::int64_t calls = 0;      // calls that drew anything
    std::int64_t sub_steps = 0;  // sub-steps of every call, one for a call with one matrix
    std::int64_t steps = 0;      // transformed composites (sub-steps that reach the destination)
    std::int64_t pixels = 0;     // destination pixels of every composite, the scratch frames' included
};

/// A frame that pixman draws calls onto; it starts transparent.
class PixmanCanvas {
public:
    /// `deep_destination`: the frame stands in for a 16-bit world, whose
    /// calls carry their opacity in opacitySu.
    PixmanCanvas(int width, int height, bool deep_destination);
    ~PixmanCanvas();
    PixmanCanvas(const PixmanCanvas&) = delete;
    PixmanCanvas& operator=(const PixmanCanvas&) = delete;

    void Draw(const PixmanSource& source, const DrawCall& call);
    void Clear();

    int width() const { return width_; }
    int height() const { return height_; }
    /// Premultiplied a8r8g8b8 words, rows one after another.
    const std::vector<std::uint32_t>& bits() const { return frame_.bits; }
    const PixmanWork& work() const { return work_; }

private:
    // A frame-sized a8r8g8b8 image.
    struct Layer {
        Layer(int width, int height);
        ~Layer();
        Layer(const Layer&) = delete;
        Layer& operator=(const Layer&) = delete;
        void Clear(const PF_LRect& r);

        int width;
        std::vector<std::uint32_t> bits;
        pixman_image* image = nullptr;
    };

    // One transformed composite of `source` through the destination-to-
    // source matrix `to_source` (world pixels), clipped to `clip`.
    void DrawStep(const PixmanSource& source, const PF_FloatMatrix& to_source, const PF_LRect& clip, int op,
                  int mask_alpha, pixman_image* destination);
    // Every sub-step weighted into the scratch frames, then their sum
    // composited once with `op`.
    void DrawMotion(const PixmanSource& source, const std::vector<std::optional<PF_FloatMatrix>>& steps,
                    const PF_LRect& area, int op, int opacity);
    // An untransformed composite of `from` onto `to` within `r`.
    void Composite(int op, pixman_image* from, int mask_alpha, pixman_image* to, const PF_LRect& r);
    pixman_image* Mask(int alpha);

    int width_ = 0;
    int height_ = 0;
    bool deep_destination_ = false;
    Layer frame_;
    Layer step_sums_;   // a group of sub-steps
    Layer group_sums_;  // the groups of a call
    std::array<pixman_image*, 256> masks_{};
    PixmanWork work_;
};

/// The calls of a frame drawn with pixman from the same copy worlds as the
/// host's replay.
class PixmanReplay {
public:
    PixmanReplay(const CopyWorlds& worlds, int frame_width, int frame_height, bool deep_destination);
    void Draw(const std::vector<DrawCall>& calls);
    void Clear() { canvas_.Clear(); }
    const PixmanCanvas& canvas() const { return canvas_; }

private:
    PixmanSource plain_;
    PixmanSource motion_;
    PixmanCanvas canvas_;
};

/// The destination pixels (a superset by at most a pixel on each side) that
/// the source box `box` can reach through the destination-to-source matrix
/// `to_source` with bilinear sampling, within `clip`. `clip` itself when the
/// matrix has a perspective part or no inverse.
PF_LRect Footprint(const PF_FloatMatrix& to_source, const PF_LRect& box, const PF_LRect& clip);

}  // namespace quillet::bench
