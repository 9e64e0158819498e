// The backend's one crossing between the launcher's UTF-8 texts and the
// UTF-16 the W functions of Win32 take and give.
#pragma once

#include <string>
#include <string_view>

namespace os {

// UTF-8 to UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace os
