// Acquiring and releasing one suite without an AEGP_SuiteHandler, with a
// message for the user when it fails.
#pragma once

#include "HostEffect.h"

/// Acquires suite `name` at `version` into *suite. When in_data has no basic
/// suite or the host does not give the suite: *suite is NULL, the text
/// error_stringPC0 (when not NULL) is copied into out_data->return_msg,
/// PF_OutFlag_DISPLAY_ERROR_MESSAGE is set, and the result is
/// PF_Err_BAD_CALLBACK_PARAM.
PF_Err AEFX_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0, void** suite);

/// Releases a suite acquired with AEFX_AcquireSuite. Fails, with the same
/// message handling, only when in_data has no basic suite.
PF_Err AEFX_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0);
