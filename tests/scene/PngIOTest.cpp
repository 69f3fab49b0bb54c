/*
 * Tests the PNG reader and writer, and the conversions between PNG's 0..65535 scale and the host's
 * 0..32768 scale. Pixels go through round trips, through fixtures written directly with libpng in
 * every colour type, and through damaged, oversized or non-file inputs. Every failure must come as
 * a PngError whose message starts with the path, and writes must leave no temporary or
 * half-written files. Pixels are read and set as PF_Pixel or PF_Pixel16, whose order is alpha,
 * red, green, blue.
 */
#include "host/image/PngIO.h"

#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace quillet::host {
namespace {

using quillet::testing::TempFolder;

// Pixel values that name their coordinates, so a swapped row or channel shows.
Image CoordinateImage8(int width, int height, int padding)
{
    // The fourth argument is the row padding. With alpha 255−x−y, red x+10y, green x and blue y,
    // every size used here keeps each channel within 0..255; the largest red is 6+10×4 = 46 at
    // 7×5.
    Image image(width, height, BitDepth::Eight, padding);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Row8(y)[x] = PF_Pixel{static_cast<A_u_char>(255 - x - y), static_cast<A_u_char>(x + 10 * y),
                                        static_cast<A_u_char>(x), static_cast<A_u_char>(y)};
        }
    }
    return image;
}

// ASSERT in a void helper returns only from the helper, so the first mismatch ends the pixel scan
// and is reported with its coordinates.
void ExpectSamePixels8(const Image& a, const Image& b)
{
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.depth(), b.depth());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const PF_Pixel p = a.Row8(y)[x], q = b.Row8(y)[x];
            ASSERT_TRUE(p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue)
                << "pixel " << x << "," << y;
        }
    }
}

// A raw PNG of any colour type, written with libpng directly so that reading
// is tested against files this code did not produce.
void WriteRawPng(const std::string& path, int width, int height, int color_type, int bit_depth,
                 const std::vector<std::vector<png_byte>>& rows, const std::vector<png_color>& palette = {},
                 const std::vector<png_byte>& trns = {})
{
    // An ASSERT or FAIL here returns only from this helper, not from the calling test.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any error. This branch frees its structures and closes the file
    // before failing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng failed writing the fixture";
    }
    png_init_io(png, file);
    // No interlacing, so rows can be written one at a time, top to bottom, with png_write_row.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
                 color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!trns.empty()) {
        // For palette images, tRNS gives the alpha of each palette index in turn; indices past the
        // list stay opaque.
        png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    png_write_info(png, info);
    // Each row must already be packed to the bit depth, such as eight 1-bit pixels in one byte.
    for (const auto& row : rows) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Lists every entry, hidden ones included, so a leftover temporary file shows up. Entry order is
// unspecified, so callers compare only lists with one name.
std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Guards against rows addressed by width instead of rowbytes and against
// channel order mix-ups, at odd sizes where row alignment differs.
TEST(PngIO, EightBitRoundTripKeepsEveryPixel)
{
    TempFolder folder;
    // Odd widths, including 1×1, with padding 0, 3 and 12 make the bytes per row differ from the
    // width times four.
    for (const auto& [w, h, padding] :
         std::vector<std::tuple<int, int, int>>{{7, 5, 0}, {1, 1, 3}, {13, 3, 12}}) {
        const Image original = CoordinateImage8(w, h, padding);
        const std::string path = folder.File("frame.png");
        WritePng(original, path);
        const Image back = ReadPng(path);
        EXPECT_EQ(back.depth(), BitDepth::Eight);
        // The read-back is compared with an unpadded image, since the reader chooses its own row
        // layout and only the pixels must match.
        ExpectSamePixels8(back, CoordinateImage8(w, h, 0));
    }
}

// Guards against 16-bit values drifting through the 0..32768 <-> 0..65535
// scaling (a round trip must be exact) and against byte-order mistakes.
TEST(PngIO, SixteenBitRoundTripIsExact)
{
    TempFolder folder;
    // The values cluster at the ends and the middle of the host scale. The offsets 3, 5 and 7 give
    // each channel a different value at each of the 15 pixels.
    const A_u_short values[] = {0, 1, 2, 255, 256, 16383, 16384, 16385, 32767, 32768};
    Image original(5, 3, BitDepth::Sixteen, 6);
    int i = 0;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x, ++i) {
            original.Row16(y)[x] =
                PF_Pixel16{values[i % 10], values[(i + 3) % 10], values[(i + 5) % 10], values[(i + 7) % 10]};
        }
    }
    const std::string path = folder.File("deep.png");
    WritePng(original, path);
    const Image back = ReadPng(path);
    ASSERT_EQ(back.depth(), BitDepth::Sixteen);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const PF_Pixel16 p = original.Row16(y)[x], q = back.Row16(y)[x];
            EXPECT_TRUE(p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue)
                << "pixel " << x << "," << y;
        }
    }
}

