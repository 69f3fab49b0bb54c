#include "toolkit/SequenceData.h"

#include <cstring>

PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[], PF_LayerDef* /*output*/)
{
    if (in_data->sequence_data == nullptr) {
        out_data->sequence_data = PF_NEW_HANDLE(sizeof(SequenceData));
        if (out_data->sequence_data == nullptr) {
            PF_STRCPY(out_data->return_msg, "Internal Error");
            out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
        out_data->flat_sdata_size = sizeof(SequenceData);
        std::memset(*out_data->sequence_data, 0, sizeof(SequenceData));
        return PF_Err_NONE;
    }

    // The host already keeps a block for this instance (a duplicated or
    // reloaded one); only its size is ours to fix. Nothing reads the block,
    // so a failed resize does no harm and is not reported.
    if (PF_GET_HANDLE_SIZE(in_data->sequence_data) != sizeof(SequenceData)) {
        PF_RESIZE_HANDLE(sizeof(SequenceData), &in_data->sequence_data);
    }
    return PF_Err_NONE;
}

PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    if (in_data->sequence_data == nullptr) {
        return SequenceSetup(in_data, out_data, params, output);
    }
    return PF_Err_NONE;
}

PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[], PF_LayerDef* /*output*/)
{
    if (in_data->sequence_data != nullptr) {
        PF_DISPOSE_HANDLE(in_data->sequence_data);
        out_data->sequence_data = nullptr;
        in_data->sequence_data = nullptr;
    }
    return PF_Err_NONE;
}
