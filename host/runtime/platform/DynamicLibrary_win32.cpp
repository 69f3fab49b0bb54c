#include "host/runtime/platform/DynamicLibrary.h"

#include "host/runtime/platform/WindowsText.h"

#include <windows.h>

#include <cstdint>

namespace quillet::host {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error)
{
    const std::wstring full = windows::FullPath(path);
    if (full.empty()) {
        if (error != nullptr) {
            *error = "the path is empty or not valid UTF-8";
        }
        return nullptr;
    }
    // With an absolute path and LOAD_WITH_ALTERED_SEARCH_PATH, the module's own
    // folder is searched first for any DLL it imports, as the real host does
    // for its plug-in folders. Keep the system from showing a dialog when a
    // dependency is missing: the caller reports the error.
    const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(previous_mode);
    if (module == nullptr) {
        if (error != nullptr) {
            *error = windows::ErrorText(code);
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

void* DynamicLibrary::Symbol(const std::string& name) const
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
    // A function's address, handed out untyped like dlsym's; the caller knows
    // the type the interface fixes.
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace quillet::host
