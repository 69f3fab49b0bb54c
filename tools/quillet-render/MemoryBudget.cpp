/*
 * Estimates the bytes one frame holds from the scene's sizes, masks and settings, then turns a
 * budget into the number of frames rendered at once. It also derives a default budget from memory
 * readings, and parses and prints byte sizes for --memory-budget. EstimatedFrameBytes feeds
 * FramesInFlight, and DefaultMemoryBudget supplies the budget when none is given.
 */
#include "tools/quillet-render/MemoryBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace quillet::cli {
namespace {

// The host's own worlds at the output's size a frame may hold together: the
// output, the effect layer's checkout, an accumulator, the effects' scratch
// worlds and the picture kept until its PNG is written.
constexpr std::uint64_t kFullSizeWorlds = 8;
// Copies the stroke holds per mask path when the scene does not say.
constexpr std::uint64_t kDefaultRepetition = 20;

std::uint64_t Downsampled(int side, int downsample)
{
    // Rounds up so a partial block still counts: a side of 1001 at downsample 4 gives (1001+3)/4 =
    // 251. A downsample below 1 counts as 1, and a negative side counts as 0.
    const int d = std::max(1, downsample);
    return static_cast<std::uint64_t>(std::max(0, side) + d - 1) / static_cast<std::uint64_t>(d);
}

/// Whether the scene's `setting` is the parameter labelled `label`, named by
/// that label or by its index.
bool SetsParam(const scene::ParamSetting& setting, const std::string& label,
               const std::vector<std::string>& param_labels)
{
    // A label given by the scene decides alone. The index is looked at only when the label is
    // empty, and an index outside param_labels matches nothing.
    if (!setting.label.empty()) {
        return setting.label == label;
    }
    return setting.index >= 0 && static_cast<std::size_t>(setting.index) < param_labels.size() &&
           param_labels[static_cast<std::size_t>(setting.index)] == label;
}

/// The largest number a setting labelled `label` takes over time, if the
/// scene sets it.
std::optional<double> LargestSetting(const scene::Scene& scene, const std::string& label,
                                     const std::vector<std::string>& param_labels)
{
    std::optional<double> largest;
    const auto consider = [&largest](const nlohmann::json& value) {
        if (value.is_number()) {
            // The first number seeds the maximum with itself. A boolean counts as 1 for true and 0
            // for false, and other JSON types are ignored.
            largest = std::max(largest.value_or(value.get<double>()), value.get<double>());
        } else if (value.is_boolean()) {
            largest = std::max(largest.value_or(0.0), value.get<bool>() ? 1.0 : 0.0);
        }
    };
    for (const scene::ParamSetting& setting : scene.effect.params) {
        if (!SetsParam(setting, label, param_labels)) {
            continue;
        }
        consider(setting.value);
        // Keyframe values count as well as the static value, so the largest over the whole
        // timeline wins.
        for (const auto& key : setting.keys) {
            consider(key.second);
        }
    }
    return largest;
}

}  // namespace

std::uint64_t EstimatedFrameBytes(const scene::Scene& scene, const std::vector<int>& brush_layer_ids,
                                  const std::vector<std::string>& param_labels)
{
    const int downsample = scene.render.downsample;
    // Bytes per pixel are 8 at a bit_depth of 16 and 4 for any other value.
    const std::uint64_t pixel_bytes = scene.render.bit_depth == 16 ? 8 : 4;
    // Width and height are maximised separately, so a wide layer and a tall one give a box
    // covering both.
    std::uint64_t widest = Downsampled(scene.comp.width, downsample);
    std::uint64_t tallest = Downsampled(scene.comp.height, downsample);
    std::uint64_t layer_pixels = 0;
    std::uint64_t largest_layer = 0;
    std::uint64_t largest_brush = 0;
    for (const scene::Layer& layer : scene.layers) {
        const std::uint64_t w = Downsampled(layer.source.width, downsample);
        const std::uint64_t h = Downsampled(layer.source.height, downsample);
        widest = std::max(widest, w);
        tallest = std::max(tallest, h);
        layer_pixels += w * h;
        largest_layer = std::max(largest_layer, w * h);
        if (std::find(brush_layer_ids.begin(), brush_layer_ids.end(), layer.id) != brush_layer_ids.end()) {
            largest_brush = std::max(largest_brush, w * h);
        }
    }
    // When no layer is known to be chosen, the brush is assumed to be the largest layer.
    if (brush_layer_ids.empty()) {
        largest_brush = largest_layer;
    }
    const std::uint64_t output_pixels = widest * tallest;
    const std::uint64_t masks = scene.masks.size();
    // A negative Repetition counts as 0 and is capped at a million. With no setting, 20 copies are
    // assumed, and each mask multiplies them, with at least one even when there are no masks.
    const double repetition =
        std::max(0.0, LargestSetting(scene, "Repetition", param_labels).value_or(kDefaultRepetition));
    const std::uint64_t copies =
        static_cast<std::uint64_t>(std::min(repetition, 1e6)) * std::max<std::uint64_t>(1, masks);

    // Example: a 1920x1080 comp at 8 bits with one layer of the same size, no masks and the
    // default repetition gives 4 × (8+2+20) × 2,073,600 = 248,832,000 bytes, about 237 MiB.
    std::uint64_t bytes =
        pixel_bytes * (kFullSizeWorlds * output_pixels + 2 * layer_pixels + copies * largest_brush);
    bytes += masks * output_pixels * sizeof(double);
    // Motion Blur set above 0 at any time multiplies the whole sum, masks included, by 4.
    if (LargestSetting(scene, "Motion Blur", param_labels).value_or(0) > 0) {
        bytes *= 4;
    }
    return bytes;
}

