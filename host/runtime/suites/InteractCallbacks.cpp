// PF_InData::inter: parameters at any time, adding parameters, cancel checks
// and progress.
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"
#include "host/runtime/suites/Suites.h"
#include "host/runtime/suites/WorldSupport.h"
#include "host/scene/LayerRenderer.h"

#include <optional>

namespace quillet::host::suites {
namespace {

// Fills a local copy of the parameter record at the requested time and writes it to *param only at
// the end, so an early return leaves the caller's record as it was. For a layer parameter that
// names a layer in the scene, the layer's picture bytes are charged to the frame budget, the layer
// is rendered at that time, and its pixels go into the record's world. The Checkout object is then
// registered under the record's address.
PF_Err ServeCheckout(CommandContext* context, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param)
{
    return Serve(context, "checkout_param", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("index", index);
        call.Arg("time", what_time);
        call.Arg("time_step", time_step);
        call.Arg("time_scale", time_scale);
        if (param == nullptr) {
            call.Problem("NULL parameter record");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        SessionState& session = context->session();
        if (!session.params().IsValidIndex(index)) {
            call.Problem("no parameter " + std::to_string(index));
            return PF_Err_INVALID_INDEX;
        }
        // A zero time scale is refused here, before EffectTimeToCompSeconds is given it.
        if (time_scale == 0) {
            call.Problem("time_scale 0");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        const double comp_seconds = session.model().EffectTimeToCompSeconds(what_time, time_scale);
        PF_ParamDef filled{};
        A_long layer_id = 0;
        // Fill also reports the layer a layer parameter points at. That id is used only when the
        // filled type turns out to be PF_Param_LAYER.
        session.params().Fill(index, comp_seconds, &filled, &layer_id);
        auto checkout = std::make_unique<Checkout>();
        checkout->index = index;
        if (filled.param_type == PF_Param_LAYER) {
            call.Arg("layer", layer_id);
            // A layer id of 0, or one the model cannot find, leaves the record as Fill made it,
            // with no pixels and no charge, and the checkout still succeeds.
            const LayerRecord* layer = layer_id != 0 ? session.model().FindLayer(layer_id) : nullptr;
            if (layer != nullptr) {
                // The charge is taken before rendering, so a frame over budget fails with
                // out-of-memory before any pixels are made. The charge is held in the Checkout,
                // which is dropped with it on that early return.
                if (!ChargeFrameMemory(call, session.model().LayerPictureBytes(*layer), &checkout->charge)) {
                    return PF_Err_OUT_OF_MEMORY;
                }
                // The session's idle worlds are brought within budget only when the command has a
                // memory budget.
                if (context->memory() != nullptr) {
                    session.KeepIdleWorldsWithinBudget();
                }
                try {
                    checkout->image = session.model().RenderLayer(*layer, comp_seconds);
                } catch (const LayerSourceError& error) {
                    // Bad scene input, not a fault of the module: the module
                    // sees a failed checkout, the caller the scene place.
                    context->AddInputError(error.what());
                    return PF_Err_INTERNAL_STRUCT_DAMAGED;
                }
                // AsWorld replaces the whole layer record, so dephault from Fill is saved first
                // and put back afterwards. It is the only field of Fill's layer result that
                // survives.
                const A_long dephault = filled.u.ld.dephault;
                filled.u.ld = checkout->image->AsWorld();
                filled.u.ld.dephault = dephault;
                call.Arg("width", filled.u.ld.width);
                call.Arg("height", filled.u.ld.height);
            }
        }
        *param = filled;
        // The key is the caller's record address, so checkin_param must pass the same PF_ParamDef
        // pointer. From here the table holds the Checkout with its pixels and charge.
        session.resources().Add(ResourceKind::Checkout, param, context->id(),
                                "checkout of parameter " + std::to_string(index), std::move(checkout));
        return PF_Err_NONE;
    });
}

// Wraps ServeCheckout and keeps the command's register of failed checkouts in step. A failure
// notes the record with its index, so that one later check-in of it is accepted. A success clears
// any earlier note for the same record, because that address now stands for a live checkout.
PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "checkout_param");
    const PF_Err result = ServeCheckout(context, index, what_time, time_step, time_scale, param);
    // The record of a failed checkout may come back through checkin_param
    // (HostContract.h); one that succeeded stands for the new checkout.
    if (context != nullptr && param != nullptr) {
        // Reached only when there is both a context and a record to note.
        if (result != PF_Err_NONE) {
            context->failed_checkouts().Note(param, index);
        } else {
            context->failed_checkouts().Forget(param);
        }
    }
    return result;
}

// Ends a checkout by the record address it was made under. If there is none, it accepts the record
// of a checkout that failed in this command, and otherwise answers with an error.
PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "checkin_param");
    return Serve(context, "checkin_param", Fallible::Release, [&](ServedCall& call) -> A_long {
        if (param == nullptr) {
            call.Problem("NULL parameter record");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        ResourceTable& resources = context->session().resources();
        // The lookup is only for logging the index. It is the Remove below that ends the checkout.
        if (const auto* checkout = resources.Find<Checkout>(ResourceKind::Checkout, param)) {
            call.Arg("index", checkout->index);
        }
        if (resources.Remove(ResourceKind::Checkout, param, context->id())) {
            return PF_Err_NONE;
        }
        // The record of a checkout this command failed comes back once and
        // changes nothing (HostContract.h). A record never handed out, or
        // one checked in already, is answered with an error and changes
        // nothing.
        if (const std::optional<PF_ParamIndex> index = context->failed_checkouts().Take(param)) {
            call.Arg("index", *index);
            call.Arg("failed_checkout", true);
            return PF_Err_NONE;
        }
        return PF_Err_BAD_CALLBACK_PARAM;
    });
}

