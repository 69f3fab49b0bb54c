// Everything the host has handed out and not yet got back: the ledger's
// store. Each entry remembers the command that obtained it, so that after a
// command the host can list what that command left outstanding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillet::host {

enum class ResourceKind {
    Suite,
    Handle,
    World,
    Checkout,
    Path,
    SegmentPrep,
    Mask,
    Effect,
    Stream,
    StreamValue,
};

const char* ResourceKindName(ResourceKind kind);

/// The host-side object behind what a module holds.
struct Resource {
    virtual ~Resource() = default;
};

/// Owner id of things the instance keeps between commands (sequence data).
constexpr std::uint64_t kInstanceOwner = 0;

class ResourceTable {
public:
    /// Stores `payload` under (kind, key); key NULL means the payload's own
    /// address. Returns the payload.
    template <class T>
    T* Add(ResourceKind kind, const void* key, std::uint64_t owner, std::string description,
           std::unique_ptr<T> payload)
    {
        T* raw = payload.get();
        AddEntry(kind, key != nullptr ? key : raw, owner, std::move(description), std::move(payload));
        return raw;
    }

    /// The payload stored under (kind, key), or NULL.
    template <class T>
    T* Find(ResourceKind kind, const void* key) const
    {
        return static_cast<T*>(FindEntry(kind, key));
    }

    /// Removes one entry under (kind, key), preferring one of `owner`.
    /// False when there is none.
    bool Remove(ResourceKind kind, const void* key, std::uint64_t owner);

    /// Removes the first entry of `kind` whose payload satisfies `match`.
    bool RemoveIf(ResourceKind kind, const std::function<bool(const Resource&)>& match);

    /// Hands an entry over to another owner (the instance keeps it).
    void Adopt(ResourceKind kind, const void* key, std::uint64_t new_owner);

    bool Contains(ResourceKind kind, const void* key) const { return FindEntry(kind, key) != nullptr; }

    /// Descriptions of every entry of `owner`; the entries are kept but no
    /// longer counted against any command (reported once).
    std::vector<std::string> TakeOutstanding(std::uint64_t owner);

private:
    struct Entry {
        std::uint64_t owner;
        std::string description;
        std::unique_ptr<Resource> payload;
    };
    // Keys are addresses compared as integers: ordering unrelated pointers
    // with < is not defined.
    using Key = std::pair<ResourceKind, std::uintptr_t>;
    static Key MakeKey(ResourceKind kind, const void* key)
    {
        return {kind, reinterpret_cast<std::uintptr_t>(key)};
    }

    // The entries are spread over shards by key, each with its own lock, so
    // that frames rendering at once do not queue on one mutex for every
    // world, path and checkout. Entries under one key always share a shard
    // (and keep the order they were added in); what walks the whole ledger
    // puts the shards' entries back in key order, so it sees them as one
    // ordered table.
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::multimap<Key, Entry> entries;
    };
    static constexpr std::size_t kShardCount = 64;
    Shard& ShardOf(const Key& key) const;

    void AddEntry(ResourceKind kind, const void* key, std::uint64_t owner, std::string description,
                  std::unique_ptr<Resource> payload);
    Resource* FindEntry(ResourceKind kind, const void* key) const;

    mutable std::array<Shard, kShardCount> shards_;
    // Leaked entries stay alive (a module may still touch them) but belong to
    // nobody once reported.
    static constexpr std::uint64_t kReported = ~std::uint64_t{0};
};

}  // namespace quillet::host
