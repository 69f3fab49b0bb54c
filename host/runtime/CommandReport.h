// What the host observed while serving one command.
#pragma once

#include "hostapi/HostEffect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::host {

struct CommandReport {
    PF_Cmd command = PF_Cmd_ABOUT;
    std::string command_name;     // "RENDER"
    int frame = -1;               // comp frame for RENDER, else -1
    PF_Err result = PF_Err_NONE;  // what EntryPointFunc returned (or the thrown integer)
    std::string return_msg;       // out_data->return_msg after the command
    bool display_error = false;   // PF_OutFlag_DISPLAY_ERROR_MESSAGE was set
    PF_OutFlags out_flags = 0;    // out_data after the command
    PF_OutFlags2 out_flags2 = 0;
    /// Ledger: everything the command obtained and did not give back, one
    /// line each ("world 64x48 (new_world)").
    std::vector<std::string> outstanding;
    /// Host-side findings that are not leaks: an exception escaping the
    /// module, a release of something not held, a bad handle, an overflowed
    /// message buffer.
    std::vector<std::string> problems;
    /// Scene input the host could not read while serving the command (a
    /// missing sequence frame), one line each naming the scene place. Not a
    /// fault of the module: the command failed because its input was bad.
    std::vector<std::string> input_errors;
    /// RENDER under a memory budget: the frame alone needed more than the
    /// budget, and what would have passed it was refused as out of memory.
    bool over_memory_budget = false;
    /// RENDER under a memory budget: the most the frame held against it at once.
    std::uint64_t memory_peak_bytes = 0;
    int fallible_calls = 0;          // fallible host calls the command made
    int abort_checks = 0;            // PF_ABORT calls the command made
    std::vector<std::string> trace;  // JSON lines, when HostOptions::keep_trace

    bool Leaked() const { return !outstanding.empty(); }
    /// One line for people: "RENDER frame 3: error 4, 2 outstanding (...)".
    std::string Summary() const;
};

}  // namespace quillet::host
