// Text conversions the Windows platform files share: the host works in UTF-8,
// the Windows API in UTF-16.
#pragma once

#include <string>

namespace quillet::host::windows {

/// `text` (UTF-8) as UTF-16; empty when it is not valid UTF-8.
std::wstring Widen(const std::string& text);

/// The absolute form of `path`, so that the loader never searches for it.
std::wstring FullPath(const std::string& path);

/// The system's message for error code `code` (GetLastError), with the code.
std::string ErrorText(unsigned long code);

}  // namespace quillet::host::windows
