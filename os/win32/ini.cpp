#include "os/ini.h"

#include <windows.h>

#include <string_view>

#include "os/win32/long_path.h"
#include "os/win32/wide_text.h"

namespace os {

// The W call reads a file saved as UTF-16 (with its byte order mark) in
// full, and a file of 8-bit text through the ANSI code page, as the A call
// always did; either way the value comes back as UTF-8.
std::string ReadIniString(const std::string& path, const std::string& section,
                          const std::string& key, std::size_t bufferSize) {
  if (bufferSize == 0) return std::string();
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
