#include "host/runtime/HostContract.h"
#include "host/runtime/WorldPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace quillet::host {
namespace {

constexpr int kPadding = contract::kWorldRowPadding;

bool EveryByteIs(const Image& image, std::uint8_t value)
{
    const auto* bytes = static_cast<const std::uint8_t*>(image.data());
    return std::all_of(bytes, bytes + image.byte_size(), [value](std::uint8_t b) { return b == value; });
}

// Guards against a reused buffer showing its last user's pixels where the
// caller asked for clear ones or for the marker, against a new buffer
// handing out heap garbage, and against reuse that never happens.
TEST(WorldPool, ReusedBuffersHoldWhatTheCallerAskedFor)
{
    struct Case {
        WorldContents contents;
        std::uint8_t expected_after_reuse;
    };
    for (const Case& c :
         {Case{WorldContents::Clear, 0}, Case{WorldContents::Marked, contract::kUnclearedWorldByte},
          Case{WorldContents::Anything, 0x3C}}) {
        SCOPED_TRACE(static_cast<int>(c.contents));
        WorldPool pool;
        Image first = pool.Take(7, 5, BitDepth::Sixteen, kPadding, c.contents);
        EXPECT_TRUE(
            EveryByteIs(first, c.contents == WorldContents::Clear ? 0 : contract::kUnclearedWorldByte));
        std::memset(first.data(), 0x3C, first.byte_size());
        const void* buffer = first.data();
        pool.Give(std::move(first));

        Image again = pool.Take(7, 5, BitDepth::Sixteen, kPadding, c.contents);
        EXPECT_EQ(again.data(), buffer);
        EXPECT_EQ(again.rowbytes(), 7 * 8 + kPadding);
        EXPECT_TRUE(EveryByteIs(again, c.expected_after_reuse));
    }
}

// Guards against handing one shape's buffer to another: a world of another
// width, height, depth or padding never gets it.
TEST(WorldPool, BuffersServeOnlyTheirOwnShape)
{
    struct Shape {
        int width, height;
        BitDepth depth;
        int padding;
    };
    for (const Shape& other : {Shape{8, 5, BitDepth::Eight, kPadding}, Shape{5, 8, BitDepth::Eight, kPadding},
                               Shape{5, 5, BitDepth::Sixteen, kPadding}, Shape{5, 5, BitDepth::Eight, 0}}) {
        WorldPool pool;
        Image given = pool.Take(5, 5, BitDepth::Eight, kPadding, WorldContents::Clear);
        const void* buffer = given.data();
        pool.Give(std::move(given));
        Image taken = pool.Take(other.width, other.height, other.depth, other.padding, WorldContents::Clear);
        EXPECT_NE(taken.data(), buffer);
        EXPECT_EQ(taken.width(), other.width);
        EXPECT_EQ(taken.height(), other.height);
        EXPECT_EQ(taken.depth(), other.depth);
        EXPECT_TRUE(EveryByteIs(taken, 0));
    }
}

// Guards against a pool that grows without bound: the buffers out plus the
// idle ones never exceed the most that was out at once, so idle buffers of
// a size no longer asked for make room for the new size.
TEST(WorldPool, KeepsNoMoreThanTheBusiestMomentNeeded)
{
    WorldPool pool;
    std::vector<Image> out;
    for (int k = 0; k < 4; ++k) {
        out.push_back(pool.Take(64, 64, BitDepth::Eight, kPadding, WorldContents::Clear));
    }
    const std::size_t peak = pool.peak_bytes_out();
    for (Image& image : out) {
        pool.Give(std::move(image));
    }
    out.clear();
    EXPECT_EQ(pool.bytes_out(), 0u);
    EXPECT_EQ(pool.idle_bytes(), peak);

    for (int k = 0; k < 4; ++k) {
        out.push_back(pool.Take(60, 64, BitDepth::Eight, kPadding, WorldContents::Clear));
        EXPECT_LE(pool.bytes_out() + pool.idle_bytes(), pool.peak_bytes_out());
    }
    EXPECT_EQ(pool.peak_bytes_out(), peak);
    EXPECT_EQ(pool.idle_bytes(), 0u);
}

// Guards against two threads getting the same buffer, or a lost update of
// the pool's books, when frames make and dispose of worlds at once.
TEST(WorldPool, ThreadsNeverShareABuffer)
{
    WorldPool pool;
    constexpr int kThreads = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            for (int round = 0; round < 200; ++round) {
                Image a = pool.Take(16, 4 + round % 3, BitDepth::Eight, kPadding, WorldContents::Anything);
                Image b = pool.Take(16, 4, BitDepth::Eight, kPadding, WorldContents::Clear);
                std::memset(a.data(), t + 1, a.byte_size());
                std::memset(b.data(), t + 1, b.byte_size());
                std::this_thread::yield();
                if (!EveryByteIs(a, static_cast<std::uint8_t>(t + 1)) ||
                    !EveryByteIs(b, static_cast<std::uint8_t>(t + 1))) {
                    ++failures[static_cast<std::size_t>(t)];
                }
                pool.Give(std::move(a));
                pool.Give(std::move(b));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    EXPECT_EQ(pool.bytes_out(), 0u);
    EXPECT_LE(pool.idle_bytes(), pool.peak_bytes_out());
}

}  // namespace
}  // namespace quillet::host
