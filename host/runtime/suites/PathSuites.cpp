// "PF Path Query Suite", "PF Path Data Suite" and the mask rasteriser
// ("AEGP Mask Suite"): the effect layer's masks as paths in downsampled pixels.
#include "host/imaging/MaskRaster.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/ServedCall.h"
#include "host/runtime/SessionState.h"
#include "host/runtime/suites/HostObjects.h"
#include "host/runtime/suites/Suites.h"
#include "host/runtime/suites/WorldSupport.h"

namespace quillet::host {

// Looks the key up under the lock and returns the cached table if there is one. Otherwise it
// builds the table with the lock released, so tabulating one segment never blocks queries of
// others.
std::shared_ptr<const SegmentLengthTable> PathOutlineObject::LengthTable(int segment, int frequency) const
{
    const std::pair<int, int> key{segment, frequency};
    {
        std::lock_guard lock(tables_mutex_);
        auto found = tables_.find(key);
        if (found != tables_.end()) {
            return found->second;
        }
    }
    // Tabulated outside the lock; a thread that raced to the same segment
    // made the same numbers, and the first one stored is kept.
    auto table = std::make_shared<const SegmentLengthTable>(path, segment, frequency);
    std::lock_guard lock(tables_mutex_);
    // emplace inserts only when the key is still absent; otherwise it returns the entry already
    // stored. So a thread that lost the race throws its own table away and gets the same shared
    // one as the winner.
    return tables_.emplace(key, std::move(table)).first->second;
}

}  // namespace quillet::host

