#include "host/image/PngIO.h"

#include "host/image/PngErrors.h"
#include "host/image/WorldLimits.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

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
constexpr png_uint_32 kMaxSide = kMaxWorldSide;

// Deflate, which holds a PNG's pixels, packs at most 1032 bytes into one (a
// longest match in two bits), so a file this many times smaller than the rows
// its header declares cannot hold them: it is refused before the rows are
// allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Our own file callbacks rather than png_init_io: the FILE* then never crosses
// into libpng's C runtime, which on Windows may not be ours.
void ReadFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length) {
        png_error(png, std::ferror(file) ? "read error" : "the file ends too early");
    }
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

/// Decoded pixels, RGBA, 8 bits or big-endian 16 bits per channel.
struct RgbaPixels {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool deep = false;
    png_size_t file_row_bytes = 0;  // one row as stored in the file, unfiltered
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
    out->file_row_bytes = png_get_rowbytes(png, info);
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

FilePtr OpenPngForReading(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        throw PngError(path.substr(0, path.find('\0')) +
                       "\\u0000...: cannot open: the name contains a NUL character");
    }
    // A pipe or a device named as a picture would block the read or never
    // end; only plain files are opened.
    std::error_code status_error;
    const fs::file_status status = fs::status(path, status_error);
    if (!status_error && fs::exists(status) && !fs::is_regular_file(status)) {
        throw PngError(path + ": cannot open: not a regular file");
    }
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

/// The file's length in bytes; the largest number when it cannot be told (a
/// pipe), so that no check refuses it for being short.
std::uint64_t FileSize(std::FILE* file)
{
    constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return kUnknown;
    }
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0) {
        return kUnknown;
    }
    return end < 0 ? kUnknown : static_cast<std::uint64_t>(end);
}

/// Refuses a header whose picture the host could not hold, or that the file
/// is too short to contain, before any memory is taken for its pixels.
void CheckDeclaredSize(const std::string& path, const RgbaPixels& header, std::uint64_t file_size)
{
    const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
    const BitDepth depth = header.deep ? BitDepth::Sixteen : BitDepth::Eight;
    if (!WorldFits(header.width, header.height, depth)) {
        throw PngError(path + ": cannot read PNG: the picture is " + size + " pixels at " +
                       std::to_string(static_cast<int>(depth)) + " bits, past the host's largest picture (" +
                       std::to_string(kMaxWorldBytes >> 30) + " GiB)");
    }
    const std::uint64_t row_data = static_cast<std::uint64_t>(header.file_row_bytes) * header.height;
    if (row_data / kMaxDeflateRatio > file_size) {
        throw PngError(path + ": cannot read PNG: the header declares " + size + " pixels, more than its " +
                       std::to_string(file_size) + " bytes can hold");
    }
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

/// A PNG file opened and its header read, checked against the size limits
/// before any row is allocated.
class OpenedPng {
public:
    explicit OpenedPng(const std::string& path) : path_(path), file_(OpenPngForReading(path)), reader_(&sink_)
    {
        if (!reader_.ok()) {
            throw PngError(path + ": cannot read PNG: out of memory");
        }
        const std::uint64_t file_size = FileSize(file_.get());
        if (!DecodeHeader(reader_.png(), reader_.info(), file_.get(), &pixels_)) {
            Fail();
        }
        CheckDeclaredSize(path, pixels_, file_size);
    }

    int width() const { return static_cast<int>(pixels_.width); }
    int height() const { return static_cast<int>(pixels_.height); }

    Image Decode()
    {
        if (!DecodeRgba(reader_.png(), reader_.info(), &pixels_)) {
            Fail();
        }
        return ToImage(pixels_);
    }

private:
    [[noreturn]] void Fail() const { throw PngError(path_ + ": cannot read PNG: " + sink_.message); }

    std::string path_;
    FilePtr file_;
    PngErrorSink sink_;
    ReadStruct reader_;
    RgbaPixels pixels_;
};

}  // namespace

void ReadPngSize(const std::string& path, int* width, int* height)
{
    const OpenedPng png(path);
    *width = png.width();
    *height = png.height();
}

Image ReadPng(const std::string& path)
{
    return OpenedPng(path).Decode();
}

}  // namespace quillet::host
