/*
 * Turns a scene's module name or path into a module file. A path is checked and used as it is; a
 * name gets the platform's suffix and is looked for in the environment list, the executable's
 * folder and the build tree's folders, in that order. DefaultModuleSearch gathers those three
 * sources, and ResolveModule tries them. On failure, ResolveModule throws ModuleNotFound with a
 * message saying what lies at the given path or listing every folder searched.
 */
#include "tools/quillet-render/ModuleResolver.h"

#include "QuilletRenderPaths.h"
#include "host/scene/ModuleName.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quillet::cli {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr char kListSeparator = ';';
constexpr const char* kModuleSuffix = ".aex";
#else
constexpr char kListSeparator = ':';
constexpr const char* kModuleSuffix = ".so";
#endif

// Empty parts are dropped, so "a::b" and a trailing separator give only "a" and "b", and an empty
// list gives none.
std::vector<std::string> Split(const std::string& list, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : list) {
        if (c == separator) {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

bool IsFile(const fs::path& path)
{
    // The error_code form makes a missing or unreadable path count as not a file instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Why a module path that is not a file cannot be loaded, in the words of
// "module file X ...".
std::string WhatIsAt(const fs::path& path)
{
    std::error_code ec;
    switch (fs::status(path, ec).type()) {
        case fs::file_type::directory:
            return "is a folder, not a module file";
        case fs::file_type::fifo:
            return "is a FIFO, not a module file";
        case fs::file_type::socket:
            return "is a socket, not a module file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "is a device, not a module file";
        case fs::file_type::not_found:
            // status follows links, so not_found together with a link at the entry itself means a
            // link whose target is missing.
            return fs::is_symlink(fs::symlink_status(path, ec)) ? "is a symbolic link that leads nowhere"
                                                                : "does not exist";
        default:
            return ec ? "cannot be read: " + ec.message() : "is not a module file";
    }
}

}  // namespace

std::string ExecutableFolder()
{
#if defined(_WIN32)
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    // A length of 0 means failure, and 4096 means the name may be cut off; both give "" rather
    // than a wrong folder.
    if (length == 0 || length >= 4096) {
        return {};
    }
    return fs::path(std::wstring(buffer, length)).parent_path().string();
#else
    std::error_code ec;
    // /proc/self/exe names the running executable; when it cannot be read, the folder is "".
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
#endif
}

ModuleSearch DefaultModuleSearch()
{
    ModuleSearch search;
    if (const char* value = std::getenv("QUILLET_MODULE_PATH")) {
        search.environment_path = value;
    }
    search.executable_folder = ExecutableFolder();
#ifdef QUILLET_BUILT_MODULE_DIRS
    // The build tree's list is always separated by ';', whatever the platform.
    search.built_in = Split(QUILLET_BUILT_MODULE_DIRS, ';');
#endif
    return search;
}

std::string ResolveModule(const std::string& name, const ModuleSearch& search)
{
    if (scene::IsModulePath(name)) {
        if (!IsFile(name)) {
            throw ModuleNotFound("module file " + name + " " + WhatIsAt(name));
        }
        return name;
    }

    // The first folder holding the file wins, so QUILLET_MODULE_PATH takes precedence over the
    // executable's folder and the build tree.
    std::vector<std::string> folders = Split(search.environment_path, kListSeparator);
    if (!search.executable_folder.empty()) {
        folders.push_back(search.executable_folder);
    }
    folders.insert(folders.end(), search.built_in.begin(), search.built_in.end());

    const std::string file_name = name + kModuleSuffix;
    std::string looked;
    for (const std::string& folder : folders) {
        const fs::path candidate = fs::path(folder) / file_name;
        if (IsFile(candidate)) {
            return candidate.string();
        }
        // The folders tried are collected only for the error message; with none at all, the
        // message reads "no folder".
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    throw ModuleNotFound("module \"" + name + "\" not found (looked for " + file_name + " in " +
                         (looked.empty() ? "no folder" : looked) +
                         "); give a path to the module file or set QUILLET_MODULE_PATH");
}

}  // namespace quillet::cli