// Passes a definition to the session's parameter table. This is allowed only while the command is
// PF_Cmd_PARAMS_SETUP; any other command is refused with PF_Err_INVALID_CALLBACK before the table
// is touched.
PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "add_param");
    return Serve(context, "add_param", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("index", index);
        if (def == nullptr) {
            call.Problem("NULL definition");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        call.Arg("type", def->param_type);
        // strnlen keeps the read inside def->name when the name fills the array with no
        // terminating zero.
        call.Arg("name", std::string(def->name, strnlen(def->name, sizeof(def->name))));
        call.Arg("id", def->uu.id);
        if (context->command() != PF_Cmd_PARAMS_SETUP) {
            call.Problem("parameters can only be added during PARAMS_SETUP");
            return PF_Err_INVALID_CALLBACK;
        }
        std::string why;
        // The parameter table decides whether this index and definition are accepted, and any
        // refusal's reason comes back in why.
        const PF_Err err = context->session().params().Add(index, *def, &why);
        if (err != PF_Err_NONE) {
            call.Problem(why);
        }
        return err;
    });
}

PF_Err Abort(PF_ProgPtr effect_ref)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "abort");
    return Serve(context, "abort", Fallible::No, [&](ServedCall&) -> A_long {
        // CountAbortCheck decides the answer: true gives PF_Interrupt_CANCEL, false gives no
        // error.
        return context->CountAbortCheck() ? PF_Interrupt_CANCEL : PF_Err_NONE;
    });
}

// Only logs current and total and answers with no error; progress never cancels, only abort does.
PF_Err Progress(PF_ProgPtr effect_ref, A_long current, A_long total)
{
    return Serve(ContextForEffectRef(effect_ref, "progress"), "progress", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("current", current);
                     call.Arg("total", total);
                     return PF_Err_NONE;
                 });
}

// Positional initialisation fills the struct's leading members in declaration order. Any members
// after these five are value-initialised to null.
const PF_InteractCallbacks kInteract = {CheckoutParam, CheckinParam, AddParam, Abort, Progress};

}  // namespace

// Points at the one static table, valid for the life of the program.
const PF_InteractCallbacks* InteractCallbacks()
{
    return &kInteract;
}

}  // namespace quillet::host::suites
