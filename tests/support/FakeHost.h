// A minimal stand-in for the host, for tests of code that needs only a few of
// its services: the basic suite (serving "PF ANSI Suite" 1 and "AEGP Iterate
// Suite" 1, able to refuse any suite by name), the handle callbacks and the
// ANSI callbacks. It records what it is asked so tests can check calls and
// balances. Tests that need the real behaviour of the host should use the
// stand-in host runtime instead.
//
// The host's callbacks are plain function pointers without a context, so the
// fake is reached through one process-wide pointer: only one FakeHost may
// exist at a time.
#pragma once

#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"
#include "hostapi/HostPFSuites.h"
#include "hostapi/SPBasic.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::test {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    /// Blocks wired to this fake: pica_basicP, utils (handles, ANSI).
    PF_InData& InData() { return in_data_; }
    PF_OutData& OutData() { return out_data_; }

    // --- Suites -----------------------------------------------------------
    /// AcquireSuite of this name (any version) answers kSPSuiteNotFoundError.
    void RefuseSuite(const std::string& name);
    /// Successful acquisitions of `name` so far.
    int Acquisitions(const std::string& name) const;
    /// Acquisitions not yet released, over all suites.
    int OutstandingSuites() const;
    /// Releases of a suite that was not held.
    int UnbalancedReleases() const;
    /// Every basic-suite call in order: "acquire NAME VERSION",
    /// "refuse NAME VERSION", "release NAME VERSION".
    std::vector<std::string> SuiteLog() const;
    /// Threads AEGP_IterateGeneric spreads its rows over (default 1).
    void SetIterateThreads(int threads) { iterate_threads_ = threads; }

    // --- Handles ----------------------------------------------------------
    /// A handle of `size` bytes filled with `fill`, as if the host had kept it
    /// from an earlier command. Not recorded in HandleLog.
    PF_Handle MakeHandle(std::size_t size, unsigned char fill);
    /// The next host_new_handle answers NULL.
    void FailNextNewHandle() { fail_next_new_handle_ = true; }
    /// host_resize_handle answers this error (and leaves the handle as it is).
    void FailResizeWith(PF_Err err) { resize_error_ = err; }
    int LiveHandles() const { return static_cast<int>(handles_.size()); }
    std::size_t HandleSize(PF_Handle handle) const;
    /// Handle callbacks in order: "new 4", "size", "resize 4", "dispose", ...
    const std::vector<std::string>& HandleLog() const { return handle_log_; }

private:
    struct HandleBlock {
        std::unique_ptr<void*> master;  // what a PF_Handle points to
        std::vector<unsigned char> bytes;
    };

    static FakeHost& Active();

    static SPErr AcquireSuite(const char* name, A_long version, const void** suite);
    static SPErr ReleaseSuite(const char* name, A_long version);
    static A_Boolean IsEqual(const char* a, const char* b);

    static PF_Handle NewHandle(A_u_longlong size);
    static void* LockHandle(PF_Handle handle);
    static void UnlockHandle(PF_Handle handle);
    static void DisposeHandle(PF_Handle handle);
    static A_u_longlong GetHandleSize(PF_Handle handle);
    static PF_Err ResizeHandle(A_u_longlong new_size, PF_Handle* handle);

    static A_Err GetNumThreads(A_long* num_threads);
    static A_Err IterateGeneric(A_long iterations, void* refcon, AEGP_IterateGenericFunc fn);

    PF_Handle AddHandle(std::size_t size, unsigned char fill);
    HandleBlock* Find(PF_Handle handle);

    SPBasicSuite basic_{};
    PF_UtilCallbacks utils_{};
    AEGP_IterateSuite1 iterate_{};
    PF_InData in_data_{};
    PF_OutData out_data_{};

    mutable std::mutex suites_mutex_;  // suites may be taken on render threads
    std::vector<std::string> refused_;
    std::map<std::string, int> acquired_;
    std::map<std::string, int> held_;
    int unbalanced_releases_ = 0;
    std::vector<std::string> suite_log_;
    int iterate_threads_ = 1;

    std::map<PF_Handle, HandleBlock> handles_;
    std::vector<std::string> handle_log_;
    bool fail_next_new_handle_ = false;
    PF_Err resize_error_ = PF_Err_NONE;
};

/// An 8- or 16-bit world over caller-owned pixels, with `rowbytes` possibly
/// wider than the pixels (padding at the end of each row).
struct TestWorld {
    TestWorld(A_long width, A_long height, bool deep, A_long rowbytes, unsigned char fill);
    std::vector<unsigned char> bytes;
    PF_EffectWorld world{};
};

}  // namespace quillet::test
