// PF_InData::utils: worlds, fills, copies and memory handles.
#include "host/imaging/Fill.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"
#include "host/runtime/suites/Suites.h"
#include "host/runtime/suites/WorldSupport.h"

#include <algorithm>
#include <cstring>

namespace quillet::host::suites {
namespace {

// A handle larger than this is answered with NULL.
constexpr A_u_longlong kMaxHandleBytes = A_u_longlong{1} << 30;

// Copies a rectangle of src into dst through CopyWorld, after both worlds pass CheckWorld.
// CopyWorld's error is returned as is.
PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r)
{
    return Serve(ContextForEffectRef(effect_ref, "copy"), "copy", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("src_rect", RectArg(src_r));
                     call.Arg("dst_rect", RectArg(dst_r));
                     if (!CheckWorld(call, src, "source") || !CheckWorld(call, dst, "destination")) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     return CopyWorld(*src, *dst, src_r, dst_r);
                 });
}

// The shared lookup for handles. It returns NULL for a NULL handle and for an unknown or disposed
// one, with a problem naming which.
HandleBlock* FindHandle(ServedCall& call, PF_Handle handle)
{
    // Handles are found by the PF_Handle value itself, the key NewHandle registers them under.
    auto* block = call.context().session().resources().Find<HandleBlock>(ResourceKind::Handle, handle);
    if (block == nullptr) {
        call.Problem(handle == nullptr ? "NULL handle"
                                       : "a handle the host did not give out, or one already disposed");
    }
    return block;
}

// Gives new bytes the contract's uncleared pattern, so their contents never depend on what the
// memory held before.
void FillUncleared(std::uint8_t* bytes, std::size_t count)
{
    std::memset(bytes, contract::kUnclearedWorldByte, count);
}

// The callback can only return the handle, so every failure gives NULL.
PF_Handle NewHandle(A_u_longlong size)
{
    PF_Handle result = nullptr;
    Serve(ContextForThread("host_new_handle"), "host_new_handle", Fallible::Acquire,
          [&](ServedCall& call) -> A_long {
              call.Arg("size", size);
              // Sizes above 1 GiB (1 << 30 bytes) are refused before any memory is charged.
              if (size > kMaxHandleBytes) {
                  return PF_Err_OUT_OF_MEMORY;
              }
              auto block = std::make_unique<HandleBlock>();
              // At least one byte is charged, matching the one-byte block made for a zero-size
              // request. The charge is kept in the block.
              if (!ChargeFrameMemory(call, std::max<A_u_longlong>(size, 1), &block->charge)) {
                  return PF_Err_OUT_OF_MEMORY;
              }
              // size keeps the size asked for: a zero-byte handle reports 0, though one byte is
              // allocated.
              block->size = static_cast<std::size_t>(size);
              // Never a zero-byte allocation: the block pointer must not be NULL.
              block->storage = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(block->size, 1));
              FillUncleared(block->storage.get(),
                            std::max<std::size_t>(block->size, 1));  // contents are undefined
              block->block = block->storage.get();
              // The handle is the address of the block's own pointer field. Dereferencing it
              // always yields the current storage, which is why ResizeHandle can move the storage
              // without changing the handle.
              auto handle = reinterpret_cast<PF_Handle>(&block->block);
              CommandContext& context = call.context();
              // Registered under the handle value, for FindHandle and DisposeHandle to find.
              context.session().resources().Add(ResourceKind::Handle, handle, context.id(),
                                                "handle of " + std::to_string(size) + " bytes",
                                                std::move(block));
              result = handle;
              return PF_Err_NONE;
          });
    return result;
}

// Returns the block's current storage, or NULL for an unknown handle. No lock state is kept.
void* LockHandle(PF_Handle handle)
{
    void* block = nullptr;
    Serve(ContextForThread("host_lock_handle"), "host_lock_handle", Fallible::No,
          [&](ServedCall& call) -> A_long {
              HandleBlock* found = FindHandle(call, handle);
              if (found == nullptr) {
                  return PF_Err_BAD_CALLBACK_PARAM;
              }
              block = found->block;
              return PF_Err_NONE;
          });
    return block;
}

