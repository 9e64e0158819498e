// File system paths of the Win32 backend in the form the W calls take, and
// the one loop that reads a text of unknown length from a W call.
#pragma once

#include <windows.h>

#include <string>

namespace os {

// The most characters a path of the system's counted strings holds.
constexpr std::size_t kLongestPath = 32767;

// The UTF-16 path as written, for calls that take no extended form; empty,
// which every call refuses, when it is longer than kLongestPath (Wine would
// wrap the length of its counted string around and find another path).
std::wstring PlainPath(const std::string& path);

// The UTF-16 path for the W file and folder calls: as written while it is
// shorter than the folder limit (MAX_PATH less room for an 8.3 name), else
// made full and put in the extended form ("\\?\"), which those calls take
// up to kLongestPath characters long; empty past that.
std::wstring FilePath(const std::string& path);

// A text from a W call that is given a buffer and its size in characters and
// answers with the length of the text (fits) or the size it needs (the NUL
// included, or just the buffer's size where the call only truncates). 0
// is a failure, with the last error set by the call.
template <typename Call>
bool ReadWideText(Call call, std::wstring& text) {
  DWORD size = MAX_PATH + 1;
  for (int attempt = 0; attempt < 12; ++attempt) {
    std::wstring buffer(size, L'\0');
    const DWORD n = call(&buffer[0], size);
    if (n == 0) return false;
    if (n < size) {
      buffer.resize(n);
      text = std::move(buffer);
      return true;
    }
    size = n + 1 > size * 2 ? n + 1 : size * 2;
  }
  ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

// The full path of path (GetFullPathNameW), of any length.
bool ReadFullPath(const std::wstring& path, std::wstring& full);

}  // namespace os
