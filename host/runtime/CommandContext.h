// The command in flight: what a module's effect_ref stands for.
//
// Every command the host sends gets one CommandContext. Its address is the
// effect_ref the module receives, so a call that carries an effect_ref names
// both the instance (the session) and the command; calls without one (the
// basic suite, handles, the Info panel) find it through the calling thread,
// which the host marks while the module runs on it (and on every pool thread
// that runs one of the module's row callbacks).
#pragma once

#include "host/runtime/FailedCheckouts.h"
#include "hostapi/HostEffect.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::host {

class SessionState;
class FrameMemory;

class CommandContext {
public:
    CommandContext(SessionState& session, PF_Cmd command, int frame, std::uint64_t id);
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    /// The live command an effect_ref names, or NULL for anything else (a
    /// stale reference of a finished command, a made-up pointer).
    static CommandContext* FromEffectRef(PF_ProgPtr effect_ref);
    /// The command the calling thread serves, or NULL.
    static CommandContext* Current();

    PF_ProgPtr effect_ref() { return reinterpret_cast<PF_ProgPtr>(this); }

    SessionState& session() const { return session_; }
    PF_Cmd command() const { return command_; }
    const std::string& name() const { return name_; }
    int frame() const { return frame_; }
    std::uint64_t id() const { return id_; }

    /// Counts one fallible call; true when the fault plan fails this one.
    bool CountFallibleCall();
    /// Counts one PF_ABORT; true when the fault plan cancels at this one.
    bool CountAbortCheck();
    int fallible_calls() const { return fallible_calls_.load(); }
    int abort_checks() const { return abort_checks_.load(); }
    PF_Err fault_code() const;

    /// The frame's share of the memory budget (RENDER under a budget), or NULL.
    FrameMemory* memory() const { return memory_; }
    void set_memory(FrameMemory* memory) { memory_ = memory; }

    bool tracing() const { return tracing_; }
    /// Numbers the served calls of this command (trace order).
    int NextCallNumber() { return ++call_number_; }
    void AddTraceLine(std::string line);
    std::vector<std::string> TakeTrace();

    void AddProblem(std::string text);
    std::vector<std::string> TakeProblems();
    void AddInputError(std::string text);
    std::vector<std::string> TakeInputErrors();

    /// The parameter records whose checkout this command failed.
    FailedCheckouts& failed_checkouts() { return failed_checkouts_; }

private:
    SessionState& session_;
    const PF_Cmd command_;
    const std::string name_;
    const int frame_;
    const std::uint64_t id_;
    const bool tracing_;
    const bool faults_apply_;
    FrameMemory* memory_ = nullptr;
    std::atomic<int> fallible_calls_{0};
    std::atomic<int> abort_checks_{0};
    std::atomic<int> call_number_{0};
    std::mutex mutex_;
    std::vector<std::string> trace_;
    std::vector<std::string> problems_;
    std::vector<std::string> input_errors_;
    FailedCheckouts failed_checkouts_;
};

/// Marks the calling thread as serving `context` until the scope ends.
class CurrentCommandScope {
public:
    explicit CurrentCommandScope(CommandContext* context);
    ~CurrentCommandScope();
    CurrentCommandScope(const CurrentCommandScope&) = delete;
    CurrentCommandScope& operator=(const CurrentCommandScope&) = delete;

private:
    CommandContext* previous_;
};

/// "RENDER" for PF_Cmd_RENDER; "COMMAND_42" for selectors without a name.
std::string CommandName(PF_Cmd command);

}  // namespace quillet::host
