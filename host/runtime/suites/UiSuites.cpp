// "PF Param Utils Suite" and "PF AE Adv App Suite": what the module shows the
// user, recorded for the caller.
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/Suites.h"

#include <cstring>

namespace quillet::host::suites {
namespace {

// Applies a module's new UI definition for a parameter and records it with the command's name. The
// session's params validate the definition and produce the stored form.
PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* def)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_UpdateParamUI");
    return Serve(context, "PF_UpdateParamUI", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("index", param_index);
        if (def == nullptr) {
            call.Problem("NULL definition");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        call.Arg("ui_flags", def->ui_flags);
        // The union's slider fields are read only when the definition is a slider.
        if (def->param_type == PF_Param_SLIDER) {
            call.Arg("valid_max", def->u.sd.valid_max);
            call.Arg("slider_max", def->u.sd.slider_max);
        }
        SessionState& session = context->session();
        ParamUiUpdate update;
        update.index = param_index;
        update.command_name = context->name();
        std::string why;
        // On failure, UpdateUi's reason becomes the traced problem, its error is returned, and
        // nothing is recorded.
        const PF_Err err = session.params().UpdateUi(param_index, *def, &update.definition, &why);
        if (err != PF_Err_NONE) {
            call.Problem(why);
            return err;
        }
        session.RecordUiUpdate(std::move(update));
        return PF_Err_NONE;
    });
}

PF_Err InfoDrawText(const A_char* line1, const A_char* line2)
{
    CommandContext* context = ContextForThread("PF_InfoDrawText");
    return Serve(context, "PF_InfoDrawText", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        // The Info panel shows a line of at most this many characters.
        constexpr std::size_t kInfoLine = 256;
        // A NULL line becomes empty. strnlen stops at the first NUL or after 256 characters, so a
        // longer or unterminated line is cut at 256.
        std::string first = line1 != nullptr ? std::string(line1, strnlen(line1, kInfoLine)) : std::string();
        std::string second = line2 != nullptr ? std::string(line2, strnlen(line2, kInfoLine)) : std::string();
        call.Arg("line1", first);
        call.Arg("line2", second);
        // Both lines are replaced on each call, so an empty second line clears the earlier one.
        context->session().SetInfoText(std::move(first), std::move(second));
        return PF_Err_NONE;
    });
}

const PF_ParamUtilsSuite3 kParamUtils = {UpdateParamUI};
const PF_AdvAppSuite2 kAdvApp = {InfoDrawText};

}  // namespace

const PF_ParamUtilsSuite3* ParamUtilsSuite3()
{
    return &kParamUtils;
}
const PF_AdvAppSuite2* AdvAppSuite2()
{
    return &kAdvApp;
}

}  // namespace quillet::host::suites