namespace quillet::host::suites {
namespace {

// Segment lengths asked without a preparation use a table of this frequency.
constexpr int kDefaultSegmentFrequency = 100;

// A negative result means the id names no mask. The problem is logged here, so callers only have
// to return their error.
int MaskIndexOf(ServedCall& call, PF_PathID id)
{
    const int index = contract::MaskIndexForPathId(id, call.context().session().model().mask_count());
    if (index < 0) {
        call.Problem("path id " + std::to_string(id) + " names no mask");
    }
    return index;
}

// CheckoutPath hands out the stored object's address as the handle, and that pointer is what is
// looked up here. A handle that was checked in, or never handed out, yields null.
const PathOutlineObject* FindPath(ServedCall& call, PF_PathOutlinePtr path)
{
    const auto* found =
        call.context().session().resources().Find<PathOutlineObject>(ResourceKind::Path, path);
    if (found == nullptr) {
        call.Problem(path == nullptr ? "NULL path" : "a path that is not checked out");
    }
    return found;
}

// Valid segments run from 0 to NumSegments() - 1. A path of 4 segments accepts 0 to 3 and rejects
// 4 and -1, and a path with no segments accepts none.
bool CheckSegment(ServedCall& call, const PathOutlineObject& path, A_long segment)
{
    call.Arg("segment", segment);
    if (segment < 0 || segment >= path.path.NumSegments()) {
        call.Problem("segment " + std::to_string(segment) + " of a path of " +
                     std::to_string(path.path.NumSegments()) + " segments");
        return false;
    }
    return true;
}

// The preparation a caller passes (optional): it must belong to this path and
// segment.
const SegmentPrepObject* FindPrep(ServedCall& call, PF_PathSegPrepPtr* prep, const PathOutlineObject& path,
                                  A_long segment, bool* bad)
{
    *bad = false;
    // No preparation is not an error: bad stays false, and callers fall back to the
    // default-frequency table.
    if (prep == nullptr || *prep == nullptr) {
        return nullptr;
    }
    const auto* found =
        call.context().session().resources().Find<SegmentPrepObject>(ResourceKind::SegmentPrep, *prep);
    // A preparation of another path or segment is rejected rather than ignored, so a length is
    // never read from another segment's table. bad tells this case apart from passing no
    // preparation.
    if (found == nullptr || found->path != &path || found->segment != segment) {
        call.Problem("a segment preparation that is not of this path and segment");
        *bad = true;
        return nullptr;
    }
    return found;
}

// --- Path query -----------------------------------------------------------------

PF_Err NumPaths(PF_ProgPtr effect_ref, A_long* num_paths)
{
    // Answers with the number of masks in the scene model, the range of indices PathInfo accepts.
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_NumPaths");
    return Serve(context, "PF_NumPaths", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        if (num_paths == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *num_paths = context->session().model().mask_count();
        call.Arg("count", *num_paths);
        return PF_Err_NONE;
    });
}

PF_Err PathInfo(PF_ProgPtr effect_ref, A_long index, PF_PathID* unique_id)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_PathInfo");
    return Serve(context, "PF_PathInfo", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("index", index);
        if (unique_id == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Indices run from 0 to mask_count() - 1, and the count comes from the same model that
        // NumPaths reads.
        if (index < 0 || index >= context->session().model().mask_count()) {
            call.Problem("no mask " + std::to_string(index));
            return PF_Err_INVALID_INDEX;
        }
        *unique_id = contract::PathIdForMaskIndex(index);
        call.Arg("id", *unique_id);
        return PF_Err_NONE;
    });
}

// Evaluates the mask's shape at the requested time and scales it to downsampled pixels. The result
// is registered in the resource table with no key, and its stored address is handed out as the
// path handle.
PF_Err CheckoutPath(PF_ProgPtr effect_ref, PF_PathID unique_id, A_long what_time, A_long time_step,
                    A_u_long time_scale, PF_PathOutlinePtr* path)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_CheckoutPath");
    return Serve(context, "PF_CheckoutPath", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("id", unique_id);
        call.Arg("time", what_time);
        call.Arg("time_step", time_step);
        call.Arg("time_scale", time_scale);
        if (path == nullptr) {
            call.Problem("NULL out-pointer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *path = nullptr;
        // An unknown id fails here, after *path has already been set to null, so the caller never
        // keeps an old handle.
        const int index = MaskIndexOf(call, unique_id);
        if (index < 0) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (time_scale == 0) {
            call.Problem("time_scale 0");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        SessionState& session = context->session();
        const SceneModel& model = session.model();
        const double comp_seconds = model.EffectTimeToCompSeconds(what_time, time_scale);
        auto outline = std::make_unique<PathOutlineObject>();
        outline->id = unique_id;
        // If downsample() returns 2, factor is 0.5, so a vertex at (200, 100) in full-resolution
        // pixels becomes (100, 50).
        const double factor = 1.0 / model.downsample();
        outline->path = model.MaskShape(index, comp_seconds).Scaled(factor, factor);
        call.Arg("vertices", outline->path.vertices.size());
        call.Arg("closed", outline->path.closed);
        // The description names the mask one-based, so index 0 reads as mask 1.
        auto* stored = session.resources().Add(
            ResourceKind::Path, nullptr, context->id(),
            "path " + std::to_string(unique_id) + " (mask " + std::to_string(index + 1) + ")",
            std::move(outline));
        *path = reinterpret_cast<PF_PathOutlinePtr>(stored);
        return PF_Err_NONE;
    });
}

// Takes back a checked-out path. The id must be the one it was checked out under, and a mismatch
// is refused with the path still checked out.
PF_Err CheckinPath(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean changed, PF_PathOutlinePtr path)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_CheckinPath");
    return Serve(context, "PF_CheckinPath", Fallible::Release, [&](ServedCall& call) -> A_long {
        call.Arg("id", unique_id);
        call.Arg("changed", changed != 0);
        const PathOutlineObject* outline = FindPath(call, path);
        if (outline == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (outline->id != unique_id) {
            call.Problem("path checked in under id " + std::to_string(unique_id) + ", checked out under " +
                         std::to_string(outline->id));
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Edits to a checked-out path are not taken back: the host's masks
        // come from the scene.
        context->session().resources().Remove(ResourceKind::Path, outline, context->id());
        return PF_Err_NONE;
    });
}

// --- Path data ------------------------------------------------------------------

PF_Err PathIsOpen(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_Boolean* open)
{
    return Serve(ContextForEffectRef(effect_ref, "PF_PathIsOpen"), "PF_PathIsOpen", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     const PathOutlineObject* outline = FindPath(call, path);
                     if (outline == nullptr || open == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *open = outline->path.closed ? 0 : 1;
                     call.Arg("open", *open != 0);
                     return PF_Err_NONE;
                 });
}

// Counts the segments of a checked-out path; this count bounds the segment index that CheckSegment
// accepts.
PF_Err PathNumSegments(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long* num_segments)
{
    return Serve(ContextForEffectRef(effect_ref, "PF_PathNumSegments"), "PF_PathNumSegments",
                 Fallible::Acquire, [&](ServedCall& call) -> A_long {
                     const PathOutlineObject* outline = FindPath(call, path);
                     if (outline == nullptr || num_segments == nullptr) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     *num_segments = outline->path.NumSegments();
                     call.Arg("segments", *num_segments);
                     return PF_Err_NONE;
                 });
}

// Makes a preparation of one segment. Its table comes from the path's shared cache, so two
// preparations with the same segment and frequency share one table, and a frequency of 100 also
// shares the table used by unprepared queries.
PF_Err PrepareSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg, A_long frequency,
                        PF_PathSegPrepPtr* prep)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_PathPrepareSegLength");
    return Serve(context, "PF_PathPrepareSegLength", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("frequency", frequency);
        const PathOutlineObject* outline = FindPath(call, path);
        if (outline == nullptr || prep == nullptr || !CheckSegment(call, *outline, which_seg)) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *prep = nullptr;
        auto object = std::make_unique<SegmentPrepObject>();
        object->path = outline;
        object->segment = which_seg;
        // A frequency below 1 is raised to 1, so 0 and -5 both build a table of frequency 1.
        object->table = outline->LengthTable(which_seg, frequency < 1 ? 1 : frequency);
        auto* stored =
            context->session().resources().Add(ResourceKind::SegmentPrep, nullptr, context->id(),
                                               "segment preparation (path " + std::to_string(outline->id) +
                                                   ", segment " + std::to_string(which_seg) + ")",
                                               std::move(object));
        *prep = reinterpret_cast<PF_PathSegPrepPtr>(stored);
        return PF_Err_NONE;
    });
}

