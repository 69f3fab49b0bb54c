#include "host/image/PngIO.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace quillet::host {

A_u_short PngToHost16(A_u_short png_value)
{
    const std::uint32_t v = png_value;
    return static_cast<A_u_short>((v * 2u * PF_MAX_CHAN16 + 65535u) / (2u * 65535u));
}

A_u_short HostToPng16(A_u_short host_value)
{
    const std::uint32_t c = host_value >= PF_MAX_CHAN16 ? PF_MAX_CHAN16 : host_value;
    return static_cast<A_u_short>((c * 2u * 65535u + PF_MAX_CHAN16) / (2u * PF_MAX_CHAN16));
}

namespace {

namespace fs = std::filesystem;

// Larger pictures are refused before any pixel memory is taken: the host's
// worlds never get this big, and a corrupt header must not ask for gigabytes.
constexpr png_uint_32 kMaxSide = 32768;

struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// Where libpng's error callback leaves its message before it jumps back.
struct PngErrorSink {
    char message[200] = {};
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    if (sink != nullptr && sink->message[0] == '\0') {
        std::snprintf(sink->message, sizeof sink->message, "%s", message);
    }
    png_longjmp(png, 1);
}

// Warnings (an odd gamma chunk, a long text chunk) do not spoil the pixels.
void OnPngWarning(png_structp, png_const_charp) {}

// Our own file callbacks rather than png_init_io: the FILE* then never crosses
// into libpng's C runtime, which on Windows may not be ours.
void ReadFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length) {
        png_error(png, std::ferror(file) ? "read error" : "the file ends too early");
    }
}

void WriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) {
        png_error(png, "write error (disk full?)");
    }
}

void FlushFile(png_structp png)
{
    std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

class ReadStruct {
public:
    explicit ReadStruct(PngErrorSink* sink)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning))
    {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~ReadStruct() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

    bool ok() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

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

/// Decoded pixels, RGBA, 8 bits or big-endian 16 bits per channel.
struct RgbaPixels {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool deep = false;
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
};

// The functions below run libpng and get its errors by longjmp back to their
// own setjmp. No object with a destructor may be created in them after the
// setjmp (a jump would skip it), so every buffer lives in the caller's
// RgbaPixels.

bool DecodeHeader(png_structp png, png_infop info, std::FILE* file, RgbaPixels* out)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, file, ReadFromFile);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->deep = png_get_bit_depth(png, info) == 16;
    return true;
}

