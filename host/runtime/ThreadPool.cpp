/*
 * Spreads a loop body across the calling thread and a fixed set of worker threads. ParallelFor
 * wraps each call in a Job, queues it for the workers and works on it itself. Every thread claims
 * indices from the job's atomic next counter, and the thread that brings done up to count wakes
 * the caller. Workers take the front job of the shared queue, which may hold several callers'
 * jobs. A job leaves the queue when a worker finds all its indices claimed or when its caller
 * removes it.
 */
#include "host/runtime/ThreadPool.h"

#include <algorithm>
#include <atomic>

namespace quillet::host {

struct ThreadPool::Job {
    const std::function<void(int, int)>* body = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
};

ThreadPool::ThreadPool(int threads)
{
    // A pool asked for 4 threads gets three workers, with indices 1 to 3; asking for 0 or fewer
    // leaves only the caller.
    const int workers = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        workers_.emplace_back([this, i] { WorkerLoop(i + 1); });
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ThreadPool::RunIndices(Job& job, int thread_index)
{
    // The fetch-add hands each index to exactly one thread, and the loop ends once next passes
    // count.
    for (int i = job.next++; i < job.count; i = job.next++) {
        (*job.body)(thread_index, i);
        if (++job.done == job.count) {
            // Taking the job's mutex keeps the caller from missing this notify between its check
            // of done and the start of its wait.
            std::lock_guard lock(job.mutex);
            job.finished.notify_all();
        }
    }
}

void ThreadPool::WorkerLoop(int thread_index)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;  // stopping, nothing left
            }
            job = jobs_.front();
            if (job->next.load() >= job->count) {
                // Every index is taken; whoever finishes it will wake its caller.
                jobs_.pop_front();
                continue;
            }
        }
        RunIndices(*job, thread_index);
    }
}

void ThreadPool::ParallelFor(int count, const std::function<void(int, int)>& body)
{
    if (count <= 0) {
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    if (!workers_.empty() && count > 1) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        wake_.notify_all();
    }
    RunIndices(*job, 0);
    {
        std::unique_lock lock(job->mutex);
        // The caller waits even after its own RunIndices returns, because workers may still be
        // running indices they claimed.
        job->finished.wait(lock, [&] { return job->done.load() == job->count; });
    }
    std::lock_guard lock(mutex_);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
}

}  // namespace quillet::host