// The length comes from the preparation's table when one is given. Otherwise it comes from the
// cached table at kDefaultSegmentFrequency, built on the first such query and reused after.
PF_Err GetSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg, PF_PathSegPrepPtr* prep0,
                    PF_FpLong* length)
{
    return Serve(
        ContextForEffectRef(effect_ref, "PF_PathGetSegLength"), "PF_PathGetSegLength", Fallible::Acquire,
        [&](ServedCall& call) -> A_long {
            const PathOutlineObject* outline = FindPath(call, path);
            if (outline == nullptr || length == nullptr || !CheckSegment(call, *outline, which_seg)) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            bool bad = false;
            const SegmentPrepObject* prepared = FindPrep(call, prep0, *outline, which_seg, &bad);
            if (bad) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            *length = prepared != nullptr
                          ? prepared->table->Length()
                          : outline->LengthTable(which_seg, kDefaultSegmentFrequency)->Length();
            call.Arg("length", *length);
            return PF_Err_NONE;
        });
}

// Gives the point and first derivative at an arc length along the segment. It chooses between the
// preparation's table and the default-frequency cache the same way GetSegLength does.
PF_Err EvalSegLengthDeriv1(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* prep0,
                           A_long which_seg, PF_FpLong length, PF_FpLong* x, PF_FpLong* y, PF_FpLong* dx,
                           PF_FpLong* dy)
{
    return Serve(
        ContextForEffectRef(effect_ref, "PF_PathEvalSegLengthDeriv1"), "PF_PathEvalSegLengthDeriv1",
        Fallible::Acquire, [&](ServedCall& call) -> A_long {
            call.Arg("length", length);
            const PathOutlineObject* outline = FindPath(call, path);
            if (outline == nullptr || x == nullptr || y == nullptr || dx == nullptr || dy == nullptr ||
                !CheckSegment(call, *outline, which_seg)) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            bool bad = false;
            const SegmentPrepObject* prepared = FindPrep(call, prep0, *outline, which_seg, &bad);
            if (bad) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            if (prepared != nullptr) {
                prepared->table->Evaluate(length, x, y, dx, dy);
            } else {
                outline->LengthTable(which_seg, kDefaultSegmentFrequency)->Evaluate(length, x, y, dx, dy);
            }
            call.Arg("point", nlohmann::json::array({*x, *y, *dx, *dy}));
            return PF_Err_NONE;
        });
}