void UnlockHandle(PF_Handle handle)
{
    Serve(ContextForThread("host_unlock_handle"), "host_unlock_handle", Fallible::No,
          [&](ServedCall& call) -> A_long {
              // Unlocking only checks that the handle is known.
              return FindHandle(call, handle) == nullptr ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
          });
}

void DisposeHandle(PF_Handle handle)
{
    Serve(ContextForThread("host_dispose_handle"), "host_dispose_handle", Fallible::No,
          [&](ServedCall& call) -> A_long {
              CommandContext& context = call.context();
              // NULL is refused before Remove is tried. Remove failing means the handle is unknown
              // or already disposed.
              if (handle == nullptr ||
                  !context.session().resources().Remove(ResourceKind::Handle, handle, context.id())) {
                  call.Problem(handle == nullptr ? "NULL handle"
                                                 : "disposed a handle the host did not give out, or twice");
                  return PF_Err_BAD_CALLBACK_PARAM;
              }
              return PF_Err_NONE;
          });
}

A_u_longlong GetHandleSize(PF_Handle handle)
{
    // Stays 0 for an unknown handle.
    A_u_longlong size = 0;
    Serve(ContextForThread("host_get_handle_size"), "host_get_handle_size", Fallible::No,
          [&](ServedCall& call) -> A_long {
              HandleBlock* found = FindHandle(call, handle);
              if (found == nullptr) {
                  return PF_Err_BAD_CALLBACK_PARAM;
              }
              size = found->size;
              call.Arg("size", size);
              return PF_Err_NONE;
          });
    return size;
}

PF_Err ResizeHandle(A_u_longlong new_size, PF_Handle* handle)
{
    return Serve(ContextForThread("host_resize_handle"), "host_resize_handle", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("size", new_size);
                     // Both the pointer to the handle and the handle it holds must be valid.
                     if (handle == nullptr) {
                         call.Problem("NULL handle pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     HandleBlock* found = FindHandle(call, *handle);
                     if (found == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     // The size limit is checked after the lookup, so an unknown handle is a bad
                     // parameter even when the size is also too large.
                     if (new_size > kMaxHandleBytes) {
                         return PF_Err_OUT_OF_MEMORY;
                     }
                     // The old block is given back once the new one holds its bytes.
                     MemoryCharge charge;
                     // The new charge is taken while the old block and its charge are still held.
                     if (!ChargeFrameMemory(call, std::max<A_u_longlong>(new_size, 1), &charge)) {
                         return PF_Err_OUT_OF_MEMORY;
                     }
                     // In place: the handle stays the same, its block moves.
                     const auto size = static_cast<std::size_t>(new_size);
                     auto storage = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(size, 1));
                     FillUncleared(storage.get(), std::max<std::size_t>(size, 1));
                     // Copies the smaller of the two sizes. Growing from 10 to 20 bytes keeps 10
                     // and leaves 10 uncleared. Shrinking from 20 to 10 keeps the first 10.
                     std::memcpy(storage.get(), found->storage.get(), std::min(size, found->size));
                     found->storage = std::move(storage);
                     // The handle itself points at this field, so updating it is what moves
                     // existing handles to the new storage.
                     found->block = found->storage.get();
                     found->size = size;
                     found->charge = std::move(charge);
                     return PF_Err_NONE;
                 });
}

}  // namespace

const PF_UtilCallbacks* UtilCallbacks()
{
    // Filled member by member inside a lambda, once, on the first call, since C++ guarantees a
    // single initialisation of a function-local static. Later calls return the same table.
    static const PF_UtilCallbacks table = [] {
        PF_UtilCallbacks t{};
        t.copy = Copy;
        t.fill = ServeFill;
        t.new_world = ServeNewWorld;
        t.dispose_world = ServeDisposeWorld;
        t.host_new_handle = NewHandle;
        t.host_lock_handle = LockHandle;
        t.host_unlock_handle = UnlockHandle;
        t.host_dispose_handle = DisposeHandle;
        t.host_get_handle_size = GetHandleSize;
        t.host_resize_handle = ResizeHandle;
        // The ANSI callbacks are copied into the table by value.
        t.ansi = *AnsiCallbacks();
        return t;
    }();
    return &table;
}

}  // namespace quillet::host::suites
