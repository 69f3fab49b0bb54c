// How a session runs: threads, injected faults and the call trace.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet::host {

/// Faults the host injects so that a module's error paths can be driven.
/// Calls are counted per command from 1.
struct FaultPlan {
    /// Fail the N-th fallible host call of a command (0: never). A fallible
    /// call is any host call that can report an error: suite functions,
    /// AcquireSuite/ReleaseSuite, the utility and interaction callbacks that
    /// return PF_Err, and host_new_handle (which then answers NULL). PF_ABORT
    /// is counted apart (abort_call). A failed acquisition hands out nothing;
    /// a failed release still releases, so the module's reaction to the error
    /// is tested without the host itself leaking.
    int fail_call = 0;
    /// The error the failed call returns.
    PF_Err fail_code = PF_Err_OUT_OF_MEMORY;
    /// Answer the N-th PF_ABORT of a command with PF_Interrupt_CANCEL (0: never).
    int abort_call = 0;
    /// Suites AcquireSuite refuses (any version), by exact name.
    std::set<std::string> refused_suites;
    /// When set, fail_call and abort_call apply to this command only;
    /// otherwise to every command.
    std::optional<PF_Cmd> only_command;

    bool Any() const { return fail_call > 0 || abort_call > 0 || !refused_suites.empty(); }
};

/// The names of the suites the host serves (each once, in the basic suite's
/// order): what refused_suites can usefully hold.
std::vector<std::string> ServedSuiteNames();

struct HostOptions {
    /// Threads for AEGP_IterateGeneric and for rendering several frames at
    /// once (RenderFrames). 0: the machine's hardware concurrency.
    int threads = 1;
    FaultPlan faults;
    /// Where the JSON-lines trace goes: a file path ("" for none) and/or a
    /// stream owned by the caller (nullptr for none). Each command's lines are
    /// written together, in call order, when the command ends.
    std::string trace_path;
    std::ostream* trace_stream = nullptr;
    /// Keep each command's trace lines in its CommandReport (tests).
    bool keep_trace = false;
    /// Fill every world made without CLEAR_PIXELS with the "uncleared"
    /// marker, also when its pixels are reused from a disposed world (tests:
    /// a module that forgets to clear such a world then shows the marker
    /// every time). Off, only a newly allocated world is marked and a reused
    /// one keeps what its last user left (see contract::kUnclearedWorldByte).
    bool mark_uncleared_worlds = false;
    /// Bytes the frames in flight may hold together (SharedMemoryBudget.h):
    /// their output and layer worlds, the worlds they make, the layers they
    /// check out and their handles. A frame that alone would pass it gets
    /// PF_Err_OUT_OF_MEMORY from the call that would; one that fits waits
    /// for the others. 0: no limit.
    std::uint64_t memory_budget = 0;
};

}  // namespace quillet::host
