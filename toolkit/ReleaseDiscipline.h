// The error-and-release discipline every handler of both effects follows.
//
// Error state. A handler keeps one PF_Err, `err`, 0 at entry. An ordinary
// step (a host call that obtains or computes something) runs only while err
// is 0, and its result becomes err: the first error wins.
//
// Release steps. Giving something back always runs, whatever err holds; its
// result becomes err only when err is still 0 (`Release`). A suite the kit
// cannot give at release time is asked for once more, so that a passing
// refusal does not leave the thing held; the refusal is then the release's
// error.
//
// What is held. A handler keeps what it holds from the host in one struct of
// its own, each thing beside a flag (or a non-NULL handle) saying that it is
// held. An acquisition marks it held only when it succeeded (the stroke's
// parameter checkouts aside, see Checkouts). The release functions below
// give a held thing back once and mark it free, so the early exits can call
// the handler's one `ReleaseHeld` without knowing how far the handler got,
// and a second release is harmless. `ReleaseHeld` lists the handler's
// things in one fixed order and is the only place that order is written.
//
// Checkouts. The stroke (its renderers and QueryDynamicFlags) checks every
// parameter record it handed to checkout_param back in with checkin_param,
// also when the checkout failed: the host may hold something for a record
// it was handed, whatever it answered. A record whose checkout never ran
// (an error was already set) was never the host's and is not checked in; in
// RenderMB those are the pass copies after the one that failed. The fill
// checks in only the parameter checkouts that succeeded, and every handler,
// the UI handlers included, checks in only a path whose checkout succeeded.
// `CheckoutParam` clears the record, runs only while err is 0 and sets the
// flag that `CheckinParam` reads: when the checkout succeeded, and with
// `AfterFailedCheckout::CheckIn` (the stroke) also when it failed.
//
// Suites. A suite the kit cannot give throws its PF_Err. A handler takes the
// suite that gives a thing back before it obtains the thing (the Effect
// suite before AEGP_GetNewEffectForEffect, the Stream suite before a stream
// value), so a refusal never leaves something held that cannot be returned.
// The throw is caught where the held struct is in reach, everything is
// released, and the thrown code is the result.
//
// Cancel checks. `CheckCancel` asks the host: its answer replaces err, and a
// non-zero answer ends the render as a cancel. A host call that failed just
// before the check is not erased by a "go on" answer: err keeps that failure
// and the render ends as a failure. (A failed call whose result the render
// did not need would otherwise turn into a success with a different picture.)
//
// Which failures end a render: every failed ordinary step the picture
// depends on (including every lookup before a cancel check), every failed
// release, and an out-of-memory while growing a list. Two failures do not:
// - the Frame selector range handed to PF_UpdateParamUI during a render,
//   which the picture does not depend on;
// - the pixel-format read (PF World Suite 2 not given, or PF_GetPixelFormat
//   failing), a fallback kept on purpose: the format stays 'badf', the
//   worlds are 8-bit, and the output clear that follows replaces the error.
//   The picture does depend on it. In an 8-bit comp the frame is the same.
//   In a 16-bit comp the brush and its copies pass through 8-bit worlds,
//   and that is more than a loss of precision: a copy whose matte alpha
//   rounds to 0 in 8 bits drops out (in the fill's motion blur that pairs
//   the two passes' copies differently, as they are paired by rank), and a
//   scale rounded differently can move a copy's rectangle by a pixel, so
//   opaque pixels can differ by far more than 8-bit rounding. The render
//   still reports success. It is the one failure reported as success with
//   another picture; the tests' fault-sweep property names it as its one
//   accepted exception.
//
// Out of memory. A std::bad_alloc (a list growing) is caught like a thrown
// suite code, where the held struct is in reach, and becomes
// PF_Err_OUT_OF_MEMORY after everything is released. `RunCommand` at the
// entry point is the last line: no exception crosses into the host.
#pragma once

#include "hostapi/AEGP_SuiteHandler.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"
#include "hostapi/HostPFSuites.h"

#include <new>

/// How a step leaves the handler: on to the next step, or out of the render
/// as a cancel or as a failure.
enum class Flow { Next, Cancel, Failure };

/// Runs one release under the release rule (see above). `release` returns
/// the host's PF_Err and may throw the kit's PF_Err.
template <class Fn>
void Release(PF_Err& err, Fn&& release)
{
    PF_Err result = PF_Err_NONE;
    try {
        result = release();
    } catch (PF_Err thrown) {
        result = thrown;
        try {
            release();
        } catch (PF_Err) {
            // The host refuses the suite outright; nothing more can be done.
        }
    }
    if (!err) {
        err = result;
    }
}

/// What a failed parameter checkout leaves for CheckinParam (see above):
/// nothing (the fill), or the record, checked in like one that succeeded
/// (the stroke).
enum class AfterFailedCheckout { Forget, CheckIn };

/// Checks parameter `index` out at `time` (the host's time_step and
/// time_scale) into `param`, cleared first; only while err is 0. `held` is
/// set when the checkout succeeded, and with `CheckIn` also when it failed.
void CheckoutParam(PF_InData* in_data, PF_ParamIndex index, A_long time, PF_ParamDef& param, bool& held,
                   PF_Err& err, AfterFailedCheckout failed = AfterFailedCheckout::Forget);

/// Release steps: each gives back a held thing once and marks it free.
void CheckinParam(PF_InData* in_data, PF_ParamDef& param, bool& held, PF_Err& err);
void DisposeWorld(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_EffectWorld& world, bool& held,
                  PF_Err& err);
void CheckinPath(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_PathID path_id, PF_PathOutlinePtr& path,
                 bool& held, PF_Err& err);
void DisposeMask(AEGP_SuiteHandler& suites, AEGP_MaskRefH& mask, PF_Err& err);
void DisposeEffect(AEGP_SuiteHandler& suites, AEGP_EffectRefH& effect, PF_Err& err);
void DisposeStream(AEGP_SuiteHandler& suites, AEGP_StreamRefH& stream, PF_Err& err);
void DisposeStreamValue(AEGP_SuiteHandler& suites, AEGP_StreamValue2& value, bool& held, PF_Err& err);

/// The cancel check (see above): Cancel when the host answers non-zero (err
/// holds the answer), Failure when a failure was pending (err keeps it),
/// otherwise Next with err 0.
Flow CheckCancel(PF_InData* in_data, PF_Err& err);

/// The error check: Failure when err is set.
inline Flow CheckError(PF_Err err)
{
    return err ? Flow::Failure : Flow::Next;
}

/// The entry point's last line: a thrown suite code becomes the result, an
/// out-of-memory becomes PF_Err_OUT_OF_MEMORY, nothing crosses into the host.
template <class Fn>
PF_Err RunCommand(Fn&& command) noexcept
{
    try {
        return command();
    } catch (PF_Err thrown) {
        return thrown;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
