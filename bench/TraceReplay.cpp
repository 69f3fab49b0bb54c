/*
 * Reads a JSON-lines host trace into the frame's transform_world calls and replays them through
 * host::TransformWorld onto an image. ReadFrameTrace keeps only successful RENDER entries. Doubled
 * builds the padded world that HostReplay draws from for two-matrix calls.
 */
#include "bench/TraceReplay.h"

#include "host/imaging/Transform.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

namespace quillet::bench {
namespace {

// The trace keeps a matrix's six affine entries; the effects' 2D copies have
// no perspective part.
PF_FloatMatrix MatrixFrom(const nlohmann::json& six)
{
    PF_FloatMatrix m{};
    // The six entries are read in row-vector order: the 2x2 linear part into rows 0 and 1, the
    // translation into row 2. Column 2 stays 0 apart from w, which is 1.
    m.mat[0][0] = six.at(0).get<double>();
    m.mat[0][1] = six.at(1).get<double>();
    m.mat[1][0] = six.at(2).get<double>();
    m.mat[1][1] = six.at(3).get<double>();
    m.mat[2][0] = six.at(4).get<double>();
    m.mat[2][1] = six.at(5).get<double>();
    m.mat[2][2] = 1.0;
    return m;
}

DrawCall DrawCallFrom(const nlohmann::json& args)
{
    DrawCall call;
    const nlohmann::json& matrices = args.at("matrices");
    // num_matrices keeps the array's length even beyond 2, but only two matrices are stored.
    call.num_matrices = static_cast<int>(matrices.size());
    for (int i = 0; i < call.num_matrices && i < 2; ++i) {
        call.matrices[i] = MatrixFrom(matrices.at(static_cast<std::size_t>(i)));
    }
    call.src2dst = args.at("src2dst").get<bool>();
    call.mode.xfer = args.at("xfer").get<PF_TransferMode>();
    call.mode.opacity = args.at("opacity").get<A_u_char>();
    call.mode.opacitySu = args.at("opacitySu").get<A_u_short>();
    call.quality = args.at("quality").get<PF_Quality>();
    const nlohmann::json& rect = args.at("dest_rect");
    // A null dest_rect leaves the optional empty, which the replay passes on as no rectangle.
    // Otherwise the entries are read as left, top, right, bottom.
    if (!rect.is_null()) {
        call.dest_rect = PF_LRect{rect.at(0).get<A_long>(), rect.at(1).get<A_long>(),
                                  rect.at(2).get<A_long>(), rect.at(3).get<A_long>()};
    }
    return call;
}

}  // namespace

FrameTrace ReadFrameTrace(const std::string& trace)
{
    FrameTrace frame;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // The substring test skips parsing any line that cannot hold a wanted call.
        const bool transform = line.find("\"transform_world\"") != std::string::npos;
        const bool transfer = line.find("\"transfer_rect\"") != std::string::npos;
        if (!transform && !transfer) {
            continue;
        }
        const nlohmann::json entry = nlohmann::json::parse(line);
        // Only successful RENDER entries count; a missing cmd or result field fails the test.
        if (entry.value("cmd", "") != "RENDER" || entry.value("result", -1) != PF_Err_NONE) {
            continue;
        }
        const nlohmann::json& args = entry.at("args");
        if (entry.value("call", "") == "transform_world") {
            frame.calls.push_back(DrawCallFrom(args));
        } else if (entry.value("call", "") == "transfer_rect" &&
                   args.at("xfer").get<PF_TransferMode>() == PF_Xfer_BEHIND) {
            frame.behind_original = true;
        }
    }
    return frame;
}

host::Image Doubled(const host::Image& brush)
{
    host::Image doubled(brush.width() * 2, brush.height() * 2, brush.depth());
    // The brush goes in the middle: a 40x30 brush becomes 80x60 with its top-left corner at (20,
    // 15).
    const int left = brush.width() / 2;
    const int top = brush.height() / 2;
    // Rows are copied one at a time, because the two images' rows differ in width.
    const std::size_t row_bytes =
        static_cast<std::size_t>(brush.width()) * (brush.deep() ? sizeof(PF_Pixel16) : sizeof(PF_Pixel));
    for (int y = 0; y < brush.height(); ++y) {
        if (brush.deep()) {
            std::memcpy(doubled.Row16(top + y) + left, brush.Row16(y), row_bytes);
        } else {
            std::memcpy(doubled.Row8(top + y) + left, brush.Row8(y), row_bytes);
        }
    }
    return doubled;
}

HostReplay::HostReplay(const CopyWorlds& worlds, int frame_width, int frame_height, host::BitDepth depth)
    : plain_(worlds.plain), motion_(worlds.motion), frame_(frame_width, frame_height, depth)
{
}

void HostReplay::Draw(const std::vector<DrawCall>& calls)
{
    PF_EffectWorld plain = plain_.AsWorld();
    PF_EffectWorld motion = motion_.AsWorld();
    PF_EffectWorld frame = frame_.AsWorld();
    for (const DrawCall& call : calls) {
        // Two-matrix calls draw from the motion world, others from the plain one.
        host::TransformWorld(call.num_matrices == 2 ? motion : plain, call.mode, call.matrices,
                             call.num_matrices, call.src2dst, call.dest_rect ? &*call.dest_rect : nullptr,
                             call.quality, frame);
    }
}

void HostReplay::Clear()
{
    // The frame is replaced by a new image of the same size and depth rather than filled.
    frame_ = host::Image(frame_.width(), frame_.height(), frame_.depth());
}

}  // namespace quillet::bench
