#include "os/ini.h"

#include <windows.h>

#include <string_view>

#include "formats/ini_text.h"
#include "formats/utf8.h"
#include "os/file_reading.h"
#include "os/win32/long_path.h"
#include "os/win32/text_limits.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// Larger files are left to the system's reader.
constexpr std::size_t kLargestOwnRead = 1 << 20;

// Text that the system's reader would take in the ANSI code page although
// it is UTF-8: Notepad saves UTF-8 without a byte-order mark. Only text
// with a character beyond ASCII that is UTF-8 throughout counts; other 8-bit
// text stays in the ANSI code page, as it always was.
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyondAscii = false;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!corvid::DecodeUtf8Character(text, at, code, length)) return false;
    beyondAscii = beyondAscii || code >= 0x80;
    at += length;
  }
  return beyondAscii;
}

}  // namespace

// The W call reads a file saved as UTF-16 (with its byte order mark) in
// full, and a file of 8-bit text through the ANSI code page, as the A call
// always did; a UTF-8 file is read here by the same rules. Either way the
// value comes back as UTF-8.
std::string ReadIniString(const std::string& path, const std::string& section,
                          const std::string& key, std::size_t bufferSize) {
  if (bufferSize == 0) return std::string();
  std::string bytes;
  if (ReadFileBytes(path, kLargestOwnRead, bytes) && bytes.size() < kLargestOwnRead) {
    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (IsUtf8BeyondAscii(text)) {
      std::string value;
      if (!corvid::FindIniValue(text, section, key, value)) return std::string();
      // Cut as the W call cuts: at bufferSize - 1 UTF-16 units, never inside a pair.
      const std::wstring wide = Widen(value);
      return Narrow(std::wstring_view(wide.data(), Utf16Cut(std::wstring_view(wide), bufferSize - 1)));
    }
  }
  std::wstring buffer(bufferSize, L'\0');
  const DWORD n = ::GetPrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), L"", &buffer[0],
                                             static_cast<DWORD>(bufferSize), PlainPath(path).c_str());
  std::wstring_view read(buffer.data(), n < bufferSize ? n : bufferSize - 1);
  // A value cut at the buffer's end may end in half a surrogate pair.
  if (!read.empty() && read.back() >= 0xD800 && read.back() <= 0xDBFF) read.remove_suffix(1);
  return Narrow(read);
}

std::vector<std::string> ReadIniSectionNames(const std::string& path) {
  std::vector<std::string> names;
  // The names come back each ending in a NUL, the list in a second one; a
  // list cut at the buffer's end comes back size - 2 long.
  std::wstring buffer(4096, L'\0');
  for (;;) {
    const DWORD n = ::GetPrivateProfileSectionNamesW(&buffer[0], static_cast<DWORD>(buffer.size()),
                                                     PlainPath(path).c_str());
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 20)) {
      std::size_t start = 0;
      while (start < n) {
        const std::size_t end = buffer.find(L'\0', start);
        if (end == std::wstring::npos || end > n) break;
        names.push_back(Narrow(std::wstring_view(buffer.data() + start, end - start)));
        start = end + 1;
      }
      return names;
    }
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

}  // namespace os
