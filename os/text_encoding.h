// The launcher's UTF-8 texts in UTF-16, as the Java side holds them.
#pragma once

#include <string>

namespace os {

// From UTF-8 on every platform (a byte that is not
// part of valid UTF-8 becomes U+FFFD).
std::u16string ConvertToUtf16(const std::string& text);

}  // namespace os
