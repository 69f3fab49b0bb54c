#include "tests/support/FakeHost.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quillet::test {

namespace {

// Set by the constructor and cleared by the destructor; Active() throws while it is null, so a
// callback made with no host alive fails loudly.
FakeHost* g_active = nullptr;

int AnsiSprintf(A_char* dst, const A_char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Forwards the variadic arguments to vsprintf and returns its character count to the caller of
    // the ANSI callback.
    const int written = std::vsprintf(dst, format, args);
    va_end(args);
    return written;
}

A_char* AnsiStrcpy(A_char* dst, const A_char* src)
{
    return std::strcpy(dst, src);
}

// The host serves its maths from the runtime, unaltered.
const PF_ANSICallbacks kAnsi = {
    [](A_FpLong x) { return std::atan(x); },
    [](A_FpLong y, A_FpLong x) { return std::atan2(y, x); },
    [](A_FpLong x) { return std::ceil(x); },
    [](A_FpLong x) { return std::cos(x); },
    [](A_FpLong x) { return std::exp(x); },
    [](A_FpLong x) { return std::fabs(x); },
    [](A_FpLong x) { return std::floor(x); },
    [](A_FpLong x, A_FpLong y) { return std::fmod(x, y); },
    [](A_FpLong x, A_FpLong y) { return std::hypot(x, y); },
    [](A_FpLong x) { return std::log(x); },
    [](A_FpLong x) { return std::log10(x); },
    [](A_FpLong x, A_FpLong y) { return std::pow(x, y); },
    [](A_FpLong x) { return std::sin(x); },
    [](A_FpLong x) { return std::sqrt(x); },
    [](A_FpLong x) { return std::tan(x); },
    AnsiSprintf,
    AnsiStrcpy,
    [](A_FpLong x) { return std::asin(x); },
    [](A_FpLong x) { return std::acos(x); },
};

// Key for held_ and the suite log, e.g. name "X" at version 1 gives "X 1"; acquired_ counts by
// name alone, so two versions of one suite share an acquisition count but are balanced separately.
std::string SuiteKey(const char* name, A_long version)
{
    return std::string(name) + " " + std::to_string(version);
}

}  // namespace

FakeHost::FakeHost()
{
    // Throwing here leaves g_active on the host that already exists.
    if (g_active != nullptr) {
        throw std::logic_error("only one FakeHost may exist at a time");
    }
    g_active = this;

    basic_.AcquireSuite = &FakeHost::AcquireSuite;
    basic_.ReleaseSuite = &FakeHost::ReleaseSuite;
    basic_.IsEqual = &FakeHost::IsEqual;

    utils_.host_new_handle = &FakeHost::NewHandle;
    utils_.host_lock_handle = &FakeHost::LockHandle;
    utils_.host_unlock_handle = &FakeHost::UnlockHandle;
    utils_.host_dispose_handle = &FakeHost::DisposeHandle;
    utils_.host_get_handle_size = &FakeHost::GetHandleSize;
    utils_.host_resize_handle = &FakeHost::ResizeHandle;
    utils_.ansi = kAnsi;

    iterate_.AEGP_GetNumThreads = &FakeHost::GetNumThreads;
    iterate_.AEGP_IterateGeneric = &FakeHost::IterateGeneric;

    // The plug-in reaches the iterate suite only through AcquireSuite; in_data_ carries the basic
    // suite and the utility callbacks.
    in_data_.pica_basicP = &basic_;
    in_data_.utils = &utils_;
}

FakeHost::~FakeHost()
{
    g_active = nullptr;
}

FakeHost& FakeHost::Active()
{
    if (g_active == nullptr) {
        throw std::logic_error("a host callback was called with no FakeHost alive");
    }
    return *g_active;
}

// --- Suites ---------------------------------------------------------------

void FakeHost::RefuseSuite(const std::string& name)
{
    std::lock_guard<std::mutex> lock(suites_mutex_);
    // Refusals match on the name only, so every version of a refused suite fails.
    refused_.push_back(name);
}

int FakeHost::Acquisitions(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(suites_mutex_);
    auto it = acquired_.find(name);
    return it == acquired_.end() ? 0 : it->second;
}

