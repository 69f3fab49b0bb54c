#include "host/runtime/platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace quillet::host {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error)
{
    // RTLD_LOCAL keeps two modules' internal symbols apart; RTLD_NOW finds a
    // missing symbol at load time rather than in the middle of a render.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
