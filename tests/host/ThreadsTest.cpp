#include "host/runtime/ThreadPool.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace quillet::host {
namespace {

using namespace testing;

// Guards against a pool that skips or repeats work, or hands two threads of
// one call the same index.
TEST(Threads, ThePoolRunsEveryIndexOnceOnDistinctThreadIndices)
{
    for (const int size : {1, 3, 8}) {
        ThreadPool pool(size);
        EXPECT_EQ(pool.size(), size);
        for (const int count : {0, 1, 997}) {
            std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
            std::atomic<bool> index_in_range{true};
            pool.ParallelFor(count, [&](int thread_index, int i) {
                visits[static_cast<std::size_t>(i)]++;
                if (thread_index < 0 || thread_index >= size) {
                    index_in_range = false;
                }
            });
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1)
                    << "size " << size << ", index " << i;
            }
            EXPECT_TRUE(index_in_range);
        }
    }
}

// Guards against AEGP_IterateGeneric visiting a row twice or not at all: the
// probe adds one to a row's blue channel per visit.
TEST(Threads, IterateVisitsEveryRowOnce)
{
    for (const int threads : {1, 4}) {
        scene::Scene scene = ProbeScene();
        scene.effect.params = {Setting("Action", kIterateRows)};
        HostOptions options;
        options.threads = threads;
        Session session(ProbeModule(), scene, options);
        session.Start();
        Image output;
        ASSERT_EQ(session.RenderFrame(0, &output), PF_Err_NONE);
        for (int y = 0; y < output.height(); ++y) {
            for (int x = 0; x < output.width(); ++x) {
                const PF_Pixel& p = output.Row8(y)[x];
                ASSERT_EQ(p.blue, 1) << threads << " threads, row " << y;
                ASSERT_EQ(p.green, y);
            }
        }
    }
}

// Guards against an iterate result that depends on thread timing: with the
// lower half of the rows failing, the answer is always the lowest one's.
TEST(Threads, IterateAnswersTheLowestFailingRow)
{
    for (const int threads : {1, 4}) {
        scene::Scene scene = ProbeScene();
        scene.effect.params = {Setting("Action", kIterateFailing)};
        HostOptions options;
        options.threads = threads;
        Session session(ProbeModule(), scene, options);
        session.Start();
        EXPECT_EQ(session.RenderFrame(0, nullptr), 1000 + kSceneHeight / 2) << threads << " threads";
    }
}

std::vector<FrameResult> RenderAll(int threads)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = {Setting("Action", kDrawAlongPath), Setting("Source", "Clock"),
                           Setting("Path", "Box")};
    HostOptions options;
    options.threads = threads;
    Session session(ProbeModule(), scene, options);
    session.Start();
    std::vector<int> frames;
    for (int f = 0; f < 16; ++f) {
        frames.push_back(f);
    }
    return session.RenderFrames(frames);
}

// Guards against frames that depend on how many render at once: frames
// rendered four at a time are bit-identical to frames rendered one by one.
TEST(Threads, FramesOnSeveralThreadsMatchOneThread)
{
    const std::vector<FrameResult> alone = RenderAll(1);
    const std::vector<FrameResult> together = RenderAll(4);
    ASSERT_EQ(alone.size(), together.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(alone[i].frame, together[i].frame);
        EXPECT_EQ(alone[i].result, PF_Err_NONE);
        EXPECT_EQ(together[i].result, PF_Err_NONE);
        EXPECT_TRUE(together[i].report.outstanding.empty());
        const Image& a = alone[i].image;
        const Image& b = together[i].image;
        ASSERT_EQ(a.rowbytes(), b.rowbytes());
        for (int y = 0; y < a.height(); ++y) {
            ASSERT_EQ(
                std::memcmp(a.Row8(y), b.Row8(y), static_cast<std::size_t>(a.width()) * sizeof(PF_Pixel)), 0)
                << "frame " << alone[i].frame << ", row " << y;
        }
    }
}

}  // namespace
}  // namespace quillet::host
