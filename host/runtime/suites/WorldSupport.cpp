/*
 * Hands out, checks and takes back the pixel worlds that effect modules ask the host for. The
 * Serve* entry points run each request through Serve under a trace name and pass it to
 * MakeHostWorld, DisposeHostWorld or a fill. MakeHostWorld charges the frame's memory budget,
 * takes pixels from the session's world pool, files the storage in the session's resource ledger
 * and stores its address in host_reserved. DisposeHostWorld finds and removes the ledger entry by
 * that address, so only a world from MakeHostWorld can be disposed.
 */
#include "host/runtime/suites/WorldSupport.h"

#include "host/image/WorldLimits.h"
#include "host/imaging/Fill.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"

namespace quillet::host {

// Each test relies on the ones before it. A world with zero width or height passes without its
// data or rowbytes being looked at.
bool CheckWorld(ServedCall& call, const PF_EffectWorld* world, const char* role)
{
    if (world == nullptr) {
        call.Problem(std::string("NULL ") + role + " world");
        return false;
    }
    if (world->width < 0 || world->height < 0) {
        call.Problem(std::string(role) + " world has a negative size");
        return false;
    }
    if (world->width == 0 || world->height == 0) {
        return true;
    }
    // Bytes per pixel follow the deep flag: PF_Pixel (4 bytes) or PF_Pixel16 (8 bytes). A
    // 100-pixel-wide 8-bit world needs rowbytes of at least 400.
    const A_long pixel = (world->world_flags & PF_WorldFlag_DEEP) ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    if (world->data == nullptr || world->rowbytes < world->width * pixel) {
        call.Problem(std::string(role) + " world has no pixels or rows shorter than its width");
        return false;
    }
    return true;
}

bool ChargeFrameMemory(ServedCall& call, std::uint64_t bytes, MemoryCharge* charge)
{
    // Without a frame memory budget every request is granted and `charge` is left untouched.
    FrameMemory* memory = call.context().memory();
    if (memory == nullptr) {
        return true;
    }
    // Each refusal records its reason in the trace. Any result the switch does not name also
    // counts as refused.
    switch (memory->Charge(bytes, charge)) {
        case ChargeResult::Granted:
            return true;
        case ChargeResult::OverBudget:
            call.Arg("memory_budget", "exceeded");
            return false;
        case ChargeResult::GaveWay:
            call.Arg("memory_budget", "gave way");
            return false;
    }
    return false;
}

PF_Err MakeHostWorld(ServedCall& call, A_long width, A_long height, BitDepth depth, bool clear,
                     PF_EffectWorld* world)
{
    call.Arg("width", width);
    call.Arg("height", height);
    call.Arg("deep", depth == BitDepth::Sixteen);
    call.Arg("clear", clear);
    if (world == nullptr) {
        call.Problem("NULL world out-pointer");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (width < 0 || height < 0) {
        call.Problem("negative world size");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Larger worlds are answered with PF_Err_OUT_OF_MEMORY rather than attempted.
    if (!WorldFits(width, height, depth)) {
        return PF_Err_OUT_OF_MEMORY;
    }
    CommandContext& context = call.context();
    SessionState& session = context.session();
    const std::uint64_t pixel = depth == BitDepth::Sixteen ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    // Each row is charged with the pool's padding added: width 100 at 8 bits costs (400 +
    // kWorldRowPadding) x height bytes.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * pixel + contract::kWorldRowPadding;
    MemoryCharge charge;
    // The charge comes before any pixels are taken, so a refused request leaves the pool and the
    // ledger untouched.
    if (!ChargeFrameMemory(call, row_bytes * static_cast<std::uint64_t>(height), &charge)) {
        return PF_Err_OUT_OF_MEMORY;
    }
    // Uncleared worlds are marked only when the session option asks for it. Otherwise their pixels
    // are whatever the pool hands back.
    const WorldContents contents = clear                                     ? WorldContents::Clear
                                   : session.options().mark_uncleared_worlds ? WorldContents::Marked
                                                                             : WorldContents::Anything;
    WorldPool& pool = session.world_pool();
    auto storage = std::make_unique<WorldStorage>(
        pool, pool.Take(width, height, depth, contract::kWorldRowPadding, contents));
    // The storage owns the charge from here on, so the bytes stay charged for as long as the
    // storage lives.
    storage->charge = std::move(charge);
    if (context.memory() != nullptr) {
        // A new world may push the total over budget, so idle pooled worlds are trimmed, but only
        // when a budget applies.
        session.KeepIdleWorldsWithinBudget();
    }
    PF_EffectWorld made = storage->image.AsWorld();
    // host_reserved is the key DisposeHostWorld gives the ledger to find this world again.
    made.host_reserved = storage.get();
    const std::string description = "world " + std::to_string(width) + "x" + std::to_string(height) +
                                    (depth == BitDepth::Sixteen ? " 16-bit" : " 8-bit");
    context.session().resources().Add(ResourceKind::World, nullptr, context.id(), description,
                                      std::move(storage));
    *world = made;
    return PF_Err_NONE;
}

PF_Err DisposeHostWorld(ServedCall& call, PF_EffectWorld* world)
{
    if (world == nullptr) {
        call.Problem("NULL world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    call.Arg("width", world->width);
    call.Arg("height", world->height);
    CommandContext& context = call.context();
    // Remove fails for a key this context's ledger does not hold. That covers foreign worlds and a
    // second disposal, because a successful disposal nulls host_reserved.
    if (world->host_reserved == nullptr ||
        !context.session().resources().Remove(ResourceKind::World, world->host_reserved, context.id())) {
        call.Problem("disposed a world the host did not make or already disposed");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A world used after its disposal then fails at once instead of reading
    // freed pixels.
    world->data = nullptr;
    world->host_reserved = nullptr;
    return PF_Err_NONE;
}

PF_Err ServeNewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                     PF_EffectWorld* world)
{
    return Serve(ContextForEffectRef(effect_ref, "new_world"), "new_world", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     // The two flags act independently: DEEP_PIXELS picks 16 bits and CLEAR_PIXELS
                     // asks for transparent pixels.
                     const BitDepth depth =
                         (flags & PF_NewWorldFlag_DEEP_PIXELS) ? BitDepth::Sixteen : BitDepth::Eight;
                     return MakeHostWorld(call, width, height, depth,
                                          (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, world);
                 });
}

namespace {

// The fills of both depths, traced as `name`: the rect, the colour when one
// is given, then the world checked and filled by `fill`.
template <class Pixel, class FillFn>
PF_Err ServeFillWith(const char* name, PF_ProgPtr effect_ref, const Pixel* color, const PF_Rect* dst_rect,
                     PF_EffectWorld* world, FillFn fill)
{
    return Serve(
        ContextForEffectRef(effect_ref, name), name, Fallible::Acquire, [&](ServedCall& call) -> A_long {
            // Arguments are traced before the world is checked, so a rejected call still shows
            // what it was given.
            call.Arg("rect", RectArg(dst_rect));
            if (color != nullptr) {
                call.Arg("color",
                         nlohmann::json::array({color->alpha, color->red, color->green, color->blue}));
            }
            if (!CheckWorld(call, world, "destination")) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            return fill(*world, color, dst_rect);
        });
}

}  // namespace

PF_Err ServeFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect, PF_EffectWorld* world)
{
    return ServeFillWith("fill", effect_ref, color, dst_rect, world, FillWorld);
}

PF_Err ServeFill16(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world)
{
    return ServeFillWith("fill16", effect_ref, color, dst_rect, world, FillWorld16);
}

nlohmann::json RectArg(const PF_Rect* rect)
{
    if (rect == nullptr) {
        // A missing rect shows in the trace as JSON null rather than as an empty array.
        return nullptr;
    }
    return nlohmann::json::array({rect->left, rect->top, rect->right, rect->bottom});
}

PF_Err ServeDisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world)
{
    return Serve(ContextForEffectRef(effect_ref, "dispose_world"), "dispose_world", Fallible::Release,
                 [&](ServedCall& call) -> A_long { return DisposeHostWorld(call, world); });
}

}  // namespace quillet::host
