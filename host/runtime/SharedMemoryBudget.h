// The memory budget the frames in flight share.
//
// Every RENDER opens a FrameMemory and charges to it the pixels the host hands
// out for that frame: its output and layer worlds, the worlds the module
// makes, the layers it checks out and its memory handles. A charge that
// would take the frame alone past the limit is refused: that frame needs
// more than the budget whatever else runs, so the refusal does not depend on
// how many frames run at once. A charge that fits the frame but not what the
// other frames hold waits for them to give memory back.
//
// Frames that wait can wait for each other: two frames each holding half the
// budget and each asking for more. When every frame holding memory waits and
// none of them fits, the youngest of them gives way: its charge is refused
// like any failed allocation, the module gives everything back, and the host
// renders that frame again alone (no other frame starts until it ends). The
// frame's picture and result are those of its alone run, so they do not
// depend on the other frames either.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet::host {

enum class ChargeResult {
    Granted,
    /// The frame alone would hold more than the budget.
    OverBudget,
    /// The frame gave way to frames it was deadlocked with.
    GaveWay,
};

class SharedMemoryBudget;

namespace detail {
struct FrameAccount;
}

/// Bytes held against a frame until the holder is destroyed (the world, the
/// checkout or the handle the bytes were charged for). A default-made charge
/// holds nothing.
class MemoryCharge {
public:
    MemoryCharge() = default;
    MemoryCharge(std::shared_ptr<detail::FrameAccount> account, std::uint64_t bytes);
    ~MemoryCharge();
    MemoryCharge(MemoryCharge&& other) noexcept;
    MemoryCharge& operator=(MemoryCharge&& other) noexcept;
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;

private:
    void Reset();

    std::shared_ptr<detail::FrameAccount> account_;
    std::uint64_t bytes_ = 0;
};

/// One RENDER's account: open from before the module is called until the
/// command ends. Closing it gives back what is still charged (what a module
/// leaked is reported by the ledger, not held against later frames).
class FrameMemory {
public:
    FrameMemory(FrameMemory&&) noexcept = default;
    FrameMemory& operator=(FrameMemory&&) = delete;
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;
    ~FrameMemory();

    /// Charges `bytes`, waiting while other frames hold what it needs. On
    /// Granted `*charge` holds the bytes; otherwise nothing is charged.
    ChargeResult Charge(std::uint64_t bytes, MemoryCharge* charge);

    /// A charge that took the frame past the budget was refused.
    bool refused() const;
    /// The frame gave way to others: its render is to be done again alone.
    bool gave_way() const;
    /// The most the frame held at once.
    std::uint64_t peak_bytes() const;

private:
    friend class SharedMemoryBudget;
    explicit FrameMemory(std::shared_ptr<detail::FrameAccount> account);

    std::shared_ptr<detail::FrameAccount> account_;
};

class SharedMemoryBudget {
public:
    /// `limit_bytes` 0: no limit (nothing is counted).
    explicit SharedMemoryBudget(std::uint64_t limit_bytes);
    SharedMemoryBudget(const SharedMemoryBudget&) = delete;
    SharedMemoryBudget& operator=(const SharedMemoryBudget&) = delete;

    bool limited() const { return limit_ > 0; }
    std::uint64_t limit_bytes() const { return limit_; }

    /// Opens a frame's account and charges `base_bytes` to it (the output
    /// and layer worlds the frame starts with); refused() tells when those
    /// alone pass the budget. `alone`: waits until no other frame is open and
    /// keeps every other frame from opening until this one closes. Without
    /// it, waits while a frame is waiting for memory or running alone, so
    /// that new frames do not take what those need.
    FrameMemory Open(std::uint64_t base_bytes, bool alone);

    /// Bytes charged to open frames now.
    std::uint64_t bytes_in_use() const;

private:
    friend struct detail::FrameAccount;
    friend class FrameMemory;
    friend class MemoryCharge;

    ChargeResult Charge(detail::FrameAccount& account, std::uint64_t bytes);
    void Release(detail::FrameAccount& account, std::uint64_t bytes);
    void Close(detail::FrameAccount& account);
    // With mutex_ held: every frame holding memory waits and none can go on.
    bool AllHoldersStuckLocked() const;
    void GiveWayYoungestLocked();

    const std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t in_use_ = 0;
    std::uint64_t next_ticket_ = 1;
    std::vector<detail::FrameAccount*> open_;  // in the order they opened
    int waiting_ = 0;                          // frames waiting for memory
    int alone_waiting_ = 0;                    // frames waiting to run alone
    bool alone_open_ = false;
};

namespace detail {

struct FrameAccount {
    SharedMemoryBudget* budget = nullptr;
    std::uint64_t ticket = 0;
    bool alone = false;
    // Guarded by the budget's mutex.
    bool open = true;
    std::uint64_t used = 0;
    std::uint64_t peak = 0;
    std::uint64_t waiting_for = 0;  // bytes of the charge it waits on, 0 when it runs
    bool refused = false;
    bool gave_way = false;
};

}  // namespace detail

}  // namespace quillet::host
