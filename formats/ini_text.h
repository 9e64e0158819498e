// INI text by the rules of GetPrivateProfileString: section and key names
// compare without regard to case and without surrounding blanks, the first
// match wins, the value loses its surrounding blanks and one pair of
// matching quotes. Pure text work, shared by the POSIX reader and the
// Windows one for files the system would read in the wrong encoding.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// The value of key in section of text (without a byte-order mark); false
// when the section or the key is missing.
bool FindIniValue(std::string_view text, std::string_view section, std::string_view key, std::string& value);

}  // namespace corvid
