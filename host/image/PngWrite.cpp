#include "host/image/PngWrite.h"

#include "host/image/AtomicWrite.h"
#include "host/image/PngErrors.h"
#include "host/image/PngIO.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace quillet::host {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
constexpr bool kLittleEndian = true;
#endif

void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void NoFlush(png_structp) {}

class WriteStruct {
public:
    explicit WriteStruct(PngErrorSink* sink)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning))
    {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~WriteStruct() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    bool ok() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

/// The bytes A, R, G, B of a word read from memory as R, G, B, A.
inline std::uint32_t ToPngOrder(std::uint32_t argb)
{
    if constexpr (kLittleEndian) {
        return (argb >> 8) | (argb << 24);
    } else {
        return (argb << 8) | (argb >> 24);
    }
}

/// One row of `image` in PNG's order: R, G, B, A, 16-bit values big-endian.
void PngRow(const Image& image, int y, png_byte* dst)
{
    if (image.deep()) {
        const PF_Pixel16* src = image.Row16(y);
        for (int x = 0; x < image.width(); ++x) {
            const A_u_short channels[4] = {src[x].red, src[x].green, src[x].blue, src[x].alpha};
            for (A_u_short c : channels) {
                const A_u_short v = HostToPng16(c);
                *dst++ = static_cast<png_byte>(v >> 8);
                *dst++ = static_cast<png_byte>(v & 0xff);
            }
        }
    } else {
        // Each pixel's four bytes move as one word (the alpha byte from the
        // front to the back), with no byte of the row read back after a
        // write, so the loop runs on whole vectors.
        const auto* src = static_cast<const std::uint8_t*>(static_cast<const void*>(image.Row8(y)));
        const std::size_t bytes = static_cast<std::size_t>(image.width()) * sizeof(PF_Pixel);
        for (std::size_t at = 0; at < bytes; at += 4) {
            std::uint32_t argb;
            std::memcpy(&argb, src + at, 4);
            const std::uint32_t rgba = ToPngOrder(argb);
            std::memcpy(dst + at, &rgba, 4);
        }
    }
}

// libpng reports errors by longjmp back to the setjmp below: nothing with a
// destructor is created after it, so the row buffer and the output come from
// the caller.
bool Encode(png_structp png, png_infop info, const Image& image, PngCompression compression,
            std::vector<png_byte>* row, std::vector<std::uint8_t>* out)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, out, AppendToBytes, NoFlush);
    if (compression == PngCompression::Fast) {
        // Frames are mostly flat colour and repeated brush rows: the "up"
        // filter turns them into runs of zeros, which run-length matching
        // finds at a fraction of the cost of zlib's full match search.
        png_set_compression_strategy(png, Z_RLE);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 image.deep() ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        PngRow(image, y, row->data());
        png_write_row(png, row->data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image, PngCompression compression)
{
    if (image.empty()) {
        throw PngError("cannot encode an empty image");
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width()) * (image.deep() ? 8u : 4u));
    std::vector<std::uint8_t> out;
    // Frames compress to a fraction of their raw size; starting there saves
    // most of the regrowth.
    out.reserve(row.size() * static_cast<std::size_t>(image.height()) / 4);
    PngErrorSink sink;
    WriteStruct writer(&sink);
    if (!writer.ok()) {
        throw PngError("cannot encode PNG: out of memory");
    }
    if (!Encode(writer.png(), writer.info(), image, compression, &row, &out)) {
        throw PngError(std::string("cannot encode PNG: ") + sink.message);
    }
    return out;
}

void WritePng(const Image& image, const std::string& path, PngCompression compression, ExistingFile existing)
{
    if (image.empty()) {
        throw PngError(path + ": cannot write an empty image");
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodePng(image, compression);
    } catch (const PngError& error) {
        throw PngError(path + ": " + error.what());
    }
    try {
        WriteFileAtomically(path, bytes, existing);
    } catch (const FileExistsError&) {
        throw;
    } catch (const FileWriteError& error) {
        throw PngError(error.what());
    }
}

void WritePng(const Image& image, const std::string& path)
{
    WritePng(image, path, PngCompression::Smallest);
}

}  // namespace quillet::host
