// libFuzzer target: a file through the PNG reader, header first (as the
// scene loader reads it) and then whole. A PngError is an expected answer; a
// crash, a sanitizer report, a hang, an allocation past libFuzzer's memory
// limit or any other exception is a fault.
#include "host/image/PngIO.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The reader takes a path: each input is written to one file of this process.
const std::string& InputPath()
{
    static const std::string path = "/tmp/quillet-fuzz-png-" + std::to_string(getpid()) + ".png";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        __builtin_trap();
    }
    try {
        int width = 0, height = 0;
        quillet::host::ReadPngSize(path, &width, &height);
        const quillet::host::Image image = quillet::host::ReadPng(path);
        if (image.width() != width || image.height() != height) {
            __builtin_trap();  // the header and the pixels must agree
        }
    } catch (const quillet::host::PngError&) {
    }
    return 0;
}
