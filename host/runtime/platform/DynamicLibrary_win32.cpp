#include "host/runtime/platform/DynamicLibrary.h"

#include "host/runtime/platform/WindowsSupport.h"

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
    // folder is searched first for any DLL it imports, so a module may carry
    // its DLLs beside it. A dependency that is missing comes back as an error
    // for the caller to report, not as a dialog.
    HMODULE module = nullptr;
    DWORD code = 0;
    {
        const windows::QuietLoaderErrors quiet;
        module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        code = GetLastError();
    }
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
