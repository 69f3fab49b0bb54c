#include "host/image/PngWrite.h"

#include "host/image/PngIO.h"
#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace quillet::host {
namespace {

using quillet::testing::TempFolder;

// Channels that name their pixel (x + 10 y, and so on), with some alpha.
Image Coordinates(int width, int height, BitDepth depth)
{
    Image image(width, height, BitDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Row8(y)[x] = PF_Pixel{static_cast<A_u_char>(255 - x), static_cast<A_u_char>(x + 10 * y),
                                        static_cast<A_u_char>(3 * x), static_cast<A_u_char>(7 * y)};
        }
    }
    return image.ConvertedTo(depth);
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool SamePixels(const Image& a, const Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(a.width()) * (a.deep() ? 8 : 4);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.deep() ? static_cast<const void*>(a.Row16(y)) : a.Row8(y),
                        b.deep() ? static_cast<const void*>(b.Row16(y)) : b.Row8(y), row) != 0) {
            return false;
        }
    }
    return true;
}

// Guards against the fast encoding changing a pixel (it may only change the
// bytes), against either encoding depending on anything but the picture, and
// against the smallest encoding no longer being what WritePng writes.
TEST(PngWrite, BothEncodingsKeepEveryPixelAndRepeatExactly)
{
    for (BitDepth depth : {BitDepth::Eight, BitDepth::Sixteen}) {
        SCOPED_TRACE(static_cast<int>(depth));
        TempFolder folder;
        const Image picture = Coordinates(37, 23, depth);
        const auto smallest = EncodePng(picture, PngCompression::Smallest);
        const auto fast = EncodePng(picture, PngCompression::Fast);
        EXPECT_NE(smallest, fast);
        EXPECT_EQ(EncodePng(picture, PngCompression::Fast), fast);

        WritePng(picture, folder.File("default.png"));
        EXPECT_EQ(FileBytes(folder.File("default.png")), std::string(smallest.begin(), smallest.end()));
        EXPECT_TRUE(SamePixels(ReadPng(folder.File("default.png")), picture));

        WritePng(picture, folder.File("fast.png"), PngCompression::Fast);
        EXPECT_EQ(FileBytes(folder.File("fast.png")), std::string(fast.begin(), fast.end()));
        EXPECT_TRUE(SamePixels(ReadPng(folder.File("fast.png")), picture));
    }
}

}  // namespace
}  // namespace quillet::host
