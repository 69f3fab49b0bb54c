/*
 * Implements the per-call record that Serve builds: the constructor takes the next call number
 * from the command and, only when the command traces, starts an arguments object that Finish turns
 * into one JSON trace line. Also finds the command a module call belongs to.
 */
#include "host/runtime/ServedCall.h"

namespace quillet::host {

ServedCall::ServedCall(CommandContext& context, const char* name)
    : context_(context), name_(name), number_(context.NextCallNumber())
{
    // Arguments exist only while tracing, so Arg and Finish cost nothing otherwise.
    if (context.tracing()) {
        args_.emplace(nlohmann::json::object());
    }
}

void ServedCall::Finish(A_long result)
{
    if (!args_) {
        return;
    }
    nlohmann::json line;
    line["cmd"] = context_.name();
    // Commands run without a frame pass -1, and their lines omit it.
    if (context_.frame() >= 0) {
        line["frame"] = context_.frame();
    }
    line["n"] = number_;
    line["call"] = name_;
    line["args"] = std::move(*args_);
    line["result"] = result;
    if (injected_) {
        line["fault"] = "injected";
    }
    context_.AddTraceLine(line.dump());
}

void ServedCall::Problem(const std::string& text) const
{
    context_.AddProblem(std::string(name_) + ": " + text);
}

CommandContext* ContextForEffectRef(PF_ProgPtr effect_ref, const char* call)
{
    CommandContext* context = CommandContext::FromEffectRef(effect_ref);
    // The problem goes to the thread's command; NULL is still returned, which Serve answers with
    // PF_Err_BAD_CALLBACK_PARAM.
    if (context == nullptr) {
        if (CommandContext* current = CommandContext::Current()) {
            current->AddProblem(std::string(call) + ": effect_ref does not name a command in flight");
        }
    }
    return context;
}

CommandContext* ContextForThread(const char* call)
{
    (void)call;
    return CommandContext::Current();
}

}  // namespace quillet::host
