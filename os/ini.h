// Values of INI files (GetPrivateProfileString on Windows, a reader of the
// same rules on POSIX).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace os {

// The value of key in section of the INI file at path, or "" when the file,
// the section or the key is missing. At most bufferSize - 1 characters.
std::string ReadIniString(const std::string& path, const std::string& section,
                          const std::string& key, std::size_t bufferSize);

// The names of the sections of the INI file at path, in their order, as the
// file spells them; none when it can't be read.
std::vector<std::string> ReadIniSectionNames(const std::string& path);

}  // namespace os