int FakeHost::OutstandingSuites() const
{
    std::lock_guard<std::mutex> lock(suites_mutex_);
    int outstanding = 0;
    // Release can leave zero entries in held_, which add nothing to the sum.
    for (const auto& entry : held_) {
        outstanding += entry.second;
    }
    return outstanding;
}

int FakeHost::UnbalancedReleases() const
{
    std::lock_guard<std::mutex> lock(suites_mutex_);
    return unbalanced_releases_;
}

std::vector<std::string> FakeHost::SuiteLog() const
{
    std::lock_guard<std::mutex> lock(suites_mutex_);
    return suite_log_;
}

SPErr FakeHost::AcquireSuite(const char* name, A_long version, const void** suite)
{
    // Null arguments return before Active(), so they fail with an error code even when no host is
    // alive.
    if (name == nullptr || suite == nullptr) {
        return kSPBadParameterError;
    }
    FakeHost& host = Active();
    std::lock_guard<std::mutex> lock(host.suites_mutex_);
    *suite = nullptr;
    const void* table = nullptr;
    // Refusals are checked before the known tables, so a refused suite is logged and returns
    // not-found without being counted as held.
    for (const std::string& refused : host.refused_) {
        if (refused == name) {
            host.suite_log_.push_back("refuse " + SuiteKey(name, version));
            return kSPSuiteNotFoundError;
        }
    }
    // Only ANSI version 1 (the table inside utils_) and Iterate version 1 are served; any other
    // name or version is logged as refused and leaves *suite null.
    if (std::strcmp(name, kPFANSISuite) == 0 && version == kPFANSISuiteVersion1) {
        table = &host.utils_.ansi;
    } else if (std::strcmp(name, kAEGPIterateSuite) == 0 && version == kAEGPIterateSuiteVersion1) {
        table = &host.iterate_;
    }
    if (table == nullptr) {
        host.suite_log_.push_back("refuse " + SuiteKey(name, version));
        return kSPSuiteNotFoundError;
    }
    *suite = table;
    ++host.acquired_[name];
    ++host.held_[SuiteKey(name, version)];
    host.suite_log_.push_back("acquire " + SuiteKey(name, version));
    return kSPNoError;
}

SPErr FakeHost::ReleaseSuite(const char* name, A_long version)
{
    if (name == nullptr) {
        return kSPBadParameterError;
    }
    FakeHost& host = Active();
    std::lock_guard<std::mutex> lock(host.suites_mutex_);
    host.suite_log_.push_back("release " + SuiteKey(name, version));
    // operator[] creates a zero entry for a key never acquired, so such a release, or one past the
    // last acquire, counts as unbalanced and leaves the count at zero.
    int& held = host.held_[SuiteKey(name, version)];
    if (held == 0) {
        ++host.unbalanced_releases_;
        return kSPBadParameterError;
    }
    --held;
    return kSPNoError;
}

