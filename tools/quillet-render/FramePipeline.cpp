/*
 * Renders the planned frames on up to frames_in_flight threads, with the calling thread as one of
 * them. Each thread takes the next index from a shared atomic counter, renders that frame through
 * the session, encodes its PNG itself, and queues the result. on_report receives results strictly
 * in plan order: finished frames wait in a map until all earlier ones are in. on_frame_done is
 * called once per finished frame, in completion order. A callback returning false, a failed write
 * or a render exception sets stop_, after which no new frame starts. The first exception is
 * rethrown after every thread joins, while a write failure comes back in the outcome.
 */
#include "tools/quillet-render/FramePipeline.h"

#include "host/image/PngIO.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillet::cli {
namespace {

/// What the workers share. The counters are atomics; everything else is
/// guarded by `mutex_`.
class Pipeline {
public:
    Pipeline(host::Session& session, const std::vector<PlannedFrame>& plan, const PipelineSettings& settings,
             const std::function<bool(const host::FrameResult&)>& on_report,
             const std::function<bool()>& on_frame_done)
        : session_(session),
          plan_(plan),
          settings_(settings),
          on_report_(on_report),
          on_frame_done_(on_frame_done)
    {
    }

    PipelineOutcome Run()
    {
        // For example, 10 frames with frames_in_flight 0 give 1 worker, and 3 frames with 8 give
        // 3. An empty plan gives 0 workers, and Work on the caller then returns at once.
        const std::size_t workers =
            std::min(plan_.size(), static_cast<std::size_t>(std::max(1, settings_.frames_in_flight)));
        std::vector<std::thread> threads;
        // Counting starts at 1 because the calling thread runs Work itself.
        for (std::size_t t = 1; t < workers; ++t) {
            try {
                threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer frames at once
            }
        }
        Work();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Frames after a failure were never rendered: report what was.
        ReportInOrder(/*everything=*/true);
        // Indices are pushed as frames complete and are sorted here into plan order.
        std::sort(outcome_.written.begin(), outcome_.written.end());
        if (failure_) {
            // The exception replaces the return value, so the caller gets no written list in this
            // case.
            std::rethrow_exception(failure_);
        }
        return outcome_;
    }

private:
    void Work()
    {
        // next_++ is an atomic fetch-and-add, so each index is taken by exactly one thread. stop_
        // is checked only before a frame starts, never during a render.
        for (std::size_t i = next_++; i < plan_.size() && !stop_; i = next_++) {
            host::FrameResult result;
            try {
                std::vector<host::FrameResult> results = session_.RenderFrames({plan_[i].frame});
                // at(0) throws if the session returns nothing, and that is then handled like any
                // other render error.
                result = std::move(results.at(0));
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                stop_ = true;
                return;
            }
            // Only frames that rendered successfully are written, but a failed result is still
            // reported below.
            if (result.result == PF_Err_NONE) {
                Write(result.image, i);
            }
            // The pixels are released before the result is queued, so results waiting behind a
            // slower earlier frame do not hold whole images.
            result.image = host::Image();  // the picture is done with
            Finished(i, std::move(result));
        }
    }

    // Encoding runs here, on the worker, alongside the other frames' renders.
    void Write(const host::Image& picture, std::size_t index)
    {
        const std::string& path = plan_[index].path;
        // This skips writing once anything has stopped the pipeline, including a callback that
        // returned false.
        if (stop_) {
            return;  // a frame already failed to be written: no more files
        }
        try {
            host::WritePng(picture, path, settings_.compression, settings_.existing);
            std::lock_guard lock(mutex_);
            outcome_.written.push_back(index);
        } catch (const host::FileExistsError&) {
            WriteFailed(path + " exists already; use --force to overwrite it", /*existed=*/true);
        } catch (const host::PngError& error) {
            WriteFailed(error.what());
        } catch (const std::exception& error) {
            WriteFailed(path + ": cannot write: " + error.what());
        }
    }

    void WriteFailed(const std::string& message, bool existed = false)
    {
        std::lock_guard lock(mutex_);
        // Only the first write failure is kept. Later ones only set stop_ again.
        if (outcome_.write_failure.empty()) {
            outcome_.write_failure = message;
            outcome_.frame_existed = existed;
        }
        stop_ = true;
    }

    void Finished(std::size_t index, host::FrameResult result)
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace(index, std::move(result));
        // on_frame_done runs under the mutex, so calls to it never overlap.
        if (on_frame_done_ && !on_frame_done_()) {
            stop_ = true;
        }
        ReportInOrder(/*everything=*/false);
    }

    // Called with the mutex held (or after every worker stopped).
    void ReportInOrder(bool everything)
    {
        // Normally only the run of indices that starts at next_report_ and has no gaps is
        // reported. With waiting {2, 3} and next_report_ 0, nothing is reported; once 0 arrives, 0
        // is reported and the loop stops at the missing 1. With everything set, gaps are skipped.
        while (!waiting_.empty() && (everything || waiting_.begin()->first == next_report_)) {
            next_report_ = waiting_.begin()->first + 1;
            if (on_report_ && !on_report_(waiting_.begin()->second)) {
                stop_ = true;
            }
            waiting_.erase(waiting_.begin());
        }
    }

    // These references must outlive Run. RenderAndWrite ensures this by holding its arguments for
    // the whole call.
    host::Session& session_;
    const std::vector<PlannedFrame>& plan_;
    const PipelineSettings& settings_;
    const std::function<bool(const host::FrameResult&)>& on_report_;
    const std::function<bool()>& on_frame_done_;

    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // next_report_ and waiting_ are only touched under mutex_, or after all workers have joined.
    std::size_t next_report_ = 0;
    std::map<std::size_t, host::FrameResult> waiting_;  // finished, not yet reported
    PipelineOutcome outcome_;
    std::exception_ptr failure_;
};

}  // namespace

PipelineOutcome RenderAndWrite(host::Session& session, const std::vector<PlannedFrame>& plan,
                               const PipelineSettings& settings,
                               const std::function<bool(const host::FrameResult&)>& on_report,
                               const std::function<bool()>& on_frame_done)
{
    return Pipeline(session, plan, settings, on_report, on_frame_done).Run();
}

}  // namespace quillet::cli
