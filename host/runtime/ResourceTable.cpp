#include "host/runtime/ResourceTable.h"

namespace quillet::host {

const char* ResourceKindName(ResourceKind kind)
{
    switch (kind) {
        case ResourceKind::Suite:
            return "suite";
        case ResourceKind::Handle:
            return "handle";
        case ResourceKind::World:
            return "world";
        case ResourceKind::Checkout:
            return "parameter checkout";
        case ResourceKind::Path:
            return "path";
        case ResourceKind::SegmentPrep:
            return "segment preparation";
        case ResourceKind::Mask:
            return "mask";
        case ResourceKind::Effect:
            return "effect handle";
        case ResourceKind::Stream:
            return "stream";
        case ResourceKind::StreamValue:
            return "stream value";
    }
    return "resource";
}

void ResourceTable::AddEntry(ResourceKind kind, const void* key, std::uint64_t owner, std::string description,
                             std::unique_ptr<Resource> payload)
{
    std::lock_guard lock(mutex_);
    entries_.emplace(MakeKey(kind, key), Entry{owner, std::move(description), std::move(payload)});
}

Resource* ResourceTable::FindEntry(ResourceKind kind, const void* key) const
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(MakeKey(kind, key));
    return found == entries_.end() ? nullptr : found->second.payload.get();
}

bool ResourceTable::Remove(ResourceKind kind, const void* key, std::uint64_t owner)
{
    std::unique_ptr<Resource> doomed;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto range = entries_.equal_range(MakeKey(kind, key));
        if (range.first == range.second) {
            return false;
        }
        auto chosen = range.first;
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.owner == owner) {
                chosen = it;
                break;
            }
        }
        doomed = std::move(chosen->second.payload);
        entries_.erase(chosen);
    }
    return true;
}

bool ResourceTable::RemoveIf(ResourceKind kind, const std::function<bool(const Resource&)>& match)
{
    std::unique_ptr<Resource> doomed;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.lower_bound(MakeKey(kind, nullptr));
        for (; it != entries_.end() && it->first.first == kind; ++it) {
            if (match(*it->second.payload)) {
                doomed = std::move(it->second.payload);
                entries_.erase(it);
                return true;
            }
        }
    }
    return false;
}

void ResourceTable::Adopt(ResourceKind kind, const void* key, std::uint64_t new_owner)
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(MakeKey(kind, key));
    if (found != entries_.end()) {
        found->second.owner = new_owner;
    }
}

std::vector<std::string> ResourceTable::TakeOutstanding(std::uint64_t owner)
{
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    for (auto& [key, entry] : entries_) {
        if (entry.owner == owner) {
            lines.push_back(entry.description);
            entry.owner = kReported;
        }
    }
    return lines;
}

}  // namespace quillet::host
