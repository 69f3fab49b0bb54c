// The runtime maths and string functions (PF_InData::utils->ansi, and the
// same table as "PF ANSI Suite" version 1).
#include "host/runtime/ServedCall.h"
#include "host/runtime/suites/Suites.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quillet::host::suites {
namespace {

// Maths cannot fail; the calls are traced when a trace is kept.
void TraceMath(const char* name, std::initializer_list<double> args, double result)
{
    // Without a current command, or with tracing off, nothing is recorded and the result is
    // returned as computed.
    CommandContext* context = CommandContext::Current();
    if (context == nullptr || !context->tracing()) {
        return;
    }
    Serve(context, name, Fallible::No, [&](ServedCall& call) -> A_long {
        // The arguments are recorded as one list. For example, atan2(1, 2) is recorded with x =
        // [1, 2].
        call.Arg("x", std::vector<double>(args));
        call.Arg("value", result);
        return PF_Err_NONE;
    });
}

// Each macro defines Ansi_<name>, which forwards to std::<name> and traces under the bare name.
// For example, QUILLET_UNARY(sqrt) makes Ansi_sqrt, traced as "sqrt".
#define QUILLET_UNARY(NAME)              \
    A_FpLong Ansi_##NAME(A_FpLong x)     \
    {                                    \
        const A_FpLong y = std::NAME(x); \
        TraceMath(#NAME, {x}, y);        \
        return y;                        \
    }
#define QUILLET_BINARY(NAME)                     \
    A_FpLong Ansi_##NAME(A_FpLong x, A_FpLong z) \
    {                                            \
        const A_FpLong y = std::NAME(x, z);      \
        TraceMath(#NAME, {x, z}, y);             \
        return y;                                \
    }

QUILLET_UNARY(atan)
QUILLET_BINARY(atan2)
QUILLET_UNARY(ceil)
QUILLET_UNARY(cos)
QUILLET_UNARY(exp)
QUILLET_UNARY(fabs)
QUILLET_UNARY(floor)
QUILLET_BINARY(fmod)
QUILLET_BINARY(hypot)
QUILLET_UNARY(log)
QUILLET_UNARY(log10)
QUILLET_BINARY(pow)
QUILLET_UNARY(sin)
QUILLET_UNARY(sqrt)
QUILLET_UNARY(tan)
QUILLET_UNARY(asin)
QUILLET_UNARY(acos)

#undef QUILLET_UNARY
#undef QUILLET_BINARY

// Unbounded, as the interface states: the caller owns a large enough buffer.
int Ansi_sprintf(A_char* dst, const A_char* format, ...)
{
    // NULL arguments return -1 and write nothing.
    if (dst == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    // The trace comes after formatting and records only the format and the count it returns, not
    // the text produced.
    const int written = std::vsprintf(dst, format, args);
    va_end(args);
    if (CommandContext* context = CommandContext::Current(); context != nullptr && context->tracing()) {
        Serve(context, "sprintf", Fallible::No, [&](ServedCall& call) -> A_long {
            call.Arg("format", format);
            call.Arg("written", written);
            return PF_Err_NONE;
        });
    }
    return written;
}

A_char* Ansi_strcpy(A_char* dst, const A_char* src)
{
    // NULL input returns dst unchanged, with nothing copied and nothing traced.
    if (dst == nullptr || src == nullptr) {
        return dst;
    }
    A_char* result = std::strcpy(dst, src);
    if (CommandContext* context = CommandContext::Current(); context != nullptr && context->tracing()) {
        Serve(context, "strcpy", Fallible::No, [&](ServedCall& call) -> A_long {
            call.Arg("text", src);
            return PF_Err_NONE;
        });
    }
    return result;
}

// The order follows PF_ANSICallbacks's members, so sprintf and strcpy sit between tan and asin
// rather than with the maths.
const PF_ANSICallbacks kAnsi = {
    Ansi_atan, Ansi_atan2,   Ansi_ceil,   Ansi_cos,   Ansi_exp,  Ansi_fabs, Ansi_floor,
    Ansi_fmod, Ansi_hypot,   Ansi_log,    Ansi_log10, Ansi_pow,  Ansi_sin,  Ansi_sqrt,
    Ansi_tan,  Ansi_sprintf, Ansi_strcpy, Ansi_asin,  Ansi_acos,
};

}  // namespace

const PF_ANSICallbacks* AnsiCallbacks()
{
    return &kAnsi;
}

}  // namespace quillet::host::suites
