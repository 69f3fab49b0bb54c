// How every host function serves one call from a module: find the command,
// count the call for the fault plan, run the work with no C++ exception
// escaping into the module, and write the call's trace line.
#pragma once

#include "host/runtime/CommandContext.h"
#include "hostapi/HostEffect.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <new>
#include <optional>
#include <string>

namespace quillet::host {

/// Whether a call can report an error, and what a failure injected into it
/// means: an acquisition hands out nothing; a release still releases.
enum class Fallible { No, Acquire, Release };

/// One served call: its trace arguments and result.
class ServedCall {
public:
    ServedCall(CommandContext& context, const char* name);

    bool tracing() const { return args_.has_value(); }
    template <class T>
    void Arg(const char* key, const T& value)
    {
        if (args_) {
            (*args_)[key] = value;
        }
    }
    void MarkInjected() { injected_ = true; }
    void Finish(A_long result);
    CommandContext& context() const { return context_; }
    /// Records a host-side finding in the command's report.
    void Problem(const std::string& text) const;

private:
    CommandContext& context_;
    const char* name_;
    int number_;
    bool injected_ = false;
    std::optional<nlohmann::json> args_;
};

/// The command `effect_ref` names; when it names none, the calling thread's
/// command (if any) gets a problem line and the result is NULL.
CommandContext* ContextForEffectRef(PF_ProgPtr effect_ref, const char* call);
/// The calling thread's command (for calls without an effect_ref).
CommandContext* ContextForThread(const char* call);

/// Runs `body(ServedCall&) -> A_long` as the call `name` of `context`.
template <class Body>
A_long Serve(CommandContext* context, const char* name, Fallible fallible, Body&& body)
{
    if (context == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ServedCall call(*context, name);
    const bool inject = fallible != Fallible::No && context->CountFallibleCall();
    A_long result = PF_Err_NONE;
    if (inject && fallible == Fallible::Acquire) {
        result = context->fault_code();
    } else {
        try {
            result = body(call);
        } catch (const std::bad_alloc&) {
            result = PF_Err_OUT_OF_MEMORY;
        } catch (const std::exception& error) {
            call.Problem(std::string("host failure: ") + error.what());
            result = PF_Err_INTERNAL_STRUCT_DAMAGED;
        } catch (...) {
            call.Problem("host failure of unknown kind");
            result = PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
        if (inject) {
            result = context->fault_code();
        }
    }
    if (inject) {
        call.MarkInjected();
    }
    call.Finish(result);
    return result;
}

}  // namespace quillet::host