// Guards against truncating instead of rounding, and against the ends of the
// two scales not meeting (65535 must be the host's full 32768).
TEST(PngIO, SixteenBitScalesMeetAtTheEndsAndRound)
{
    struct Case {
        A_u_short png, host;
    };
    // PngToHost16 rounds v×32768/65535 to the nearest value. For example, 3 gives 1.50002 and
    // becomes 2, and 1 gives 0.50001 and becomes 1 where truncation would give 0. 65534 gives
    // 32767.49999 and becomes 32767.
    for (const Case c :
         {Case{0, 0}, Case{65535, 32768}, Case{1, 1}, Case{32768, 16384}, Case{65534, 32767}, Case{3, 2}}) {
        EXPECT_EQ(PngToHost16(c.png), c.host) << "png " << c.png;
    }
    EXPECT_EQ(HostToPng16(0), 0);
    EXPECT_EQ(HostToPng16(32768), 65535);
    // 16384×65535/32768 is 32767.5, which must round up to 32768.
    EXPECT_EQ(HostToPng16(16384), 32768);
    EXPECT_EQ(HostToPng16(40000), 65535) << "values above the host maximum clamp";
}

// Guards against colour types the reader does not expand: gray, gray + alpha,
// RGB without alpha, palettes with transparency, low bit depths and 16 bits.
TEST(PngIO, ReadsEveryColourType)
{
    TempFolder folder;
    struct Expect {
        A_u_short a, r, g, b;
    };
    // Checks row 0 only, since every fixture here is one row tall.
    auto check8 = [](const Image& img, int x, Expect e) {
        const PF_Pixel p = img.Row8(0)[x];
        EXPECT_EQ((std::vector<int>{p.alpha, p.red, p.green, p.blue}), (std::vector<int>{e.a, e.r, e.g, e.b}))
            << "pixel " << x;
    };

    // Gray with no alpha expands to equal red, green and blue with alpha 255.
    WriteRawPng(folder.File("gray.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{10, 200}});
    Image gray = ReadPng(folder.File("gray.png"));
    ASSERT_EQ(gray.depth(), BitDepth::Eight);
    check8(gray, 0, {255, 10, 10, 10});
    check8(gray, 1, {255, 200, 200, 200});

    // Gray+alpha samples are stored gray first, so 90 becomes the colour and 40 the alpha.
    WriteRawPng(folder.File("ga.png"), 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{90, 40}});
    check8(ReadPng(folder.File("ga.png")), 0, {40, 90, 90, 90});

    WriteRawPng(folder.File("rgb.png"), 1, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3}});
    check8(ReadPng(folder.File("rgb.png")), 0, {255, 1, 2, 3});

    WriteRawPng(folder.File("pal.png"), 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}},
                {png_color{250, 0, 0}, png_color{0, 0, 250}}, {100});
    Image pal = ReadPng(folder.File("pal.png"));
    check8(pal, 0, {100, 250, 0, 0});
    check8(pal, 1, {255, 0, 0, 250});

    // 0xA0 is 1010 0000, leftmost pixel in the high bit. Set bits must expand to white 255 and
    // clear bits to black 0.
    WriteRawPng(folder.File("bits.png"), 8, 1, PNG_COLOR_TYPE_GRAY, 1, {{0xA0}});
    Image bits = ReadPng(folder.File("bits.png"));
    check8(bits, 0, {255, 255, 255, 255});
    check8(bits, 1, {255, 0, 0, 0});
    check8(bits, 2, {255, 255, 255, 255});

    // 16-bit samples are big-endian. 0xffff becomes 32768, 0x8000 (32768) becomes 16384, and 2
    // becomes 1. With no alpha, the picture is fully opaque at 32768.
    WriteRawPng(folder.File("rgb16.png"), 1, 1, PNG_COLOR_TYPE_RGB, 16,
                {{0xff, 0xff, 0x80, 0x00, 0x00, 0x02}});
    Image rgb16 = ReadPng(folder.File("rgb16.png"));
    ASSERT_EQ(rgb16.depth(), BitDepth::Sixteen);
    const PF_Pixel16 p = rgb16.Row16(0)[0];
    EXPECT_EQ((std::vector<int>{p.alpha, p.red, p.green, p.blue}),
              (std::vector<int>{32768, 32768, 16384, 1}));

    // A 16-bit alpha of 0x8000 must scale to 16384.
    WriteRawPng(folder.File("ga16.png"), 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {{0x00, 0x00, 0x80, 0x00}});
    const PF_Pixel16 q = ReadPng(folder.File("ga16.png")).Row16(0)[0];
    EXPECT_EQ((std::vector<int>{q.alpha, q.red, q.green, q.blue}), (std::vector<int>{16384, 0, 0, 0}));
}

