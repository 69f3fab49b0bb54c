/*
 * Turns a layer's source into a picture at a given downsample and bit depth. Solids are filled
 * directly. File sources (one image, or the sequence frame picked by the layer's time) are decoded
 * through the shared PNG cache, checked against the layer's recorded size and box-downsampled.
 * Generated sources are drawn by RenderGenerated. DecodedSourceFile and RenderDecodedSource split
 * the file case into fetching the decoded file and scaling it, so a caller that already holds the
 * decoded file can skip the read. PNG errors are rethrown as LayerSourceError naming the place in
 * the scene.
 */
#include "host/scene/LayerRenderer.h"

#include "host/image/PngIO.h"
#include "host/scene/Downsample.h"
#include "host/scene/GeneratedSources.h"
#include "host/scene/ImageCache.h"
#include "host/scene/SequencePattern.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quillet::host {

using scene::Layer;
using scene::LayerSource;
using scene::SourceKind;

namespace {

std::string Place(const LayerSource& source, const char* member)
{
    return scene::Location{source.where.file, source.where.pointer + "/" + member}.ToString();
}

// Every pixel of a solid is the same: it is worked out once and repeated.
template <class Pixel>
void FillSolid(Image& out, const Pixel& pixel)
{
    for (int y = 0; y < out.height(); ++y) {
        // Each row's start is found from the byte pointer and rowbytes rather than by running one
        // pixel pointer across the image, so any row padding is skipped over and left unwritten.
        Pixel* row = reinterpret_cast<Pixel*>(static_cast<std::uint8_t*>(out.data()) +
                                              static_cast<std::size_t>(y) * out.rowbytes());
        std::fill(row, row + out.width(), pixel);
    }
}

Image SolidPicture(const LayerSource& source, int downsample, BitDepth depth)
{
    // WithoutClearing is enough because FillSolid writes every pixel of every row; clearing first
    // would only be undone.
    Image out = Image::WithoutClearing(scene::DownsampledSide(source.width, downsample),
                                       scene::DownsampledSide(source.height, downsample), depth,
                                       /*row_padding=*/0);
    const double max = depth == BitDepth::Sixteen ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    // Each 0..1 channel is clamped, scaled by the depth's channel maximum and rounded to the
    // nearest integer.
    auto q = [max](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * max); };
    const scene::Color& c = source.color;
    if (out.deep()) {
        // The channels are given in the pixel struct's member order, alpha first, for both depths.
        FillSolid(out, PF_Pixel16{static_cast<A_u_short>(q(c.alpha)), static_cast<A_u_short>(q(c.red)),
                                  static_cast<A_u_short>(q(c.green)), static_cast<A_u_short>(q(c.blue))});
    } else {
        FillSolid(out, PF_Pixel{static_cast<A_u_char>(q(c.alpha)), static_cast<A_u_char>(q(c.red)),
                                static_cast<A_u_char>(q(c.green)), static_cast<A_u_char>(q(c.blue))});
    }
    return out;
}

/// The sequence's frame shown at `layer_seconds`: counted from the first
/// file, held at the first and last ones outside the sequence.
int SequenceFrame(const LayerSource& source, double layer_seconds)
{
    // The small allowance keeps a time that should land exactly on a frame from flooring to the
    // one before: at 25 fps, 0.04 s may multiply to just under 1.0 and would give frame 0 without
    // it.
    const double frame = std::floor(layer_seconds * source.frame_rate + 1e-6);
    // Times before the sequence give frame 0 and times after it the last frame; with count 10 any
    // late time gives 9.
    return static_cast<int>(std::clamp(frame, 0.0, static_cast<double>(source.count - 1)));
}

// The file a file source shows at `layer_seconds`, and the place in the
// scene that names it.
std::pair<std::string, std::string> SourceFile(const LayerSource& source, double layer_seconds)
{
    if (source.kind == SourceKind::Image) {
        return {source.path, Place(source, "path")};
    }
    const int frame = SequenceFrame(source, layer_seconds);
    // The file number is first plus the frame, so first 100 and frame 3 format file 103, while the
    // message counts from the sequence's start ("frame 3 of the sequence").
    return {scene::FormatSequencePattern(source.pattern, source.first + frame),
            Place(source, "pattern") + ": frame " + std::to_string(frame) + " of the sequence"};
}

