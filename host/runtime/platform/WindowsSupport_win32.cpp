/*
 * Converts the host's UTF-8 text to the UTF-16 the Windows API takes, makes paths absolute, turns
 * system error codes into text, and changes a thread's loader error mode for a scope. FullPath
 * builds on Widen, so a path that is not valid UTF-8 comes back empty. ErrorText lets
 * FormatMessageA allocate its buffer and frees it with LocalFree. QuietLoaderErrors saves the
 * thread's old mode in its constructor and puts it back in its destructor, but only when the
 * change succeeded.
 */
#include "host/runtime/platform/WindowsSupport.h"

#include <windows.h>

#include <vector>

namespace quillet::host::windows {

std::wstring Widen(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    // With no output buffer this call only measures. It returns the UTF-16 length, or 0 when
    // MB_ERR_INVALID_CHARS meets an invalid byte sequence.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    // No terminator is counted in length. The second call writes straight into the sized string.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::wstring FullPath(const std::string& path)
{
    const std::wstring wide = Widen(path);
    if (wide.empty()) {
        return wide;
    }
    // Asked with no buffer, GetFullPathNameW returns the size it needs, terminator included. If
    // that fails, the widened path is returned as it is rather than empty.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::vector<wchar_t> full(needed);
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // On success the count excludes the terminator, so it is below needed. A count at or above
    // needed means the buffer was too small, and the widened path is returned instead.
    if (written == 0 || written >= needed) {
        return wide;
    }
    return std::wstring(full.data(), written);
}

std::string ErrorText(unsigned long code)
{
    char* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so the address of buffer
    // is passed in place of a buffer. Language 0 leaves the choice of language to the system.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
        LocalFree(buffer);
        // The system's messages end in a line break (and often a full stop).
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                                 text.back() == '.')) {
            text.pop_back();
        }
    }
    // A code with no system message still yields text: for code N the result is "Windows error
    // (error N)".
    if (text.empty()) {
        text = "Windows error";
    }
    return text + " (error " + std::to_string(code) + ")";
}

QuietLoaderErrors::QuietLoaderErrors()
{
    DWORD previous = 0;
    // SetThreadErrorMode returns FALSE on failure. changed_ records whether the destructor has a
    // mode to restore.
    changed_ = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != FALSE;
    previous_mode_ = previous;
}

QuietLoaderErrors::~QuietLoaderErrors()
{
    if (changed_) {
        SetThreadErrorMode(previous_mode_, nullptr);
    }
}

}  // namespace quillet::host::windows
