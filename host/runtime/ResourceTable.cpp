/*
 * Keeps a ledger of resources handed out, keyed by kind and address and split across kShardCount
 * shards, each a multimap under its own mutex, so calls on different keys seldom wait on each
 * other. Each entry records an owner and a description. Remove and RemoveIf move the payload out
 * and destroy it after the locks are released, and TakeOutstanding collects and marks whatever one
 * owner left behind. ResourceKindName gives each kind its word for messages.
 */
#include "host/runtime/ResourceTable.h"

#include <algorithm>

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
    // Reached only for a value outside the enumeration.
    return "resource";
}

ResourceTable::Shard& ResourceTable::ShardOf(const Key& key) const
{
    // Payloads are heap blocks at least 16 bytes apart: the low bits say
    // nothing, the bits above them spread neighbouring blocks.
    const std::uintptr_t address = key.second;
    // Adding the kind sends one address under different kinds to different shards. Example:
    // address 0x1000 gives 0x100 ^ 0x4 ^ 0 = 0x104 before the kind is added.
    const std::size_t mixed = static_cast<std::size_t>((address >> 4) ^ (address >> 10) ^ (address >> 16)) +
                              static_cast<std::size_t>(key.first);
    return shards_[mixed % kShardCount];
}

void ResourceTable::AddEntry(ResourceKind kind, const void* key, std::uint64_t owner, std::string description,
                             std::unique_ptr<Resource> payload)
{
    const Key at = MakeKey(kind, key);
    Shard& shard = ShardOf(at);
    std::lock_guard lock(shard.mutex);
    // emplace on a multimap keeps any earlier entry under the same key and places the new one
    // after it.
    shard.entries.emplace(at, Entry{owner, std::move(description), std::move(payload)});
}

Resource* ResourceTable::FindEntry(ResourceKind kind, const void* key) const
{
    const Key at = MakeKey(kind, key);
    Shard& shard = ShardOf(at);
    std::lock_guard lock(shard.mutex);
    auto found = shard.entries.find(at);
    // Returns the first entry under the key; the table keeps ownership of the payload.
    return found == shard.entries.end() ? nullptr : found->second.payload.get();
}

bool ResourceTable::Remove(ResourceKind kind, const void* key, std::uint64_t owner)
{
    std::unique_ptr<Resource> doomed;  // destroyed outside the lock
    {
        const Key at = MakeKey(kind, key);
        Shard& shard = ShardOf(at);
        std::lock_guard lock(shard.mutex);
        auto range = shard.entries.equal_range(at);
        if (range.first == range.second) {
            return false;
        }
        auto chosen = range.first;
        // Prefers the entry belonging to `owner`; if no entry under the key does, the earliest one
        // added is removed instead.
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.owner == owner) {
                chosen = it;
                break;
            }
        }
        doomed = std::move(chosen->second.payload);
        shard.entries.erase(chosen);
    }
    return true;
}

// The first match in key order over the whole ledger: every shard is held
// while the candidates are compared, so none can change in between.
bool ResourceTable::RemoveIf(ResourceKind kind, const std::function<bool(const Resource&)>& match)
{
    std::unique_ptr<Resource> doomed;
    {
        // Shards are locked in array order, the same order on every call.
        std::vector<std::unique_lock<std::mutex>> locks;
        locks.reserve(kShardCount);
        for (Shard& shard : shards_) {
            locks.emplace_back(shard.mutex);
        }
        Shard* best_shard = nullptr;
        std::multimap<Key, Entry>::iterator best;
        for (Shard& shard : shards_) {
            // Starts at this kind's first entry in the shard, which has the lowest key.
            auto it = shard.entries.lower_bound(MakeKey(kind, nullptr));
            for (; it != shard.entries.end() && it->first.first == kind; ++it) {
                // Entries run in key order, so once one is not below the best found so far,
                // nothing later in this shard can be the first match.
                if (best_shard != nullptr && !(it->first < best->first)) {
                    break;
                }
                if (match(*it->second.payload)) {
                    best_shard = &shard;
                    best = it;
                    break;
                }
            }
        }
        if (best_shard == nullptr) {
            return false;
        }
        doomed = std::move(best->second.payload);
        best_shard->entries.erase(best);
    }
    return true;
}

void ResourceTable::Adopt(ResourceKind kind, const void* key, std::uint64_t new_owner)
{
    const Key at = MakeKey(kind, key);
    Shard& shard = ShardOf(at);
    std::lock_guard lock(shard.mutex);
    // Only the first entry under the key changes owner; a missing key is ignored.
    auto found = shard.entries.find(at);
    if (found != shard.entries.end()) {
        found->second.owner = new_owner;
    }
}

// In key order, as one table would list them: entries under one key come from
// one shard in the order they were added, so a stable sort by key restores
// the order exactly.
std::vector<std::string> ResourceTable::TakeOutstanding(std::uint64_t owner)
{
    std::vector<std::pair<Key, std::string>> found;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto& [key, entry] : shard.entries) {
            if (entry.owner == owner) {
                found.emplace_back(key, entry.description);
                // Marking the entry as reported keeps a later call for the same owner from listing
                // it again, while the entry itself stays in the table.
                entry.owner = kReported;
            }
        }
    }
    // The sort is stable, so entries under one key keep the order in which they were added.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    lines.reserve(found.size());
    for (auto& [key, description] : found) {
        lines.push_back(std::move(description));
    }
    return lines;
}

}  // namespace quillet::host
