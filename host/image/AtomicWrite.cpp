#include "host/image/AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace quillet::host {
namespace {

namespace fs = std::filesystem;

// The table of live temporary names. It is read from a signal handler, so it
// is fixed in size and made of lock-free atomics and plain character arrays:
// a slot's name is written before the slot is marked live and read only while
// it is live.
constexpr int kSlots = 256;
constexpr std::size_t kMaxName = 4096;

enum SlotState : int { kFree = 0, kClaimed = 1, kLive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char name[kMaxName] = {};
};

Slot g_slots[kSlots];
// Set once the process is being interrupted: no temporary file may be created
// any more.
std::atomic<bool> g_closing{false};
// Writers between "may I create my file?" and "my file exists and is listed".
// The cleanup waits for this to drop to zero before it deletes, so a file
// cannot appear just after the cleanup looked.
std::atomic<int> g_creating{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the table is read from a signal handler");

long ProcessId()
{
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// The longest file name `folder` takes, in bytes.
std::size_t NameLimitOf(const fs::path& folder)
{
    // What the common file systems take (ext4, XFS, Btrfs, tmpfs; NTFS in
    // characters), and what is assumed where the folder cannot tell.
    constexpr std::size_t kUsualNameLimit = 255;
#if defined(_WIN32)
    (void)folder;
    return kUsualNameLimit;
#else
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    const long limit = pathconf(where.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : kUsualNameLimit;
#endif
}

// A byte of the form 10xxxxxx continues a UTF-8 character: a name cut just
// before it would end in half a character.
bool ContinuesCharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first `length` bytes of `name`, or a few fewer so that the cut falls
// between two UTF-8 characters.
std::string CutAtCharacter(const std::string& name, std::size_t length)
{
    if (length >= name.size()) {
        return name;
    }
    // A character has at most three bytes after its first; a name that is not
    // UTF-8 there is cut where the length falls.
    std::size_t cut = length;
    for (int stepped = 0; stepped < 3 && cut > 0 && ContinuesCharacter(name[cut]); ++stepped) {
        --cut;
    }
    if (ContinuesCharacter(name[cut])) {
        cut = length;
    }
    return name.substr(0, cut);
}

std::string TemporaryNameBeside(const std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    const fs::path target(path);
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string unique = std::to_string(ProcessId()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                               std::to_string(ticks % 1000000);
    const std::string name =
        TemporaryFileName(target.filename().string(), unique, NameLimitOf(target.parent_path()));
    return (target.parent_path() / name).string();
}

void DeleteNow(const char* name)
{
#if defined(_WIN32)
    _unlink(name);
#else
    unlink(name);
#endif
}

// While a thread creates its file, the interrupt signals wait: the cleanup
// then never runs on that thread in the middle of the creation (where it would
// wait for the thread forever).
class InterruptsHeld {
public:
    InterruptsHeld()
    {
#if !defined(_WIN32)
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : kInterruptSignals) {
            sigaddset(&held, signal_number);
        }
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
#endif
    }
    ~InterruptsHeld()
    {
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
#if !defined(_WIN32)
    sigset_t previous_;
#endif
};

/// What moving a finished file into place without replacing came to.
struct MoveResult {
    bool moved = false;
    bool existed = false;  // something is at the final name: left as it is
    std::string why;       // when neither
    // Moved by a hard link: the file still has its temporary name too.
    bool linked = false;

    static MoveResult Moved(bool by_link) { return MoveResult{true, false, {}, by_link}; }
    static MoveResult Existed() { return MoveResult{false, true, {}, false}; }
    static MoveResult Failed(std::string why) { return MoveResult{false, false, std::move(why), false}; }
    static MoveResult FromErrno(int error)
    {
        return error == EEXIST ? Existed() : Failed(std::strerror(error));
    }
};

#if defined(_WIN32)

MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExA(from.c_str(), to.c_str(), 0)) {
        return MoveResult::Moved(false);
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        return MoveResult::Existed();
    }
    return MoveResult::Failed(std::system_category().message(static_cast<int>(code)));
}

#else

MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to)
{
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveResult::Moved(false);
    }
    // ENOSYS: an old kernel; EINVAL: a file system that cannot do it. Both
    // leave the hard link below, which every POSIX file system with links has.
    if (errno != ENOSYS && errno != EINVAL) {
        return MoveResult::FromErrno(errno);
    }
#endif
    // link() never replaces what is at the new name, whatever it is; the
    // temporary name is then dropped as on a failed write.
    if (link(from.c_str(), to.c_str()) != 0) {
        return MoveResult::FromErrno(errno);
    }
    return MoveResult::Moved(true);
}

#endif

/// A listed temporary file, created on construction; the destructor deletes
/// it unless it was moved into place, and unlists it.
class TemporaryFile {
public:
    TemporaryFile(const std::string& final_path, const std::string& name)
        : final_path_(final_path), name_(name)
    {
        if (name.size() >= kMaxName) {
            throw FileWriteError(final_path + ": the temporary file's name is too long");
        }
        slot_ = ClaimSlot();
        std::memcpy(slot_->name, name.c_str(), name.size() + 1);
        slot_->state.store(kLive);

        InterruptsHeld held;
        g_creating.fetch_add(1);
        if (g_closing.load()) {
            g_creating.fetch_sub(1);
            Release();
            throw FileWriteError(final_path + ": not written: the program is being interrupted");
        }
        file_ = std::fopen(name.c_str(), "wb");
        const int open_error = errno;
        g_creating.fetch_sub(1);
        if (file_ == nullptr) {
            Release();
            throw FileWriteError(final_path + ": cannot create " + name + ": " + std::strerror(open_error));
        }
    }

