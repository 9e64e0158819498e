// Option texts as the Java VM reads them. HotSpot takes the strings of
// JavaVMOption in the platform's encoding (on Windows the ANSI code page,
// the one sun.jnu.encoding names; on POSIX the locale's), not in UTF-8.
#pragma once

#include <string>

namespace os {

// text (UTF-8) in the encoding the VM reads its options in. False when a
// character has no form there; vmText then holds the best form, each such
// character as "?" (a character no Windows file name holds, so a lossy path
// never names another file).
bool ToVmOptionText(const std::string& text, std::string& vmText);

// The short (8.3) alias of an existing file or folder, UTF-8. False when
// there is none (the path doesn't exist, the volume makes no short names).
bool ReadShortPathAlias(const std::string& path, std::string& alias);

}  // namespace os
