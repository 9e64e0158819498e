#include "os/win32/long_path.h"

#include "os/win32/text_limits.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {
// CreateDirectoryW refuses a plain path of MAX_PATH - 12 characters or more.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;
}  // namespace

bool ReadFullPath(const std::wstring& path, std::wstring& full) {
  return ReadWideText(
      [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); }, full);
}

std::wstring PlainPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() >= kLongestPath) wide.clear();
  return wide;
}

std::wstring FilePath(const std::string& path) {
  std::wstring wide = PlainPath(path);
  if (wide.size() < kPlainPathLimit) return wide;
  std::wstring full;
  if (!ReadFullPath(wide, full)) return wide;
  std::wstring extended = ExtendedPathForm(full);
  if (extended.size() >= kLongestPath) extended.clear();
  return extended;
}

}  // namespace os
