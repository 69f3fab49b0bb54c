#include "host/runtime/platform/ModuleResources.h"

#include "host/runtime/HostError.h"
#include "host/runtime/platform/WindowsSupport.h"

#include <windows.h>

namespace quillet::host {
namespace {

// Where a Windows module keeps its property list: resource type "PIPL", id
// 16000. Modules tag it English (United States); the lookup takes any
// language, as the resource loader's own fallback does.
constexpr const wchar_t* kPiplType = L"PIPL";
constexpr WORD kPiplId = 16000;

// The module mapped as data: its resources can be read, none of its code runs
// and none of its imports are loaded.
class DataModule {
public:
    explicit DataModule(HMODULE module) : module_(module) {}
    ~DataModule() { FreeLibrary(module_); }
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadModulePipl(const std::string& path)
{
    const std::wstring full = windows::FullPath(path);
    if (full.empty()) {
        throw HostError(path + ": the module path is empty or not valid UTF-8");
    }
    if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw HostError(path + ": cannot open the module file: " + windows::ErrorText(GetLastError()));
    }
    HMODULE handle = nullptr;
    DWORD load_error = 0;
    {
        const windows::QuietLoaderErrors quiet;
        handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        load_error = GetLastError();
    }
    if (handle == nullptr) {
        throw HostError(path + ": not a Windows module: " + windows::ErrorText(load_error));
    }
    const DataModule module(handle);

    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(kPiplId), kPiplType);
    if (resource == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_RESOURCE_DATA_NOT_FOUND || code == ERROR_RESOURCE_TYPE_NOT_FOUND ||
            code == ERROR_RESOURCE_NAME_NOT_FOUND || code == ERROR_RESOURCE_LANG_NOT_FOUND) {
            return std::nullopt;
        }
        throw HostError(path + ": cannot read the module's resources: " + windows::ErrorText(code));
    }
    const DWORD size = SizeofResource(module.get(), resource);
    HGLOBAL loaded = LoadResource(module.get(), resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr && size != 0) {
        throw HostError(path + ": cannot read the module's PIPL resource: " +
                        windows::ErrorText(GetLastError()));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace quillet::host
