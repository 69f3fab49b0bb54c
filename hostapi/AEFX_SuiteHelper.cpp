/*
 * Acquires or releases one suite through the host's basic suite. On failure, ReportSuiteFailure
 * puts the caller's text into the output block and sets the display flag. Acquire clears *suite
 * before anything else, so on every failure path with a place to write, the caller sees NULL.
 * Release can fail only when there is no basic suite to call.
 */
#include "AEFX_SuiteHelper.h"

#include "SPBasic.h"

#include <cstring>

namespace {

// The message goes to the user through the host's error display; it is cut to
// the message buffer rather than written past it.
void ReportSuiteFailure(PF_OutData* out_data, const char* error_stringPC0)
{
    if (out_data == nullptr) {
        return;
    }
    if (error_stringPC0 != nullptr) {
        // At most size-1 bytes are copied and the terminator is written by hand, because strncpy
        // leaves none when the source fills the count.
        std::strncpy(out_data->return_msg, error_stringPC0, sizeof(out_data->return_msg) - 1);
        out_data->return_msg[sizeof(out_data->return_msg) - 1] = '\0';
    }
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

}  // namespace

PF_Err AEFX_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0, void** suite)
{
    if (suite != nullptr) {
        *suite = nullptr;
    }
    const void* acquired = nullptr;
    // An acquire that reports success but hands back no table also counts as a failure.
    if (in_data == nullptr || in_data->pica_basicP == nullptr || suite == nullptr ||
        in_data->pica_basicP->AcquireSuite(name, version, &acquired) != kSPNoError || acquired == nullptr) {
        ReportSuiteFailure(out_data, error_stringPC0);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *suite = const_cast<void*>(acquired);
    return PF_Err_NONE;
}

PF_Err AEFX_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0)
{
    if (in_data == nullptr || in_data->pica_basicP == nullptr) {
        ReportSuiteFailure(out_data, error_stringPC0);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    in_data->pica_basicP->ReleaseSuite(name, version);
    return PF_Err_NONE;
}
