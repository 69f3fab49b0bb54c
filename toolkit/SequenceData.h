// Per-instance (sequence) data: a flat 4-byte block that nothing reads back.
// It exists so that every effect instance hands the host a valid handle to
// store, duplicate and flatten.
#pragma once

#include "hostapi/HostEffect.h"

struct SequenceData {
    A_long reserved;
};
static_assert(sizeof(SequenceData) == 4, "the host stores 4 flat bytes per instance");

/// PF_Cmd_SEQUENCE_SETUP. Without an incoming handle: a new zeroed 4-byte
/// handle in out_data->sequence_data and flat_sdata_size 4, or, when the
/// host has no memory, "Internal Error" shown to the user and
/// PF_Err_INTERNAL_STRUCT_DAMAGED. With one: resized to 4 bytes when it is
/// not, the outcome of the resize being of no consequence.
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

/// PF_Cmd_SEQUENCE_RESETUP: SequenceSetup when the host has no handle, else
/// nothing.
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

/// PF_Cmd_SEQUENCE_SETDOWN: disposes the handle, if any, and clears both
/// sequence_data fields. Always PF_Err_NONE.
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
