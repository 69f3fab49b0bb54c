/*
 * Fails chosen allocations made from one loaded module by replacing the global operator new and
 * delete. Arming finds the module's loaded segments through dl_iterate_phdr, stores them as one
 * address span, resets the counter and then sets the armed flag. Each allocation whose return
 * address falls in that span is counted, and the one whose count equals fail_at throws bad_alloc.
 * Disarming clears the flag and reports the count.
 */
#include "tests/support/ModuleAllocationFaults.h"

#include <link.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_count{0};
std::atomic<int> g_fail_at{0};
std::uintptr_t g_code_begin = 0;  // the module's loaded segments, as one span
std::uintptr_t g_code_end = 0;

struct Search {
    const char* path;
    std::uintptr_t begin = UINTPTR_MAX;
    std::uintptr_t end = 0;
};

int FindModule(dl_phdr_info* info, std::size_t /*size*/, void* data)
{
    auto* search = static_cast<Search*>(data);
    // Returning 0 lets dl_iterate_phdr go on to the next object; the 1 at the end stops it at the
    // first object whose name matches.
    if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, search->path) != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            const std::uintptr_t end = begin + segment.p_memsz;
            // The span runs from the lowest to the highest loaded address, so any gaps between
            // segments count as inside.
            search->begin = begin < search->begin ? begin : search->begin;
            search->end = end > search->end ? end : search->end;
        }
    }
    return 1;
}

bool FromModule(const void* caller)
{
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    return address >= g_code_begin && address < g_code_end;
}

void* Allocate(std::size_t size, const void* caller)
{
    if (g_armed.load(std::memory_order_acquire) && FromModule(caller)) {
        // Counts start at 1, so a fail_at of 0 never matches and nothing fails.
        const int n = g_count.fetch_add(1) + 1;
        if (n == g_fail_at.load()) {
            throw std::bad_alloc();
        }
    }
    // A request for 0 bytes becomes 1, so even then a distinct non-null block is returned.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size)
{
    // Evaluated here, the return address lies in the code that called new, not in Allocate.
    return Allocate(size, __builtin_return_address(0));
}

void* operator new[](std::size_t size)
{
    return Allocate(size, __builtin_return_address(0));
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t /*size*/) noexcept
{
    std::free(block);
}

namespace quillet::test {

bool ArmModuleAllocationFaults(const std::string& module_path, int fail_at)
{
    char resolved[PATH_MAX];
    // The loader may record either the resolved path or the path as given, so both are tried.
    const char* path = realpath(module_path.c_str(), resolved) != nullptr ? resolved : module_path.c_str();
    Search search{path};
    dl_iterate_phdr(FindModule, &search);
    if (search.end == 0) {
        Search as_given{module_path.c_str()};
        dl_iterate_phdr(FindModule, &as_given);
        search = as_given;
    }
    if (search.end == 0) {
        return false;
    }
    g_code_begin = search.begin;
    g_code_end = search.end;
    g_count = 0;
    g_fail_at = fail_at;
    // The span and counters are written before this release store, so an allocation that sees
    // armed with its acquire load also sees them.
    g_armed.store(true, std::memory_order_release);
    return true;
}

int DisarmModuleAllocationFaults()
{
    g_armed.store(false, std::memory_order_release);
    return g_count.load();
}

}  // namespace quillet::test
