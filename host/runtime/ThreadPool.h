// The host's own pool of std::threads for AEGP_IterateGeneric. (A pool of
// our own rather than TBB's: TBB's trips ThreadSanitizer with false reports.)
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::host {

class ThreadPool {
public:
    /// `threads` in all, the calling thread included: threads - 1 workers.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    /// Calls body(thread_index, i) once for every i in 0..count-1 and returns
    /// when all calls have returned. The calling thread takes part as thread
    /// index 0, the workers as 1..size()-1, so within one call no two threads
    /// share an index. Several callers may run at once. `body` must not throw.
    void ParallelFor(int count, const std::function<void(int thread_index, int i)>& body);

private:
    struct Job;
    void WorkerLoop(int thread_index);
    static void RunIndices(Job& job, int thread_index);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quillet::host