bool DecodeRgba(png_structp png, png_infop info, RgbaPixels* out)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int color_type = png_get_color_type(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (has_trns) {
        png_set_tRNS_to_alpha(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
        png_set_add_alpha(png, out->deep ? 0xffff : 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_size_t row_bytes = static_cast<png_size_t>(out->width) * 4u * (out->deep ? 2u : 1u);
    if (png_get_rowbytes(png, info) != row_bytes) {
        png_error(png, "unsupported pixel layout");
    }
    out->bytes.resize(row_bytes * out->height);
    out->rows.resize(out->height);
    for (png_uint_32 y = 0; y < out->height; ++y) {
        out->rows[y] = out->bytes.data() + row_bytes * y;
    }
    png_read_image(png, out->rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool EncodeRgba(png_structp png, png_infop info, std::FILE* file, RgbaPixels* pixels)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, file, WriteToFile, FlushFile);
    png_set_IHDR(png, info, pixels->width, pixels->height, pixels->deep ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, pixels->rows.data());
    png_write_end(png, nullptr);
    return true;
}

FilePtr OpenPngForReading(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw PngError(path + ": cannot open: " + std::strerror(errno));
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        throw PngError(path + ": not a PNG file");
    }
    return file;
}

Image ToImage(const RgbaPixels& pixels)
{
    const int width = static_cast<int>(pixels.width);
    const int height = static_cast<int>(pixels.height);
    Image image(width, height, pixels.deep ? BitDepth::Sixteen : BitDepth::Eight);
    for (int y = 0; y < height; ++y) {
        const png_byte* src = pixels.rows[static_cast<std::size_t>(y)];
        if (pixels.deep) {
            PF_Pixel16* dst = image.Row16(y);
            for (int x = 0; x < width; ++x, src += 8) {
                auto channel = [src](int c) {
                    return PngToHost16(static_cast<A_u_short>((src[2 * c] << 8) | src[2 * c + 1]));
                };
                dst[x] = PF_Pixel16{channel(3), channel(0), channel(1), channel(2)};
            }
        } else {
            PF_Pixel* dst = image.Row8(y);
            for (int x = 0; x < width; ++x, src += 4) {
                dst[x] = PF_Pixel{src[3], src[0], src[1], src[2]};
            }
        }
    }
    return image;
}

RgbaPixels FromImage(const Image& image)
{
    RgbaPixels pixels;
    pixels.width = static_cast<png_uint_32>(image.width());
    pixels.height = static_cast<png_uint_32>(image.height());
    pixels.deep = image.deep();
    const std::size_t row_bytes = static_cast<std::size_t>(image.width()) * (image.deep() ? 8u : 4u);
    pixels.bytes.resize(row_bytes * pixels.height);
    pixels.rows.resize(pixels.height);
    for (int y = 0; y < image.height(); ++y) {
        png_byte* dst = pixels.bytes.data() + row_bytes * static_cast<std::size_t>(y);
        pixels.rows[static_cast<std::size_t>(y)] = dst;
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
            const PF_Pixel* src = image.Row8(y);
            for (int x = 0; x < image.width(); ++x) {
                *dst++ = src[x].red;
                *dst++ = src[x].green;
                *dst++ = src[x].blue;
                *dst++ = src[x].alpha;
            }
        }
    }
    return pixels;
}

long ProcessId()
{
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

/// A name in the same folder as `path` (so the rename stays on one file
/// system), hidden, and unique across threads and processes.
std::string TemporaryNameBeside(const std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    const fs::path target(path);
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "." + target.filename().string() + "." + std::to_string(ProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks % 1000000) +
                             ".tmp";
    return (target.parent_path() / name).string();
}

}  // namespace

void ReadPngSize(const std::string& path, int* width, int* height)
{
    FilePtr file = OpenPngForReading(path);
    PngErrorSink sink;
    ReadStruct reader(&sink);
    if (!reader.ok()) {
        throw PngError(path + ": cannot read PNG: out of memory");
    }
    RgbaPixels pixels;
    if (!DecodeHeader(reader.png(), reader.info(), file.get(), &pixels)) {
        throw PngError(path + ": cannot read PNG: " + sink.message);
    }
    *width = static_cast<int>(pixels.width);
    *height = static_cast<int>(pixels.height);
}

Image ReadPng(const std::string& path)
{
    FilePtr file = OpenPngForReading(path);
    PngErrorSink sink;
    ReadStruct reader(&sink);
    if (!reader.ok()) {
        throw PngError(path + ": cannot read PNG: out of memory");
    }
    RgbaPixels pixels;
    if (!DecodeHeader(reader.png(), reader.info(), file.get(), &pixels) ||
        !DecodeRgba(reader.png(), reader.info(), &pixels)) {
        throw PngError(path + ": cannot read PNG: " + sink.message);
    }
    return ToImage(pixels);
}

void WritePng(const Image& image, const std::string& path)
{
    if (image.empty()) {
        throw PngError(path + ": cannot write an empty image");
    }
    RgbaPixels pixels = FromImage(image);
    const std::string temporary = TemporaryNameBeside(path);
    std::error_code ignored;

    FilePtr file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        throw PngError(path + ": cannot create " + temporary + ": " + std::strerror(errno));
    }
    PngErrorSink sink;
    WriteStruct writer(&sink);
    std::string failure;
    if (!writer.ok()) {
        failure = "out of memory";
    } else if (!EncodeRgba(writer.png(), writer.info(), file.get(), &pixels)) {
        failure = sink.message;
    } else if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        failure = std::string("write error: ") + std::strerror(errno);
    }
    const int close_result = std::fclose(file.release());
    if (failure.empty() && close_result != 0) {
        failure = std::string("write error: ") + std::strerror(errno);
    }
    if (!failure.empty()) {
        fs::remove(temporary, ignored);
        throw PngError(path + ": cannot write PNG: " + failure);
    }

    std::error_code renamed;
    fs::rename(temporary, path, renamed);
    if (renamed) {
        fs::remove(temporary, ignored);
        throw PngError(path + ": cannot move the finished frame into place: " + renamed.message());
    }
}

}  // namespace quillet::host
