// The memory budget frames in flight share: refusals that depend on the frame
// alone, waits for memory other frames hold, and frames that would wait for
// each other for ever.
#include "host/runtime/SharedMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quillet::host {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that should be blocked to have got through.
constexpr auto kSettle = 100ms;

// Guards against a refusal that depends on what other frames hold (which
// would make results depend on the thread count), and against a refused or
// released charge that stays counted.
TEST(SharedMemoryBudget, RefusesOnlyWhatTakesTheFrameItselfPastTheLimit)
{
    SharedMemoryBudget budget(1000);
    FrameMemory frame = budget.Open(100, /*alone=*/false);
    EXPECT_FALSE(frame.refused());
    {
        MemoryCharge held;
        EXPECT_EQ(frame.Charge(800, &held), ChargeResult::Granted);
        MemoryCharge refused;
        EXPECT_EQ(frame.Charge(101, &refused), ChargeResult::OverBudget);
        EXPECT_TRUE(frame.refused());
        EXPECT_EQ(budget.bytes_in_use(), 900u);
        EXPECT_EQ(frame.Charge(100, &refused), ChargeResult::Granted) << "exactly the limit fits";
        EXPECT_EQ(frame.peak_bytes(), 1000u);
    }
    EXPECT_EQ(budget.bytes_in_use(), 100u) << "only the base stays charged";

    FrameMemory too_big = budget.Open(1001, /*alone=*/false);
    EXPECT_TRUE(too_big.refused());
    EXPECT_EQ(budget.bytes_in_use(), 100u);
}

// Guards against a frame failing because others hold memory (it must wait
// for them), and against a closed frame whose leftovers stay counted.
TEST(SharedMemoryBudget, AChargeThatFitsTheFrameWaitsForOthersToGiveBack)
{
    SharedMemoryBudget budget(1000);
    auto first = std::make_unique<FrameMemory>(budget.Open(0, false));
    MemoryCharge leftover;
    ASSERT_EQ(first->Charge(700, &leftover), ChargeResult::Granted);

    FrameMemory second = budget.Open(0, false);
    std::atomic<bool> granted{false};
    auto waiter = std::async(std::launch::async, [&] {
        MemoryCharge charge;
        const ChargeResult result = second.Charge(500, &charge);
        granted = true;
        return result;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(granted) << "granted while the other frame still held its memory";

    first.reset();  // the charge outlives its frame, as a leaked world does
    EXPECT_EQ(waiter.get(), ChargeResult::Granted);
    EXPECT_FALSE(second.refused());
    EXPECT_FALSE(second.gave_way());
}

// Guards against two frames that each hold part of the budget and each wait
// for the other's part: the younger gives way, the older goes on, and no
// further frame gives way once the older one can.
TEST(SharedMemoryBudget, FramesWaitingForEachOtherTheYoungerGivesWay)
{
    SharedMemoryBudget budget(1000);
    FrameMemory older = budget.Open(0, false);
    FrameMemory younger = budget.Open(0, false);
    MemoryCharge older_held, younger_held;
    ASSERT_EQ(older.Charge(400, &older_held), ChargeResult::Granted);
    ASSERT_EQ(younger.Charge(400, &younger_held), ChargeResult::Granted);

    auto older_more = std::async(std::launch::async, [&] {
        MemoryCharge charge;
        return older.Charge(500, &charge);
    });
    std::this_thread::sleep_for(kSettle);
    MemoryCharge younger_more;
    EXPECT_EQ(younger.Charge(500, &younger_more), ChargeResult::GaveWay);
    EXPECT_TRUE(younger.gave_way());
    EXPECT_FALSE(younger.refused()) << "giving way is not needing more than the budget";
    EXPECT_EQ(younger.Charge(1, &younger_more), ChargeResult::GaveWay)
        << "a frame that gave way gets nothing";

    younger_held = MemoryCharge();  // the module gives back what it held
    EXPECT_EQ(older_more.get(), ChargeResult::Granted);
    EXPECT_FALSE(older.gave_way());
}

// Guards against a frame done again alone that starts while others still
// hold memory (it could then give way again), and against frames that start
// beside it.
TEST(SharedMemoryBudget, AFrameAloneWaitsForTheOthersAndHoldsNewOnesBack)
{
    SharedMemoryBudget budget(1000);
    auto running = std::make_unique<FrameMemory>(budget.Open(300, false));

    std::atomic<bool> alone_open{false};
    std::promise<void> close_alone;
    auto alone = std::async(std::launch::async, [&] {
        FrameMemory frame = budget.Open(900, /*alone=*/true);
        alone_open = true;
        close_alone.get_future().wait();
        return frame.refused();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(alone_open) << "opened alone beside a running frame";

    std::atomic<bool> later_open{false};
    auto later = std::async(std::launch::async, [&] {
        FrameMemory frame = budget.Open(10, false);
        later_open = true;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(later_open) << "a new frame went ahead of the one waiting to run alone";

    running.reset();
    while (!alone_open) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(later_open) << "a new frame started beside the one running alone";
    close_alone.set_value();
    EXPECT_FALSE(alone.get());
    later.get();
    EXPECT_TRUE(later_open);
    EXPECT_EQ(budget.bytes_in_use(), 0u);
}

}  // namespace
}  // namespace quillet::host