int FramesInFlight(int threads, std::uint64_t frame_bytes, std::uint64_t budget_bytes)
{
    const int wanted = std::max(1, threads);
    // A frame estimated at 0 bytes never limits the count.
    if (frame_bytes == 0) {
        return wanted;
    }
    // Example: 8 threads, 250 MB frames and a 1 GB budget fit 4, so 4 frames run at once. A budget
    // smaller than one frame still gives 1.
    const std::uint64_t fitting = budget_bytes / frame_bytes;
    return static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(fitting, wanted)));
}

std::uint64_t DefaultMemoryBudget(const MemoryReadings& readings)
{
    constexpr std::uint64_t kNothingKnown = std::uint64_t{4} << 30;
    std::optional<std::uint64_t> smallest;
    for (const std::optional<std::uint64_t>& reading :
         {readings.available, readings.cgroup_room, readings.process_limit}) {
        // Missing readings are skipped and the smallest present one wins. With 16 GiB available, 6
        // GiB of cgroup room and no process limit, the budget is 3 GiB.
        if (reading && (!smallest || *reading < *smallest)) {
            smallest = reading;
        }
    }
    // Halving a 1-byte reading gives 0, so the result is raised to 1.
    return smallest ? std::max<std::uint64_t>(1, *smallest / 2) : kNothingKnown;
}

std::uint64_t DefaultMemoryBudget()
{
    return DefaultMemoryBudget(ReadMemoryReadings());
}

std::optional<std::uint64_t> ParseByteSize(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point whatever the user's locale is.
    in.imbue(std::locale::classic());
    double number = 0;
    // A number must come first, and NaN, infinity, zero and negative numbers are refused.
    if (!(in >> number) || !std::isfinite(number) || number <= 0) {
        return std::nullopt;
    }
    double scale = 1;
    char suffix = 0;
    // operator>> skips whitespace, so "512 M" is read the same as "512M".
    if (in >> suffix) {
        switch (suffix) {
            case 'K':
            case 'k':
                scale = 1024.0;
                break;
            case 'M':
            case 'm':
                scale = 1024.0 * 1024;
                break;
            case 'G':
            case 'g':
                scale = 1024.0 * 1024 * 1024;
                break;
            case 'T':
            case 't':
                scale = 1024.0 * 1024 * 1024 * 1024;
                break;
            default:
                return std::nullopt;
        }
        char extra = 0;
        // Anything after the suffix, such as the "iB" of "4GiB", makes the text invalid.
        if (in >> extra) {
            return std::nullopt;
        }
    }
    // Fractions of a byte are dropped, so "1.5K" gives 1536. The upper bound of 2^63 keeps the
    // cast to uint64 in range.
    const double bytes = std::floor(number * scale);
    if (bytes < 1 || bytes >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(bytes);
}

std::string ByteSizeText(std::uint64_t bytes)
{
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until the value is below 1024 or reaches TiB: 1,610,612,736 bytes becomes
    // 1.5 GiB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        // One decimal is shown below 10 and none from 10 up, giving "1.5 GiB" and "512 MiB".
        std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    }
    return text;
}

}  // namespace quillet::cli
