/*
 * Supplies the renderer and parameter-UI handlers that the fill skeleton dispatches to. Each one
 * passes its arguments to the shared g_handlers, which logs the call and returns or throws what
 * the test set.
 */
#include "HandlerDoubles.h"

#include "fill/Skeleton.h"

namespace quillet::test {
HandlerDoubles g_handlers;
}  // namespace quillet::test

using quillet::test::g_handlers;

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    // These handlers take no extra argument, so the last slot of the recorded call stays null.
    return g_handlers.Record({"Render", in_data, out_data, params, output, nullptr});
}

PF_Err RenderMB(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    return g_handlers.Record({"RenderMB", in_data, out_data, params, output, nullptr});
}

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[])
{
    return g_handlers.Record({"UpdateParamsUI", in_data, out_data, params, nullptr, nullptr});
}
