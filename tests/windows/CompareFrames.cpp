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
using quillet::host::Image;

struct Difference {
    double max_channel = 0;        // in 8-bit units
    long long differing = 0;       // pixels with any channel different
    long long beyond_one_unit = 0; // pixels with a channel more than 1 unit off
    long long pixels = 0;
};

// The four channels of pixel (x, y) in 8-bit units.
void Channels(const Image& image, int x, int y, double out[4])
{
    if (image.deep()) {
        const PF_Pixel16& p = image.Row16(y)[x];
        const double scale = 255.0 / 32768.0;
        out[0] = p.alpha * scale;
        out[1] = p.red * scale;
        out[2] = p.green * scale;
        out[3] = p.blue * scale;
    } else {
        const PF_Pixel& p = image.Row8(y)[x];
        out[0] = p.alpha;
        out[1] = p.red;
        out[2] = p.green;
        out[3] = p.blue;
    }
}

Difference Compare(const Image& a, const Image& b)
{
    Difference d;
    d.pixels = static_cast<long long>(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            double ca[4];
            double cb[4];
            Channels(a, x, y, ca);
            Channels(b, x, y, cb);
            double worst = 0;
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(ca[c] - cb[c]));
            }
            d.max_channel = std::max(d.max_channel, worst);
            d.differing += worst > 0 ? 1 : 0;
            d.beyond_one_unit += worst > 1.0 ? 1 : 0;
        }
    }
    return d;
}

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
            const Difference d = Compare(a, b);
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
