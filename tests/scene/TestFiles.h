// A fresh folder per test, removed afterwards, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quillet::testing {

class TempFolder {
public:
    TempFolder()
    {
        // Shared by every TempFolder in the process and atomic, so constructions on different
        // threads still draw distinct numbers.
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Outside a running test there is no test info, so the name falls back to "test".
        std::string name =
            info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        // Parameterized test names contain '/', which would otherwise split the folder name into
        // nested directories.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        // The counter and the object's address keep apart two folders made for the same test name,
        // e.g. two TempFolders in one test.
        path_ = std::filesystem::temp_directory_path() /
                ("quillet-" + name + "-" + std::to_string(counter++) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // Clears any leftover folder of the same name, so each test starts from an empty folder.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::string file = File(name);
        // Creates the parent folders first, so `name` may contain subfolders.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path path_;
};

/// A PNG header (signature and IHDR) that declares width x height RGBA pixels
/// at `depth` bits, followed by an image data chunk of a few bytes that could
/// never hold them: what a corrupt or hostile file looks like.
inline std::string DeclaredPng(std::uint32_t width, std::uint32_t height, int depth)
{
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                // The mask is all ones when the low bit is set and zero otherwise, so the
                // polynomial is applied only on a set bit, with no branch.
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return ~crc;
    };
    const auto big_endian = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        // The chunk's CRC covers type and data but not the length field.
        return big_endian(static_cast<std::uint32_t>(data.size())) + type + data +
               big_endian(crc32(type + data));
    };
    const std::string header =
        big_endian(width) + big_endian(height) + std::string{static_cast<char>(depth), 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "\x78\x9c\x03\x00") +
           chunk("IEND", "");
}

}  // namespace quillet::testing
