// The parameter records whose checkout the host failed during one command.
//
// A module may hand such a record back with checkin_param (the stroke does,
// as the real host expects of it). The host takes each one back once, as a
// success that adds nothing to the ledger and takes nothing from it; after
// that, or in another command, the record is one the host never handed out.
#pragma once

#include "hostapi/HostEffect.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace quillet::host {

class FailedCheckouts {
public:
    /// The checkout of parameter `index` into `record` failed.
    void Note(const PF_ParamDef* record, PF_ParamIndex index);
    /// A checkout into `record` succeeded: the record now stands for it.
    void Forget(const PF_ParamDef* record);
    /// The index of the failed checkout `record` stands for, taken back once;
    /// nothing when it stands for none.
    std::optional<PF_ParamIndex> Take(const PF_ParamDef* record);

private:
    std::mutex mutex_;
    std::unordered_map<const PF_ParamDef*, PF_ParamIndex> records_;
};

}  // namespace quillet::host
