#include "host/runtime/ResourceTable.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace quillet::host {
namespace {

struct Named : Resource {
    explicit Named(int v) : value(v) {}
    int value;
};

// Guards against a report whose order depends on how the ledger stores its
// entries: a command's outstanding list is in (kind, address) order, entries
// under one key in the order they were added, whatever threads add them.
TEST(ResourceTable, ReportsInKeyOrderWhileThreadsAddAndRemove)
{
    ResourceTable table;
    constexpr int kThreads = 8;
    constexpr int kKeys = 300;
    // Fixed addresses to key by, in one array so that their order is known.
    static std::array<std::array<char, kKeys>, kThreads> slots;
    const ResourceKind kinds[] = {ResourceKind::World, ResourceKind::Handle, ResourceKind::Path};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table, &kinds, t] {
            const std::uint64_t owner = 100 + t;
            // Added from the highest address down, each key twice, every
            // third entry removed again: none of it may show in the report.
            for (int k = kKeys - 1; k >= 0; --k) {
                const ResourceKind kind = kinds[k % 3];
                const void* key = &slots[t][k];
                table.Add(kind, key, owner, "first " + std::to_string(k), std::make_unique<Named>(k));
                table.Add(kind, key, owner, "second " + std::to_string(k), std::make_unique<Named>(k));
                if (k % 3 == 0) {
                    EXPECT_TRUE(table.Remove(kind, key, owner));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> expected;
        for (const ResourceKind kind : {ResourceKind::Handle, ResourceKind::World, ResourceKind::Path}) {
            for (int k = 0; k < kKeys; ++k) {
                if (kinds[k % 3] != kind) {
                    continue;
                }
                if (k % 3 != 0) {
                    expected.push_back("first " + std::to_string(k));
                }
                expected.push_back("second " + std::to_string(k));
            }
        }
        EXPECT_EQ(table.TakeOutstanding(100 + t), expected) << "owner " << 100 + t;
        EXPECT_TRUE(table.TakeOutstanding(100 + t).empty()) << "reported twice";
    }
}

// Guards against RemoveIf taking a later match than the first in key order
// when the matches lie in different parts of the ledger, or one of another
// kind.
TEST(ResourceTable, RemoveIfTakesTheFirstMatchInKeyOrder)
{
    ResourceTable table;
    static std::array<char, 64> slots;
    for (int k = 63; k >= 0; --k) {
        table.Add(ResourceKind::StreamValue, &slots[k], 1, "value " + std::to_string(k),
                  std::make_unique<Named>(k % 5));
        table.Add(ResourceKind::Stream, &slots[k], 1, "stream", std::make_unique<Named>(2));
    }
    const auto value_is = [](int wanted) {
        return [wanted](const Resource& r) { return static_cast<const Named&>(r).value == wanted; };
    };
    for (const int k : {2, 7, 12}) {
        EXPECT_TRUE(table.RemoveIf(ResourceKind::StreamValue, value_is(2)));
        EXPECT_EQ(table.Find<Named>(ResourceKind::StreamValue, &slots[k]), nullptr) << "value " << k;
    }
    EXPECT_NE(table.Find<Named>(ResourceKind::StreamValue, &slots[17]), nullptr);
    EXPECT_FALSE(table.RemoveIf(ResourceKind::StreamValue, value_is(9)));
    EXPECT_EQ(table.TakeOutstanding(1).size(), 64u * 2 - 3);
}

}  // namespace
}  // namespace quillet::host
