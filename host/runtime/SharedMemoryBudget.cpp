/*
 * Keeps the bytes charged by concurrently rendering frames under one shared limit. Open registers
 * a FrameAccount in open_ and returns the FrameMemory that owns it. FrameMemory::Charge asks the
 * budget for bytes and, on a grant, hands back a MemoryCharge that returns them when it is
 * destroyed. Destroying the FrameMemory closes the account and returns whatever is still charged.
 * Every account counter and the budget's totals are guarded by mutex_, and the one condition
 * variable changed_ wakes both frames waiting to open and frames waiting for memory. When every
 * frame holding memory is blocked, the youngest of them is marked gave_way so that its charges
 * fail.
 */
#include "host/runtime/SharedMemoryBudget.h"

#include <algorithm>
#include <utility>

namespace quillet::host {

MemoryCharge::MemoryCharge(std::shared_ptr<detail::FrameAccount> account, std::uint64_t bytes)
    : account_(std::move(account)), bytes_(bytes)
{
}

MemoryCharge::~MemoryCharge()
{
    // Returning the bytes through Reset also covers a charge that outlives its frame, because
    // Release ignores a closed account.
    Reset();
}

// The moved-from charge keeps no account and zero bytes, so its destructor returns nothing.
MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0))
{
}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept
{
    // Without this guard, a self-move would return the bytes this charge still holds and leave it
    // empty.
    if (this != &other) {
        // Returns what this charge held before it takes over the other charge's account and bytes.
        Reset();
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryCharge::Reset()
{
    if (account_) {
        // The shared account stays alive through account_, but budget is a plain pointer, so the
        // budget must outlive every charge.
        account_->budget->Release(*account_, bytes_);
    }
    account_.reset();
    bytes_ = 0;
}

FrameMemory::FrameMemory(std::shared_ptr<detail::FrameAccount> account) : account_(std::move(account)) {}

FrameMemory::~FrameMemory()
{
    if (account_) {
        // account_ is null only in a moved-from FrameMemory, so only the live one closes the
        // account.
        account_->budget->Close(*account_);
    }
}

ChargeResult FrameMemory::Charge(std::uint64_t bytes, MemoryCharge* charge)
{
    const ChargeResult result = account_->budget->Charge(*account_, bytes);
    // Only a grant touches *charge, and the move assignment first returns the bytes *charge held
    // before; on OverBudget or GaveWay *charge is left as it was.
    if (result == ChargeResult::Granted) {
        *charge = MemoryCharge(account_, bytes);
    }
    return result;
}

bool FrameMemory::refused() const
{
    // Other threads' charges write these flags and the peak under the budget's mutex, so reads
    // take the same lock.
    std::lock_guard lock(account_->budget->mutex_);
    return account_->refused;
}

bool FrameMemory::gave_way() const
{
    std::lock_guard lock(account_->budget->mutex_);
    return account_->gave_way;
}

std::uint64_t FrameMemory::peak_bytes() const
{
    std::lock_guard lock(account_->budget->mutex_);
    return account_->peak;
}

SharedMemoryBudget::SharedMemoryBudget(std::uint64_t limit_bytes) : limit_(limit_bytes) {}

FrameMemory SharedMemoryBudget::Open(std::uint64_t base_bytes, bool alone)
{
    auto account = std::make_shared<detail::FrameAccount>();
    account->budget = this;
    account->alone = alone;
    {
        std::unique_lock lock(mutex_);
        // Counting itself in alone_waiting_ stops regular frames from opening while it waits for
        // every open frame to close.
        if (alone) {
            ++alone_waiting_;
            changed_.wait(lock, [this] { return open_.empty() && !alone_open_; });
            --alone_waiting_;
            alone_open_ = true;
        } else {
            // Regular frames hold back while an alone frame runs or waits, or while any frame
            // waits for memory, so they cannot take the bytes those frames need.
            changed_.wait(lock, [this] { return !alone_open_ && alone_waiting_ == 0 && waiting_ == 0; });
        }
        account->ticket = next_ticket_++;
        // open_ stays in opening order, which GiveWayYoungestLocked relies on when it scans from
        // the back.
        open_.push_back(account.get());
    }
    // The FrameMemory exists before the base charge, so a refused base still leaves an account
    // that closes when the frame goes.
    FrameMemory frame(account);
    // The base stays charged until the account closes.
    if (Charge(*account, base_bytes) != ChargeResult::Granted) {
        // Charge sets refused only on OverBudget, and this marks any failed base charge as
        // refused; a granted base sits in account.used with no MemoryCharge until Close.
        std::lock_guard lock(mutex_);
        account->refused = true;
    }
    return frame;
}

std::uint64_t SharedMemoryBudget::bytes_in_use() const
{
    std::lock_guard lock(mutex_);
    return in_use_;
}

ChargeResult SharedMemoryBudget::Charge(detail::FrameAccount& account, std::uint64_t bytes)
{
    std::unique_lock lock(mutex_);
    // Once a frame has given way, every later charge fails at once, so the module unwinds instead
    // of waiting again.
    if (account.gave_way) {
        return ChargeResult::GaveWay;
    }
    // The subtractions avoid overflow. With limit 100, used 60 and bytes 50, the test 60 > 50
    // refuses because the frame alone would hold 110.
    if (limit_ > 0 && (bytes > limit_ || account.used > limit_ - bytes)) {
        account.refused = true;
        return ChargeResult::OverBudget;
    }
    // With limit 100, in_use_ 70 and bytes 40, the test 70 <= 60 is false, so the frame waits.
    const auto fits = [&] { return limit_ == 0 || in_use_ <= limit_ - bytes; };
    if (!fits()) {
        account.waiting_for = bytes;
        // A nonzero waiting_ holds back new regular frames in Open and makes Release notify.
        ++waiting_;
        while (!fits() && !account.gave_way) {
            // This is checked before every wait, because the frame that has just started waiting
            // may be the one that completes the deadlock.
            if (AllHoldersStuckLocked()) {
                GiveWayYoungestLocked();
                // The loop tests again because this frame may be the one chosen to give way.
                continue;
            }
            changed_.wait(lock);
        }
        account.waiting_for = 0;
        --waiting_;
        // Frames held back from opening while this one waited may go on.
        changed_.notify_all();
        if (account.gave_way) {
            return ChargeResult::GaveWay;
        }
    }
    account.used += bytes;
    account.peak = std::max(account.peak, account.used);
    in_use_ += bytes;
    return ChargeResult::Granted;
}

void SharedMemoryBudget::Release(detail::FrameAccount& account, std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    // Close already subtracted all of account.used, so a charge released after the close must not
    // subtract it a second time.
    if (!account.open) {
        return;  // given back when the account closed
    }
    // The clamp keeps used and in_use_ from wrapping below zero.
    const std::uint64_t released = std::min(bytes, account.used);
    account.used -= released;
    in_use_ -= released;
    if (waiting_ > 0) {
        changed_.notify_all();
    }
}

void SharedMemoryBudget::Close(detail::FrameAccount& account)
{
    std::lock_guard lock(mutex_);
    // Everything still charged goes back here, including the base charge and any charges not yet
    // released.
    in_use_ -= account.used;
    account.used = 0;
    account.open = false;
    open_.erase(std::remove(open_.begin(), open_.end(), &account), open_.end());
    if (account.alone) {
        alone_open_ = false;
    }
    // This wakes frames waiting to open, including alone frames waiting for open_ to empty, and
    // frames waiting for memory.
    changed_.notify_all();
}

// Returns true only when some frame holds memory and every holder waits on a charge that does not
// fit. With limit 100, A holding 50 and waiting for 60, and B holding 50 and waiting for 60, the
// test 100 <= 40 fails for both, so the result is true.
bool SharedMemoryBudget::AllHoldersStuckLocked() const
{
    bool any_holder = false;
    for (const detail::FrameAccount* account : open_) {
        if (account->waiting_for > 0 && in_use_ <= limit_ - account->waiting_for) {
            return false;  // it can go on as soon as it wakes
        }
        // A frame that holds nothing cannot free memory, so it neither breaks the deadlock nor
        // counts as a holder.
        if (account->used == 0) {
            continue;
        }
        any_holder = true;
        if (account->waiting_for == 0 || account->gave_way) {
            return false;  // it runs (or unwinds), and gives memory back when it ends
        }
    }
    return any_holder;
}

void SharedMemoryBudget::GiveWayYoungestLocked()
{
    // The frame that opened last has done the least work; those before it
    // keep theirs. A frame running alone never waits for another, so it is
    // never stuck.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        detail::FrameAccount* account = *it;
        // Frames that hold nothing are skipped because their giving way would free nothing.
        if (account->used > 0 && account->waiting_for > 0 && !account->gave_way) {
            account->gave_way = true;
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace quillet::host
