// quillet-compare-frames: compares two folders of rendered frames (PNG) by
// file name and prints, per frame and in total, the largest channel
// difference and the number of pixels that differ at all.
//
//   quillet-compare-frames REFERENCE_DIR OTHER_DIR [--max-channel N] [--max-pixels N]
//
// A pixel "differs" when any of its four channels differs. Channel values are
// compared in 8-bit units (16-bit frames are scaled by 255 / 32768 first, so
// one limit serves both depths). Exits 0 when both folders hold the same
// frame names, each pair has the same size and depth, and in every frame no
// channel differs by more than --max-channel units (default 0) and at most
// --max-pixels pixels (default 0) differ by more than 1 unit; 1 otherwise;
// 2 on bad usage.
#include "FrameDiff.h"
#include "host/image/PngIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::frames::Difference;
using quillet::host::Image;

std::set<std::string> PngNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

int Usage()
{
    std::fprintf(stderr, "usage: quillet-compare-frames REFERENCE_DIR OTHER_DIR [--max-channel N] [--max-pixels N]\n");
    return 2;
}

}  // namespace

// A non-negative number, or -1 when `text` is not one.
double ParseLimit(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return (end == text.c_str() || *end != '\0' || value < 0) ? -1 : value;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    double max_channel = 0;
    double max_pixels = 0;
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--max-channel" || args[i] == "--max-pixels") {
            const double value = i + 1 < args.size() ? ParseLimit(args[i + 1]) : -1;
            if (value < 0) {
                return Usage();
            }
            (args[i] == "--max-channel" ? max_channel : max_pixels) = value;
            ++i;
        } else {
            folders.emplace_back(args[i]);
        }
    }
    if (folders.size() != 2) {
        return Usage();
    }

    try {
        const std::set<std::string> reference = PngNames(folders[0]);
        const std::set<std::string> other = PngNames(folders[1]);
        bool ok = true;
        if (reference.empty()) {
            std::printf("no frames in %s\n", folders[0].string().c_str());
            ok = false;
        }
        if (reference != other) {
            std::printf("the folders hold different frames: %zu in %s, %zu in %s\n", reference.size(),
                        folders[0].string().c_str(), other.size(), folders[1].string().c_str());
            ok = false;
        }
        Difference total;
        for (const std::string& name : reference) {
            if (other.count(name) == 0) {
                continue;
            }
            const Image a = quillet::host::ReadPng((folders[0] / name).string());
            const Image b = quillet::host::ReadPng((folders[1] / name).string());
            if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
                std::printf("%s: %dx%d (%d bits) against %dx%d (%d bits)\n", name.c_str(), a.width(), a.height(),
                            static_cast<int>(a.depth()), b.width(), b.height(), static_cast<int>(b.depth()));
                ok = false;
                continue;
            }
            const Difference d = quillet::frames::Compare(a, b);
            const bool frame_ok = d.max_channel <= max_channel && d.beyond_one_unit <= max_pixels;
            std::printf("%s: max channel difference %.3f, differing pixels %lld of %lld (%lld by more than 1)%s\n",
                        name.c_str(), d.max_channel, d.differing, d.pixels, d.beyond_one_unit,
                        frame_ok ? "" : "  <-- beyond the limits");
            ok = ok && frame_ok;
            total.max_channel = std::max(total.max_channel, d.max_channel);
            total.differing += d.differing;
            total.beyond_one_unit += d.beyond_one_unit;
            total.pixels += d.pixels;
        }
        std::printf("all frames: max channel difference %.3f, differing pixels %lld of %lld (%lld by more than 1); "
                    "limits: channel %.3f, %.0f pixels by more than 1 per frame\n",
                    total.max_channel, total.differing, total.pixels, total.beyond_one_unit, max_channel,
                    max_pixels);
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
