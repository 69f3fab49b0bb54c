// The replay's own guarantees: pixman is clipped no tighter than the host
// draws (else it would skip work the host does) and little wider, and its
// picture of a call stays close to the host's (else it would not be doing
// the host's work: wrong sub-steps, weights or crop).
#include "bench/BrushJob.h"
#include "bench/FrameCheck.h"
#include "bench/PixmanCopies.h"
#include "bench/TraceReplay.h"
#include "host/imaging/AlphaBounds.h"
#include "host/imaging/SourceMapping.h"
#include "host/imaging/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::bench {
namespace {

constexpr int kSize = 256;

// Destination -> source for the brush world centred on (x, y), turned and
// scaled.
PF_FloatMatrix CopyAt(double x, double y, double degrees, double scale, int world_size)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a) / scale, s = std::sin(a) / scale;
    const double half = world_size / 2.0;
    PF_FloatMatrix m{};
    m.mat[0][0] = c;
    m.mat[0][1] = s;
    m.mat[1][0] = -s;
    m.mat[1][1] = c;
    m.mat[2][0] = -x * c + y * s + half;
    m.mat[2][1] = -x * s - y * c + half;
    m.mat[2][2] = 1.0;
    return m;
}

// Guards against pixman clipped tighter than the host draws (it would skip pixels the host pays for) or wider
// than the host looks.
TEST(PixmanCopies, FootprintHoldsEveryPixelTheHostDrawsAndNoMoreRowsThanItVisits)
{
    // An opaque block in a transparent world: its bilinear edges reach as
    // far as any source can.
    host::Image world(96, 80, host::BitDepth::Eight);
    for (int y = 20; y < 50; ++y) {
        for (int x = 10; x < 50; ++x) {
            world.Row8(y)[x] = PF_Pixel{255, 200, 100, 50};
        }
    }
    const PF_LRect box = host::AlphaBounds(world.AsWorld());
    const PF_LRect frame{0, 0, kSize, kSize};
    std::uint64_t state = 7;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < 60; ++k) {
        const double scale = 0.25 + 4.75 * next();
        const PF_FloatMatrix m =
            CopyAt(40 + 176 * next(), 40 + 176 * next(), 360 * next(), scale, world.width());
        host::Image drawn(kSize, kSize, host::BitDepth::Eight);
        PF_EffectWorld destination = drawn.AsWorld();
        const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, 0, PF_MAX_CHAN16};
        ASSERT_EQ(
            host::TransformWorld(world.AsWorld(), mode, &m, 1, false, nullptr, PF_Quality_HI, destination),
            PF_Err_NONE);
        const PF_LRect drawn_box = host::AlphaBounds(destination);
        const PF_LRect footprint = Footprint(m, box, frame);
        SCOPED_TRACE("copy " + std::to_string(k) + " at scale " + std::to_string(scale));
        EXPECT_LE(footprint.left, drawn_box.left);
        EXPECT_LE(footprint.top, drawn_box.top);
        EXPECT_GE(footprint.right, drawn_box.right);
        EXPECT_GE(footprint.bottom, drawn_box.bottom);
        // The rows the host visits for the same box (it reaches a pixel
        // beyond it): pixman's clip is no taller.
        const auto rows = host::RowsReachingSource(m, box, 1.0, frame);
        EXPECT_GE(footprint.top, rows.first);
        EXPECT_LE(footprint.bottom, rows.second);
    }
}

struct CallCase {
    const char* name;
    double travel;  // pixels the copy moves between its two matrices (0: one matrix)
    double turn;    // degrees it turns meanwhile
    A_u_char opacity;
    host::BitDepth depth;
};

// Guards against pixman drawing something other than the host's call: a sub-step, weight, opacity or crop of
// its own.
TEST(PixmanCopies, DrawsACallAsTheHostDoes)
{
    const CallCase cases[] = {
        {"one matrix", 0, 0, 255, host::BitDepth::Eight},
        {"one matrix, opacity by a mask", 0, 0, 128, host::BitDepth::Eight},
        {"two equal matrices", -1, 0, 255, host::BitDepth::Eight},
        {"moving and turning", 30, 8, 255, host::BitDepth::Eight},
        {"moving far, faint", 90, 20, 120, host::BitDepth::Eight},
        {"moving, 16-bit frame", 30, 8, 255, host::BitDepth::Sixteen},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        CopyWorlds worlds;
        worlds.plain = MakeBrush(c.depth);
        worlds.motion = MakePaddedBrush(c.depth);
        DrawCall call;
        call.mode = PF_CompositeMode{PF_Xfer_IN_FRONT, 0, c.opacity, 0,
                                     static_cast<A_u_short>(c.opacity * PF_MAX_CHAN16 / 255)};
        const int world_size = c.travel == 0 ? worlds.plain.width() : worlds.motion.width();
        call.matrices[1] = CopyAt(128, 128, 30, 1.2, world_size);
        if (c.travel == 0) {
            call.matrices[0] = call.matrices[1];
        } else {
            call.num_matrices = 2;
            const double travel = std::max(0.0, c.travel);
            call.matrices[0] = CopyAt(128 - travel, 128 - travel / 3, 30 - c.turn, 1.2, world_size);
        }
        HostReplay host_replay(worlds, kSize, kSize, c.depth);
        host_replay.Draw({call});
        PixmanReplay pixman(worlds, kSize, kSize, c.depth == host::BitDepth::Sixteen);
        pixman.Draw({call});

        const PictureDifference d = Compare(host_replay.picture(), pixman.canvas().bits());
        ASSERT_GT(d.covered_by_host, 1000);
        EXPECT_NEAR(static_cast<double>(d.covered_by_pixman), static_cast<double>(d.covered_by_host),
                    0.03 * static_cast<double>(d.covered_by_host));
        EXPECT_LE(d.max, 5);
        EXPECT_LE(d.mean, 1.5);
    }
}

}  // namespace
}  // namespace quillet::bench
