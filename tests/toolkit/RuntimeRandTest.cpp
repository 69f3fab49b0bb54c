// The Windows runtime's generator that the modules link in place of the C
// library's: its exact sequence and its per-thread state.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Guards against the C library's own generator being used, or a wrong
// multiplier, increment or output shift: placements depend on the sequence.
TEST(RuntimeRand, KnownSequenceFromTheEffectsSeed)
{
    std::srand(12236864);
    EXPECT_EQ(16295, std::rand());
    EXPECT_EQ(7826, std::rand());
    EXPECT_EQ(2287, std::rand());
}

// Guards against a thread starting from another thread's state rather than
// the runtime's initial seed of 1.
TEST(RuntimeRand, NewThreadStartsAsIfSeededWithOne)
{
    std::srand(777);
    std::rand();
    int first = -1;
    std::thread([&] { first = std::rand(); }).join();
    std::srand(1);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(41, first);
}

// Guards against shared generator state: two renders on two threads, seeding
// and drawing in lockstep, must each see their own sequence.
TEST(RuntimeRand, ThreadsDoNotDisturbEachOther)
{
    auto expected = [](unsigned seed) {
        std::vector<int> values;
        std::thread([&] {
            std::srand(seed);
            for (int i = 0; i < 20; ++i) {
                values.push_back(std::rand());
            }
        }).join();
        return values;
    };
    const std::vector<int> wantA = expected(12236864);
    const std::vector<int> wantB = expected(99);

    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0;  // even: thread A draws, odd: thread B draws
    auto drawInTurns = [&](unsigned seed, int parity, std::vector<int>& out) {
        std::srand(seed);
        for (int i = 0; i < 20; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            turnChanged.wait(lock, [&] { return turn % 2 == parity; });
            out.push_back(std::rand());
            ++turn;
            turnChanged.notify_all();
        }
    };
    std::vector<int> gotA, gotB;
    std::thread a(drawInTurns, 12236864u, 0, std::ref(gotA));
    std::thread b(drawInTurns, 99u, 1, std::ref(gotB));
    a.join();
    b.join();
    EXPECT_EQ(wantA, gotA);
    EXPECT_EQ(wantB, gotB);
}

}  // namespace
