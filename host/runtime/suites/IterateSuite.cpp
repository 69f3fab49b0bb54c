// "AEGP Iterate Suite": a module's per-row callback on the host's threads.
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/Suites.h"

#include <limits>
#include <mutex>

namespace quillet::host::suites {
namespace {

// Answers with the size of the session's thread pool.
A_Err GetNumThreads(A_long* num_threads)
{
    CommandContext* context = ContextForThread("AEGP_GetNumThreads");
    return Serve(context, "AEGP_GetNumThreads", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        if (num_threads == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *num_threads = context->session().pool().size();
        call.Arg("threads", *num_threads);
        return PF_Err_NONE;
    });
}

// Runs fn once for each row from 0 to iterations - 1 on the session pool. Zero iterations runs
// nothing and answers with no error.
A_Err IterateGeneric(A_long iterations, void* refcon, AEGP_IterateGenericFunc fn)
{
    CommandContext* context = ContextForThread("AEGP_IterateGeneric");
    return Serve(context, "AEGP_IterateGeneric", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("iterations", iterations);
        if (fn == nullptr || iterations < 0) {
            call.Problem("NULL callback or negative iteration count");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Every row runs, whatever fails; the error of the lowest failing row
        // is the result, so the answer does not depend on thread timing.
        std::mutex mutex;
        // Starts above every possible row, so the first failing row always replaces it. For
        // example, if row 7 fails and then row 3 fails, row 3's error is kept; if row 3 finishes
        // first, row 7 does not displace it.
        A_long first_failed_row = std::numeric_limits<A_long>::max();
        A_Err first_error = PF_Err_NONE;
        context->session().pool().ParallelFor(iterations, [&](int thread_index, int row) {
            // Makes context the current command on this pool thread for the duration of the row.
            CurrentCommandScope scope(context);
            A_Err err = PF_Err_NONE;
            try {
                err = fn(refcon, thread_index, row, iterations);
            } catch (A_long thrown) {
                context->AddProblem("AEGP_IterateGeneric: the row callback let the integer " +
                                    std::to_string(thrown) + " escape");
                err = thrown;
            } catch (...) {
                context->AddProblem("AEGP_IterateGeneric: the row callback let an exception escape");
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
            if (err != PF_Err_NONE) {
                // The mutex guards first_failed_row and first_error together, since rows on
                // different threads may fail at once.
                std::lock_guard lock(mutex);
                if (row < first_failed_row) {
                    first_failed_row = row;
                    first_error = err;
                }
            }
        });
        return first_error;
    });
}

const AEGP_IterateSuite1 kIterate = {GetNumThreads, IterateGeneric};

}  // namespace

const AEGP_IterateSuite1* IterateSuite1()
{
    return &kIterate;
}

}  // namespace quillet::host::suites
