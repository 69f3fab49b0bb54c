/*
 * Keeps decoded PNG files in one process-wide, mutex-guarded cache keyed by path. Least recently
 * used entries are evicted once their pixel bytes pass a budget. An entry is reused only while the
 * file's size and modification time match those seen when it was decoded; otherwise the file is
 * decoded again. Images are shared pointers, so callers keep theirs after eviction or Clear.
 */
#include "host/scene/ImageCache.h"

#include "host/image/PngIO.h"

#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace quillet::scene {

namespace {

namespace fs = std::filesystem;

struct FileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type modified{};
    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
};

struct Entry {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const host::Image> image;
    std::size_t bytes = 0;
};

class PngCache {
public:
    std::shared_ptr<const host::Image> Get(const std::string& path)
    {
        const FileStamp stamp = Stamp(path);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = index_.find(path);
            if (found != index_.end()) {
                if (found->second->stamp == stamp) {
                    entries_.splice(entries_.begin(), entries_, found->second);
                    return found->second->image;
                }
                Drop(found->second);
            }
        }
        // Decoded outside the lock so that other threads' hits do not wait.
        auto image = std::make_shared<const host::Image>(host::ReadPng(path));
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = index_.find(path);
        // Another thread may have decoded the same path while the lock was released. Its entry is
        // replaced so the index keeps one entry per path.
        if (found != index_.end()) {
            Drop(found->second);
        }
        const std::size_t bytes =
            static_cast<std::size_t>(image->rowbytes()) * static_cast<std::size_t>(image->height());
        entries_.push_front(Entry{path, stamp, image, bytes});
        index_[path] = entries_.begin();
        held_ += bytes;
        // The newest entry is never evicted, so a single image larger than the budget is still
        // cached and returned.
        while (held_ > budget_ && entries_.size() > 1) {
            Drop(std::prev(entries_.end()));
        }
        return image;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        index_.clear();
        held_ = 0;
    }

    void SetBudget(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A smaller budget takes effect at the next insertion; nothing is evicted here.
        budget_ = bytes;
    }

private:
    static FileStamp Stamp(const std::string& path)
    {
        std::error_code ec;
        FileStamp stamp;
        stamp.size = fs::file_size(path, ec);
        // A file whose size cannot be read gets a zero stamp, which matches any earlier zero stamp
        // for that path.
        if (ec) {
            return FileStamp{};
        }
        stamp.modified = fs::last_write_time(path, ec);
        return stamp;
    }

    void Drop(std::list<Entry>::iterator it)
    {
        held_ -= it->bytes;
        index_.erase(it->path);
        entries_.erase(it);
    }

    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t held_ = 0;
    std::size_t budget_ = std::size_t{512} << 20;
};

PngCache& TheCache()
{
    static PngCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const host::Image> CachedPng(const std::string& path)
{
    return TheCache().Get(path);
}

void ClearPngCache()
{
    TheCache().Clear();
}

void SetPngCacheBudget(std::size_t bytes)
{
    TheCache().SetBudget(bytes);
}

}  // namespace quillet::scene