A_Boolean FakeHost::IsEqual(const char* a, const char* b)
{
    // Two null names never compare equal.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

A_Err FakeHost::GetNumThreads(A_long* num_threads)
{
    if (num_threads == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *num_threads = Active().iterate_threads_;
    return PF_Err_NONE;
}

// Rows are dealt round-robin to the threads, so neighbouring rows run at the
// same time; the first error in row order is the result.
A_Err FakeHost::IterateGeneric(A_long iterations, void* refcon, AEGP_IterateGenericFunc fn)
{
    if (fn == nullptr || iterations < 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A thread count below one still gets one worker.
    const int threads = Active().iterate_threads_ < 1 ? 1 : Active().iterate_threads_;
    std::vector<A_Err> results(static_cast<std::size_t>(iterations), PF_Err_NONE);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Worker t takes rows t, t+threads, ...; with 3 threads and 7 rows that is 0,3,6 / 1,4 /
        // 2,5. Each row has its own slot in results, so the workers never write the same element,
        // and fn receives t as its thread index.
        workers.emplace_back([&, t] {
            for (A_long i = t; i < iterations; i += threads) {
                results[static_cast<std::size_t>(i)] = fn(refcon, t, i, iterations);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Scanned only after every worker has joined, so all rows run even when one fails.
    for (A_Err err : results) {
        if (err != PF_Err_NONE) {
            return err;
        }
    }
    return PF_Err_NONE;
}

// --- Handles --------------------------------------------------------------

PF_Handle FakeHost::AddHandle(std::size_t size, unsigned char fill)
{
    HandleBlock block;
    block.bytes.assign(size, fill);
    block.bytes.reserve(size == 0 ? 1 : size);  // a zero-size block still has an address
    // The PF_Handle is the address of this heap-held pointer, so *handle gives the bytes; moving
    // the block into the map keeps the vector's buffer and so keeps both valid.
    block.master = std::make_unique<void*>(block.bytes.data());
    PF_Handle handle = block.master.get();
    handles_.emplace(handle, std::move(block));
    return handle;
}

FakeHost::HandleBlock* FakeHost::Find(PF_Handle handle)
{
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

PF_Handle FakeHost::MakeHandle(std::size_t size, unsigned char fill)
{
    // Unlike NewHandle this is not logged and cannot be made to fail, and the caller picks the
    // fill.
    return AddHandle(size, fill);
}

std::size_t FakeHost::HandleSize(PF_Handle handle) const
{
    auto it = handles_.find(handle);
    // An unknown handle reports 0, the same as a zero-size block.
    return it == handles_.end() ? 0 : it->second.bytes.size();
}

PF_Handle FakeHost::NewHandle(A_u_longlong size)
{
    FakeHost& host = Active();
    host.handle_log_.push_back("new " + std::to_string(size));
    // The flag is one-shot: only the next allocation returns null, and it is still logged.
    if (host.fail_next_new_handle_) {
        host.fail_next_new_handle_ = false;
        return nullptr;
    }
    // Fresh blocks hold garbage, as a real allocator's may: code that needs
    // zeros has to write them.
    return host.AddHandle(static_cast<std::size_t>(size), 0xCD);
}

void* FakeHost::LockHandle(PF_Handle handle)
{
    FakeHost& host = Active();
    host.handle_log_.push_back("lock");
    // An unknown or disposed handle yields null instead of being dereferenced.
    return host.Find(handle) != nullptr ? *handle : nullptr;
}

void FakeHost::UnlockHandle(PF_Handle /*handle*/)
{
    // Unlocking only logs; there is no lock count, so balance shows only in handle_log_.
    Active().handle_log_.push_back("unlock");
}

void FakeHost::DisposeHandle(PF_Handle handle)
{
    FakeHost& host = Active();
    host.handle_log_.push_back("dispose");
    // Erasing frees the master pointer too, so the handle is dead afterwards; an unknown handle is
    // a no-op.
    host.handles_.erase(handle);
}

A_u_longlong FakeHost::GetHandleSize(PF_Handle handle)
{
    FakeHost& host = Active();
    host.handle_log_.push_back("size");
    HandleBlock* block = host.Find(handle);
    return block == nullptr ? 0 : block->bytes.size();
}

PF_Err FakeHost::ResizeHandle(A_u_longlong new_size, PF_Handle* handle)
{
    FakeHost& host = Active();
    host.handle_log_.push_back("resize " + std::to_string(new_size));
    if (handle == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    HandleBlock* block = host.Find(*handle);
    if (block == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Checked after the handle is validated, so a bad handle still gets BAD_CALLBACK_PARAM, and an
    // injected error leaves the block unchanged.
    if (host.resize_error_ != PF_Err_NONE) {
        return host.resize_error_;
    }
    // Growth is filled with 0xCD like a fresh block; because resize may reallocate, the master
    // pointer is re-aimed at the new data while the handle value stays the same.
    block->bytes.resize(static_cast<std::size_t>(new_size), 0xCD);
    *block->master = block->bytes.data();
    return PF_Err_NONE;
}

// --- Worlds ---------------------------------------------------------------

TestWorld::TestWorld(A_long width, A_long height, bool deep, A_long rowbytes, unsigned char fill)
    : bytes(static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height), fill)
{
    // The buffer is rowbytes times height, so rows may carry whatever padding the caller chooses
    // beyond the pixel width; the extent hint covers the whole world.
    world.world_flags = deep ? PF_WorldFlag_DEEP : 0;
    world.data = bytes.data();
    world.rowbytes = rowbytes;
    world.width = width;
    world.height = height;
    world.extent_hint = {0, 0, width, height};
}

}  // namespace quillet::test
