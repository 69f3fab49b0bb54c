// On Windows the modules draw from the C runtime's own rand, not from our
// stand-in (hostapi/RuntimeRand.cpp, used elsewhere). Run under wine, this
// checks that the runtime the modules import is the generator the effects
// are made for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Another generator (or one of another seed convention) places every brush
// copy differently from the real host.
TEST(WindowsRuntimeRand, FollowsTheEffectsSequence)
{
    std::srand(12236864);
    EXPECT_EQ(std::rand(), 16295);
    EXPECT_EQ(std::rand(), 7826);
    EXPECT_EQ(std::rand(), 2287);
}

// A generator shared between threads would make frames rendered at once
// depend on each other's draws.
TEST(WindowsRuntimeRand, KeepsItsStatePerThread)
{
    std::srand(12236864);
    EXPECT_EQ(std::rand(), 16295);
    int other_first = -1;
    std::thread other([&] {
        other_first = std::rand();  // a new thread starts from seed 1
        for (int i = 0; i < 100; ++i) {
            std::rand();
        }
    });
    other.join();
    EXPECT_EQ(other_first, 41);
    EXPECT_EQ(std::rand(), 7826);
}

}  // namespace
