/*
 * Maps parameter records to the index of their failed checkout under a mutex, so that one checkin
 * of each record can be accepted once.
 */
#include "host/runtime/FailedCheckouts.h"

namespace quillet::host {

void FailedCheckouts::Note(const PF_ParamDef* record, PF_ParamIndex index)
{
    std::lock_guard lock(mutex_);
    // A record noted again keeps only the latest index.
    records_[record] = index;
}

void FailedCheckouts::Forget(const PF_ParamDef* record)
{
    std::lock_guard lock(mutex_);
    records_.erase(record);
}

std::optional<PF_ParamIndex> FailedCheckouts::Take(const PF_ParamDef* record)
{
    std::lock_guard lock(mutex_);
    const auto found = records_.find(record);
    if (found == records_.end()) {
        return std::nullopt;
    }
    const PF_ParamIndex index = found->second;
    // Erasing means a second checkin of the same record finds nothing.
    records_.erase(found);
    return index;
}

}  // namespace quillet::host