    ~TemporaryFile()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        if (!moved_) {
            std::error_code ignored;
            fs::remove(name_, ignored);
        }
        Release();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(const std::vector<std::uint8_t>& bytes)
    {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            Fail("write error");
        }
        if (std::fflush(file_) != 0 || std::ferror(file_)) {
            Fail("write error");
        }
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            Fail("write error");
        }
    }

    void MoveIntoPlace(ExistingFile existing)
    {
        if (existing == ExistingFile::Refuse) {
            const MoveResult result = MoveWithoutReplacing(name_, final_path_);
            if (result.existed) {
                throw FileExistsError(final_path_);
            }
            if (!result.moved) {
                throw FileWriteError(final_path_ +
                                     ": cannot move the finished file into place: " + result.why);
            }
            // After a hard link the destructor drops the temporary name.
            moved_ = !result.linked;
            return;
        }
        std::error_code renamed;
        fs::rename(name_, final_path_, renamed);
        if (renamed) {
            throw FileWriteError(final_path_ +
                                 ": cannot move the finished file into place: " + renamed.message());
        }
        moved_ = true;
    }

private:
    static Slot* ClaimSlot()
    {
        // More writers at once than slots only happens with hundreds of
        // threads; they take turns.
        for (;;) {
            for (Slot& slot : g_slots) {
                int expected = kFree;
                if (slot.state.compare_exchange_strong(expected, kClaimed)) {
                    return &slot;
                }
            }
            std::this_thread::yield();
        }
    }

    void Release()
    {
        if (slot_ != nullptr) {
            slot_->state.store(kFree);
            slot_ = nullptr;
        }
    }

    [[noreturn]] void Fail(const char* what)
    {
        const int error = errno;
        throw FileWriteError(final_path_ + ": " + what + ": " + std::strerror(error));
    }

    std::string final_path_;
    std::string name_;
    Slot* slot_ = nullptr;
    std::FILE* file_ = nullptr;
    bool moved_ = false;
};

}  // namespace

std::string TemporaryFileName(const std::string& final_name, const std::string& unique, std::size_t name_max)
{
    // The unique ending is what keeps two writers apart, so it is the copy of
    // the final name, there only to tell a person whose file it is, that gives
    // way.
    const std::string ending = "." + unique + ".tmp";
    const std::size_t around = 1 + ending.size();  // with the leading dot that hides it
    const std::size_t room = name_max > around ? name_max - around : 0;
    return "." + CutAtCharacter(final_name, room) + ending;
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         ExistingFile existing)
{
    TemporaryFile file(path, TemporaryNameBeside(path));
    file.Write(bytes);
    file.MoveIntoPlace(existing);
}

void RemoveTemporaryFiles()
{
    g_closing.store(true);
    while (g_creating.load() > 0) {
        // Another thread is between its check and its fopen; it has the
        // interrupt signals held, so it is not this thread, and it finishes.
    }
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kLive) {
            DeleteNow(slot.name);
        }
    }
}

}  // namespace quillet::host