std::shared_ptr<const Image> DecodedFile(const LayerSource& source, const std::string& file,
                                         const std::string& place)
{
    std::shared_ptr<const Image> picture;
    try {
        // Decoded through the shared cache, so a sequence frame shown at several comp frames is
        // decoded once.
        picture = scene::CachedPng(file);
    } catch (const PngError& error) {
        throw LayerSourceError(place + ": " + error.what());
    }
    // A width of 0 means the size was never recorded (a hand-built source), and the check is
    // skipped; otherwise both sides must match the file.
    if (source.width > 0 && (picture->width() != source.width || picture->height() != source.height)) {
        throw LayerSourceError(place + ": " + file + " is " + std::to_string(picture->width()) + "x" +
                               std::to_string(picture->height()) + " pixels, the layer is " +
                               std::to_string(source.width) + "x" + std::to_string(source.height));
    }
    return picture;
}

void CheckDownsample(const Layer& layer, int downsample)
{
    // Checked before any rendering, by both RenderLayerSource and RenderDecodedSource, so neither
    // ever passes a zero or negative downsample on.
    if (downsample < 1) {
        throw LayerSourceError(layer.where.ToString() + ": cannot render at 1/" + std::to_string(downsample) +
                               " resolution");
    }
}

}  // namespace

void LayerSourceSize(const Layer& layer, int* width, int* height)
{
    const LayerSource& source = layer.source;
    // Sizes recorded at load are used as they are; a file is read only when either side is
    // missing.
    if (source.width > 0 && source.height > 0) {
        *width = source.width;
        *height = source.height;
        return;
    }
    // Sizes of files are normally read at load; a source built by hand may
    // come without them.
    try {
        if (source.kind == SourceKind::Image) {
            ReadPngSize(source.path, width, height);
            return;
        }
        if (source.kind == SourceKind::Sequence) {
            ReadPngSize(scene::FormatSequencePattern(source.pattern, source.first), width, height);
            return;
        }
    } catch (const PngError& error) {
        // The place names "path" for an image and "pattern" for a sequence, the member that named
        // the unreadable file.
        throw LayerSourceError(Place(source, source.kind == SourceKind::Image ? "path" : "pattern") + ": " +
                               error.what());
    }
    *width = source.width;
    *height = source.height;
}

Image RenderLayerSource(const Layer& layer, double layer_seconds, int downsample, BitDepth depth)
{
    const LayerSource& source = layer.source;
    CheckDownsample(layer, downsample);
    switch (source.kind) {
        case SourceKind::Solid:
            return SolidPicture(source, downsample, depth);
        case SourceKind::Image:
        case SourceKind::Sequence:
            // The decoded file is box-downsampled into the requested depth, so the depth of the
            // file itself need not match the render's.
            return scene::BoxDownsample(*DecodedSourceFile(layer, layer_seconds), downsample, depth);
        case SourceKind::Generated:
            return scene::RenderGenerated(source, layer_seconds, downsample, depth);
    }
    // Reached only when kind holds a value outside the listed enumerators.
    throw LayerSourceError(layer.where.ToString() + ": unknown source kind");
}

bool SourceChangesWithTime(const LayerSource& source)
{
    // Only a generated source can change by itself, and then only for generators that
    // GeneratedChangesWithTime reports.
    return source.kind == SourceKind::Generated && scene::GeneratedChangesWithTime(source);
}

std::shared_ptr<const Image> DecodedSourceFile(const Layer& layer, double layer_seconds)
{
    const LayerSource& source = layer.source;
    if (source.kind != SourceKind::Image && source.kind != SourceKind::Sequence) {
        // A null result for solids and generated sources compares equal to a kept null, which is
        // how LayerPictureCache reuses their pictures without any file to compare.
        return nullptr;
    }
    const auto [file, place] = SourceFile(source, layer_seconds);
    return DecodedFile(source, file, place);
}

Image RenderDecodedSource(const Layer& layer, const Image& decoded, int downsample, BitDepth depth)
{
    CheckDownsample(layer, downsample);
    // The file case of RenderLayerSource with the decoding already done; the downsample is still
    // checked here.
    return scene::BoxDownsample(decoded, downsample, depth);
}

}  // namespace quillet::host
