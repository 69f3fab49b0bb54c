// Opening a shared library and finding a symbol in it. One implementation per
// platform (dlopen here, LoadLibrary in DynamicLibrary_win32.cpp).
#pragma once

#include <memory>
#include <string>

namespace quillet::host {

class DynamicLibrary {
public:
    /// Opens the library; NULL with *error set when it cannot be opened.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string* error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    /// The exported symbol's address, or NULL.
    void* Symbol(const std::string& name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace quillet::host
