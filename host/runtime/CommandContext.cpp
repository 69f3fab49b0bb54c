/*
 * Keeps a registry of live command contexts and a per-thread pointer to the one being served, so
 * that a module's effect_ref or the calling thread can be mapped back to its command. A context
 * registers its own address on construction and removes it on destruction, while
 * CurrentCommandScope sets and restores the thread pointer in nested order. Per-command atomic
 * counters decide when the session's fault plan fails a call or cancels, and mutex-guarded lists
 * collect trace lines, problems and input errors until the host takes them.
 */
#include "host/runtime/CommandContext.h"

#include "host/runtime/SessionState.h"

#include <shared_mutex>
#include <unordered_set>

namespace quillet::host {
namespace {

// One per thread, so reading or setting it needs no lock; nullptr while the thread serves no
// command.
thread_local CommandContext* t_current = nullptr;

// Every live context, so that an effect_ref can be checked before it is used.
struct LiveContexts {
    std::shared_mutex mutex;
    // Stored as untyped addresses so an incoming PF_ProgPtr can be looked up without first
    // treating it as a CommandContext.
    std::unordered_set<const void*> live;
};

LiveContexts& Live()
{
    // Built on first use; C++11 makes this initialization thread-safe.
    static LiveContexts registry;
    return registry;
}

}  // namespace

std::string CommandName(PF_Cmd command)
{
    switch (command) {
        case PF_Cmd_ABOUT:
            return "ABOUT";
        case PF_Cmd_GLOBAL_SETUP:
            return "GLOBAL_SETUP";
        case PF_Cmd_UNUSED_0:
            return "UNUSED_0";
        case PF_Cmd_GLOBAL_SETDOWN:
            return "GLOBAL_SETDOWN";
        case PF_Cmd_PARAMS_SETUP:
            return "PARAMS_SETUP";
        case PF_Cmd_SEQUENCE_SETUP:
            return "SEQUENCE_SETUP";
        case PF_Cmd_SEQUENCE_RESETUP:
            return "SEQUENCE_RESETUP";
        case PF_Cmd_SEQUENCE_FLATTEN:
            return "SEQUENCE_FLATTEN";
        case PF_Cmd_SEQUENCE_SETDOWN:
            return "SEQUENCE_SETDOWN";
        case PF_Cmd_DO_DIALOG:
            return "DO_DIALOG";
        case PF_Cmd_FRAME_SETUP:
            return "FRAME_SETUP";
        case PF_Cmd_RENDER:
            return "RENDER";
        case PF_Cmd_FRAME_SETDOWN:
            return "FRAME_SETDOWN";
        case PF_Cmd_USER_CHANGED_PARAM:
            return "USER_CHANGED_PARAM";
        case PF_Cmd_UPDATE_PARAMS_UI:
            return "UPDATE_PARAMS_UI";
        case PF_Cmd_EVENT:
            return "EVENT";
        case PF_Cmd_GET_EXTERNAL_DEPENDENCIES:
            return "GET_EXTERNAL_DEPENDENCIES";
        case PF_Cmd_COMPLETELY_GENERAL:
            return "COMPLETELY_GENERAL";
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            return "QUERY_DYNAMIC_FLAGS";
        case PF_Cmd_AUDIO_RENDER:
            return "AUDIO_RENDER";
    }
    // Selectors without a case fall through here, so a value of 42 yields "COMMAND_42".
    return "COMMAND_" + std::to_string(static_cast<A_long>(command));
}

// Faults apply when the plan names no command or names this one; the choice is fixed for the
// context's whole life.
CommandContext::CommandContext(SessionState& session, PF_Cmd command, int frame, std::uint64_t id)
    : session_(session),
      command_(command),
      name_(CommandName(command)),
      frame_(frame),
      id_(id),
      tracing_(session.tracing()),
      faults_apply_(!session.options().faults.only_command ||
                    *session.options().faults.only_command == command)
{
    // Exclusive lock, because other threads may be registering, removing or looking up contexts at
    // the same moment.
    std::unique_lock lock(Live().mutex);
    Live().live.insert(this);
}

CommandContext::~CommandContext()
{
    // Once removed, FromEffectRef no longer recognises this address.
    std::unique_lock lock(Live().mutex);
    Live().live.erase(this);
}

CommandContext* CommandContext::FromEffectRef(PF_ProgPtr effect_ref)
{
    const void* wanted = effect_ref;
    // The thread's own command matches without taking the registry lock.
    if (wanted != nullptr && wanted == t_current) {
        return t_current;
    }
    std::shared_lock lock(Live().mutex);
    // A null or unregistered address gives nullptr; the shared lock lets many lookups run
    // together.
    if (wanted == nullptr || Live().live.count(wanted) == 0) {
        return nullptr;
    }
    return reinterpret_cast<CommandContext*>(effect_ref);
}

CommandContext* CommandContext::Current()
{
    return t_current;
}

bool CommandContext::CountFallibleCall()
{
    // The atomic increment gives each call a distinct 1-based number even across pool threads;
    // with fail_call 3 only the third call fails, and 0 disables failing. Calls are counted even
    // when faults do not apply.
    const int n = ++fallible_calls_;
    const FaultPlan& plan = session_.options().faults;
    return faults_apply_ && plan.fail_call > 0 && n == plan.fail_call;
}

bool CommandContext::CountAbortCheck()
{
    // Same rule for PF_ABORT: with abort_call 2 only the second check cancels.
    const int n = ++abort_checks_;
    const FaultPlan& plan = session_.options().faults;
    return faults_apply_ && plan.abort_call > 0 && n == plan.abort_call;
}

PF_Err CommandContext::fault_code() const
{
    return session_.options().faults.fail_code;
}

void CommandContext::AddTraceLine(std::string line)
{
    std::lock_guard lock(mutex_);
    trace_.push_back(std::move(line));
}

std::vector<std::string> CommandContext::TakeTrace()
{
    std::lock_guard lock(mutex_);
    // Moving out leaves trace_ empty, so a second TakeTrace returns nothing and later lines start
    // a fresh list.
    return std::move(trace_);
}

void CommandContext::AddProblem(std::string text)
{
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(text));
}

std::vector<std::string> CommandContext::TakeProblems()
{
    std::lock_guard lock(mutex_);
    return std::move(problems_);
}

void CommandContext::AddInputError(std::string text)
{
    std::lock_guard lock(mutex_);
    input_errors_.push_back(std::move(text));
}

std::vector<std::string> CommandContext::TakeInputErrors()
{
    std::lock_guard lock(mutex_);
    return std::move(input_errors_);
}

// Saving the outer pointer lets scopes nest on one thread; they must end in reverse order of
// creation.
CurrentCommandScope::CurrentCommandScope(CommandContext* context) : previous_(t_current)
{
    t_current = context;
}

CurrentCommandScope::~CurrentCommandScope()
{
    t_current = previous_;
}

}  // namespace quillet::host
