// What the Windows platform files share: text conversions (the host works in
// UTF-8, the Windows API in UTF-16) and quiet loader errors.
#pragma once

#include <string>

namespace quillet::host::windows {

/// `text` (UTF-8) as UTF-16; empty when it is not valid UTF-8.
std::wstring Widen(const std::string& text);

/// The absolute form of `path`, so that the loader never searches for it.
std::wstring FullPath(const std::string& path);

/// The system's message for error code `code` (GetLastError), with the code.
std::string ErrorText(unsigned long code);

/// While it lives, the calling thread's loader failures come back as error
/// codes instead of a message box (a missing DLL, an unreadable file); the
/// caller reports them. Per thread, so modules can load on several threads.
class QuietLoaderErrors {
public:
    QuietLoaderErrors();
    ~QuietLoaderErrors();
    QuietLoaderErrors(const QuietLoaderErrors&) = delete;
    QuietLoaderErrors& operator=(const QuietLoaderErrors&) = delete;

private:
    unsigned long previous_mode_ = 0;
    bool changed_ = false;
};

}  // namespace quillet::host::windows