// Guards against errors that do not say which file failed, for each way a
// read can fail.
TEST(PngIO, ReadErrorsNameTheFile)
{
    TempFolder folder;
    const std::string missing = folder.File("missing.png");
    const std::string text = folder.Write("text.png", "not a picture at all");
    const std::string truncated = folder.File("truncated.png");
    // Halving the file keeps the header but cuts the pixel data, so ReadPng must fail while
    // ReadPngSize below still reads 40×40.
    WritePng(CoordinateImage8(40, 40, 0), truncated);
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);

    struct Case {
        std::string path, fragment;
    };
    for (const Case& c :
         {Case{missing, "cannot open"}, Case{text, "not a PNG file"}, Case{truncated, "cannot read PNG"}}) {
        try {
            ReadPng(c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const PngError& error) {
            const std::string what = error.what();
            // rfind at position 0 tests that the message starts with the path and ": ".
            EXPECT_EQ(what.rfind(c.path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
        }
    }
    int w = 0, h = 0;
    EXPECT_THROW(ReadPngSize(missing, &w, &h), PngError);
    ReadPngSize(truncated, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 40);
}

// Guards against a header that makes the reader take gigabytes (or wait on a
// pipe) before it finds the file cannot be a picture the host can hold.
TEST(PngIO, DeclaredSizeIsCheckedBeforeAnyPixelMemory)
{
    TempFolder folder;
    struct Case {
        const char* what;
        std::string path;
        const char* fragment;
    };
    const std::string pipe = folder.File("pipe.png");
    // A named pipe. A reader that opened and read it would wait for a writer that never comes, so
    // the test would hang rather than fail.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // 32768×32768×4 bytes is 4 GiB, and 16385×16384×8 bytes is one row past 2 GiB. 8000×8000 fits
    // in memory, but the file is too short to hold that many rows.
    const Case cases[] = {
        {"4 GiB of 8-bit pixels", folder.Write("wide.png", quillet::testing::DeclaredPng(32768, 32768, 8)),
         "past the host's largest picture"},
        {"just past 2 GiB of 16-bit pixels",
         folder.Write("deep.png", quillet::testing::DeclaredPng(16385, 16384, 16)),
         "past the host's largest picture"},
        {"more rows than the file can hold",
         folder.Write("short.png", quillet::testing::DeclaredPng(8000, 8000, 8)),
         "more than its 60 bytes can hold"},
        {"a pipe", pipe, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = 0, h = 0;
        // Pass 0 checks ReadPngSize and pass 1 checks ReadPng; both must refuse with the same
        // message.
        for (int whole = 0; whole < 2; ++whole) {
            try {
                whole ? static_cast<void>(ReadPng(c.path)) : ReadPngSize(c.path, &w, &h);
                ADD_FAILURE() << "no error";
            } catch (const PngError& error) {
                const std::string what = error.what();
                EXPECT_EQ(what.rfind(c.path + ": ", 0), 0u) << what;
                EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
            }
        }
    }

    // A real file may pack its rows as tightly as deflate allows.
    const std::string empty = folder.File("empty.png");
    // The size check against file length must not refuse a real 3000×2000 file, however tightly
    // deflate packs its rows.
    WritePng(Image(3000, 2000, BitDepth::Eight), empty);
    const Image read = ReadPng(empty);
    EXPECT_EQ(read.width(), 3000);
    EXPECT_EQ(read.height(), 2000);
}

// Guards against half-written frames under the final name and temporary files
// left behind, on success, on overwrite and on failure.
TEST(PngIO, WritingIsAtomicAndLeavesNoTemporaryFiles)
{
    TempFolder folder;
    const std::string path = folder.File("frame_00001.png");
    WritePng(CoordinateImage8(3, 3, 0), path);
    // The folder must then hold only the final name, and a width of 5 proves the second picture
    // replaced the first.
    WritePng(CoordinateImage8(5, 4, 0), path);  // replaces the first
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"frame_00001.png"});
    EXPECT_EQ(ReadPng(path).width(), 5);

    // The write cannot even start here, and the error must still name the path.
    const std::string nowhere = folder.File("no/such/folder/frame.png");
    try {
        WritePng(CoordinateImage8(3, 3, 0), nowhere);
        ADD_FAILURE() << "writing into a missing folder succeeded";
    } catch (const PngError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(nowhere + ": ", 0), 0u) << error.what();
    }
    // An empty Image must be refused too, and neither failed write may leave a file behind.
    EXPECT_THROW(WritePng(Image(), folder.File("empty.png")), PngError);
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"frame_00001.png"});
}

}  // namespace
}  // namespace quillet::host
