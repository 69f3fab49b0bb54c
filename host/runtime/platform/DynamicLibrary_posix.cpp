#include "host/runtime/platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <string>

namespace quillet::host {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        if (error != nullptr) {
            *error = "the path is empty or contains a NUL character";
        }
        return nullptr;
    }
    // dlopen takes a name without a slash ("Quillet.so") for a library to
    // search for in the system's folders, not for the file in the current
    // folder: the module whose PiPL was read could differ from the one
    // loaded. A path always names the file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_LOCAL keeps two modules' internal symbols apart; RTLD_NOW finds a
    // missing symbol at load time rather than in the middle of a render.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* message = dlerror();
            *error = message != nullptr ? message : "unknown error";
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* DynamicLibrary::Symbol(const std::string& name) const
{
    return dlsym(handle_, name.c_str());
}

}  // namespace quillet::host
