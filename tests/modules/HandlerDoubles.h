// Test doubles for the command handlers that live outside a module's
// Skeleton.cpp (renderers, parameter UI), so that the entry point's dispatch
// can be observed: each double records its call and returns `result`, or
// throws `thrown` when that is not 0.
#pragma once

#include "hostapi/HostEffect.h"

#include <string>
#include <vector>

namespace quillet::test {

struct HandlerCall {
    std::string handler;
    PF_InData* in_data = nullptr;
    PF_OutData* out_data = nullptr;
    PF_ParamDef** params = nullptr;
    PF_LayerDef* output = nullptr;
    const void* extra = nullptr;
};

struct HandlerDoubles {
    std::vector<HandlerCall> calls;
    PF_Err result = PF_Err_NONE;
    PF_Err thrown = PF_Err_NONE;

    PF_Err Record(HandlerCall call)
    {
        calls.push_back(call);
        if (thrown != PF_Err_NONE) {
            throw thrown;
        }
        return result;
    }
};

// Reset by each test that uses it.
extern HandlerDoubles g_handlers;

}  // namespace quillet::test