// Removes a preparation by its handle and nulls the caller's pointer. Both happen even when the
// path or segment given does not match the preparation, and the mismatch is reported only after it
// is gone.
PF_Err CleanupSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg,
                        PF_PathSegPrepPtr* prep)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_PathCleanupSegLength");
    return Serve(context, "PF_PathCleanupSegLength", Fallible::Release, [&](ServedCall& call) -> A_long {
        call.Arg("segment", which_seg);
        if (prep == nullptr || *prep == nullptr) {
            call.Problem("NULL segment preparation");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        const auto* prepared =
            context->session().resources().Find<SegmentPrepObject>(ResourceKind::SegmentPrep, *prep);
        if (prepared == nullptr) {
            call.Problem("a segment preparation that does not exist or was cleaned up");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The path handle is the address of the PathOutlineObject, so comparing the two as plain
        // addresses tells whether this is the path the preparation was made from.
        const bool matches =
            prepared->segment == which_seg &&
            reinterpret_cast<const void*>(prepared->path) == reinterpret_cast<const void*>(path);
        context->session().resources().Remove(ResourceKind::SegmentPrep, prepared, context->id());
        *prep = nullptr;
        if (!matches) {
            call.Problem("segment preparation cleaned up under another path or segment");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        return PF_Err_NONE;
    });
}

// Works from the path id alone, with no checkout needed, and reads the inverted flag of the scene
// model's mask.
PF_Err PathIsInverted(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean* inverted)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_PathIsInverted");
    return Serve(context, "PF_PathIsInverted", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("id", unique_id);
        const int index = MaskIndexOf(call, unique_id);
        if (index < 0 || inverted == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *inverted = context->session().model().mask(index).inverted ? 1 : 0;
        call.Arg("inverted", *inverted != 0);
        return PF_Err_NONE;
    });
}

// Like PathIsInverted, it resolves the id to a mask index and reads that mask's mode from the
// scene model, with no checkout needed.
PF_Err PathGetMaskMode(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_MaskMode* mode)
{
    CommandContext* context = ContextForEffectRef(effect_ref, "PF_PathGetMaskMode");
    return Serve(context, "PF_PathGetMaskMode", Fallible::Acquire, [&](ServedCall& call) -> A_long {
        call.Arg("id", unique_id);
        const int index = MaskIndexOf(call, unique_id);
        if (index < 0 || mode == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *mode = context->session().model().mask(index).mode;
        call.Arg("mode", *mode);
        return PF_Err_NONE;
    });
}

// --- Mask rasteriser ----------------------------------------------------------------

PF_Err MaskWorldWithPath(PF_ProgPtr effect_ref, PF_PathOutlinePtr* mask, PF_FpLong feather_x,
                         PF_FpLong feather_y, PF_Boolean invert, PF_FpLong opacity, PF_Quality quality,
                         PF_EffectWorld* world, PF_Rect* bbox0)
{
    // Takes a pointer to a path handle and checks both the path and the target world. It then
    // hands the work to the host's mask rasteriser and returns its error unchanged. When a bbox is
    // given, it is logged whatever that error was.
    return Serve(ContextForEffectRef(effect_ref, "MaskWorldWithPath"), "MaskWorldWithPath", Fallible::Acquire,
                 [&](ServedCall& call) -> A_long {
                     call.Arg("feather", nlohmann::json::array({feather_x, feather_y}));
                     call.Arg("invert", invert != 0);
                     call.Arg("opacity", opacity);
                     call.Arg("quality", quality);
                     if (mask == nullptr) {
                         call.Problem("NULL path pointer");
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     const PathOutlineObject* outline = FindPath(call, *mask);
                     if (outline == nullptr || !CheckWorld(call, world, "mask")) {
                         return PF_Err_BAD_CALLBACK_PARAM;
                     }
                     const PF_Err err = ::quillet::host::MaskWorldWithPath(
                         outline->path, feather_x, feather_y, invert != 0, opacity, quality, *world, bbox0);
                     if (bbox0 != nullptr) {
                         call.Arg("bbox", nlohmann::json::array(
                                              {bbox0->left, bbox0->top, bbox0->right, bbox0->bottom}));
                     }
                     return err;
                 });
}

// Each table is filled positionally, in the order of its suite struct's members.
const PF_PathQuerySuite1 kPathQuery = {NumPaths, PathInfo, CheckoutPath, CheckinPath};
const PF_PathDataSuite1 kPathData = {PathIsOpen,     PathNumSegments,     PrepareSegLength,
                                     GetSegLength,   EvalSegLengthDeriv1, CleanupSegLength,
                                     PathIsInverted, PathGetMaskMode};
const PF_MaskSuite1 kMask = {MaskWorldWithPath};

}  // namespace

// Each of these accessors points at its own static suite table, which lives for the whole program.
const PF_PathQuerySuite1* PathQuerySuite1()
{
    return &kPathQuery;
}
const PF_PathDataSuite1* PathDataSuite1()
{
    return &kPathData;
}
const PF_MaskSuite1* MaskSuite1()
{
    return &kMask;
}

}  // namespace quillet::host::suites
